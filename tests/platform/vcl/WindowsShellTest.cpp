/*
 * Tests the application-data folder lookup and the shell's open verb. The folder is derived from
 * XDG_CONFIG_HOME or HOME, which each case sets through TScopedEnvironment, and it is created only
 * when the call asks for it. ShellExecuteW is exercised two ways. One is a test hook that records
 * each call and chooses its return value. The other is an xdg-open script on a PATH that holds
 * only a scratch folder; the file it writes shows the arguments and working folder of the real
 * launch. A result above 32 means success, and 32 or below means failure.
 */
#include "support/ScopedEnvironment.h"
#include "vcl/TestHooks.h"
#include "vcl/Windows.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using vcl::WideString;

// Gives each test its own folder under the test temp dir, named after the running test. Removing
// it first clears what an earlier run left, so existence checks start from nothing.
std::filesystem::path scratchFolder() {
    const std::filesystem::path folder =
        std::filesystem::path(testing::TempDir()) /
        ("vcl_shell_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

// The HINSTANCE that ShellExecuteW returns carries a number, so the tests compare it as an
// integer.
std::intptr_t result(vcl::HINSTANCE Instance) { return reinterpret_cast<std::intptr_t>(Instance); }

// --- The application-data folder -------------------------------------------------------------

TEST(ApplicationDataFolder, ComesFromTheXdgConfigHomeElseFromHome) {
    // An absolute path of 301 characters, for the case that expects long folders to come back
    // whole.
    const std::string longFolder = "/" + std::string(300, 'x');
    // An XDG_CONFIG_HOME that cannot hold a folder counts as unset, as a relative one does.
    const std::filesystem::path root = scratchFolder();
    // The temporary ofstream writes and closes at the end of the statement, so the file exists
    // before the cases run.
    std::ofstream(root / "file") << "no folder";
    std::filesystem::create_directory(root / "folder");
    // The link points at folder, for the case that a symbolic link to a folder is accepted as a
    // folder.
    std::filesystem::create_symlink(root / "folder", root / "link");
    struct Case {
        const char* name;
        std::optional<std::string> xdgConfigHome;
        std::optional<std::string> home;
        std::optional<std::u16string> folder;  // nothing: the call fails
    } cases[] = {
        {"XDG_CONFIG_HOME first", "/cfg/here", "/home/u", u"/cfg/here"},
        {"without its trailing slashes", "/cfg/here//", "/home/u", u"/cfg/here"},
        {"an empty XDG_CONFIG_HOME counts as unset", "", "/home/u", u"/home/u/.config"},
        {"a relative XDG_CONFIG_HOME is ignored", "cfg", "/home/u/", u"/home/u/.config"},
        {"HOME alone", std::nullopt, "/home/u", u"/home/u/.config"},
        {"HOME at the root", std::nullopt, "/", u"/.config"},
        {"neither set", std::nullopt, std::nullopt, std::nullopt},
        {"a relative HOME", std::nullopt, "home/u", std::nullopt},
        {"longer than another system's paths", longFolder, std::nullopt, vcl::Utf8ToWide(longFolder)},
        {"an XDG_CONFIG_HOME that is a file counts as unset", (root / "file").string(), "/home/u", u"/home/u/.config"},
        {"so does one below a file", (root / "file" / "config").string(), "/home/u", u"/home/u/.config"},
        {"one not there yet is made when asked for", (root / "new").string(), "/home/u", (root / "new").u16string()},
        {"a link to a folder is a folder", (root / "link").string(), "/home/u", (root / "link").u16string()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case passes its variables to a TScopedEnvironment, with nullopt where it gives
        // none; both objects live only for this iteration.
        TScopedEnvironment xdg("XDG_CONFIG_HOME", c.xdgConfigHome);
        TScopedEnvironment home("HOME", c.home);
        // With false the call is not asked to create anything. Where a case expects failure,
        // value_or turns nullopt into the empty string the call returns.
        EXPECT_EQ(vcl::GetSpecialFolderPath(vcl::CSIDL_APPDATA, false), c.folder.value_or(u""));
    }
}

TEST(ApplicationDataFolder, KeepsTheBytesOfAFolderNameThatIsNoUtf8) {
    // A lone byte 0xE9 is not valid UTF-8; the test expects FileNameToBytes to give back exactly
    // these bytes.
    const std::string folder = "/cfg/lat\xE9n";
    TScopedEnvironment xdg("XDG_CONFIG_HOME", folder);
    EXPECT_EQ(vcl::FileNameToBytes(vcl::GetSpecialFolderPath(vcl::CSIDL_APPDATA, false)), folder);
}

TEST(ApplicationDataFolder, IsMadeWhenAskedForAndOtherFoldersAreUnknown) {
    const std::filesystem::path root = scratchFolder();
    TScopedEnvironment xdg("XDG_CONFIG_HOME", (root / "new" / "config").string());
    // Without the create flag the path is still returned, but nothing is made on disk, not even
    // the parent folder.
    EXPECT_NE(vcl::GetSpecialFolderPath(vcl::CSIDL_APPDATA, false), u"");
    EXPECT_FALSE(std::filesystem::exists(root / "new"));
    // With the create flag the whole chain of missing folders is made.
    EXPECT_NE(vcl::GetSpecialFolderPath(vcl::CSIDL_APPDATA, true), u"");
    EXPECT_TRUE(std::filesystem::is_directory(root / "new" / "config"));

    // 0x0005 is CSIDL_PERSONAL's value in the Windows headers; any folder other than application
    // data gives the empty string.
    constexpr int CSIDL_PERSONAL = 0x0005;
    EXPECT_EQ(vcl::GetSpecialFolderPath(CSIDL_PERSONAL, false), u"");
}

// --- The shell's open verb -------------------------------------------------------------------

class ShellExecute : public testing::Test {
protected:
    // Clears the hook after each test so that later tests reach the real launch.
    void TearDown() override { vcl::test::SetShellExecuteHook(nullptr); }
};

TEST_F(ShellExecute, AHookSeesTheCallAndDecidesItsResult) {
    std::vector<vcl::test::TShellExecuteCall> calls;
    // The two answers, 42 and 2, fall on either side of 32, showing that the hook's value comes
    // back unchanged either way.
    for (int answer : {42, 2}) {
        SCOPED_TRACE(testing::Message() << "the hook answers " << answer);
        // The lambda captures calls and answer by reference; answer is the loop variable, which is
        // alive for the call made in the same iteration.
        vcl::test::SetShellExecuteHook([&](const vcl::test::TShellExecuteCall& call) {
            calls.push_back(call);
            return answer;
        });
        EXPECT_EQ(
            result(vcl::ShellExecuteW(nullptr, u"OPEN", u"http://www.example.com", nullptr, u"", vcl::SW_SHOWNORMAL)),
            answer);
    }
    // There is one call per answer. The first call is checked field by field, and its null
    // Parameters pointer is recorded as an empty string.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].Operation, u"OPEN");
    EXPECT_EQ(calls[0].File, u"http://www.example.com");
    EXPECT_EQ(calls[0].Parameters, u"");
    EXPECT_EQ(calls[0].Directory, u"");
    EXPECT_EQ(calls[0].ShowCmd, vcl::SW_SHOWNORMAL);
}

// A stand-in opener on the PATH that writes its arguments, one a line, and its working folder.
class ShellExecuteOpener : public ShellExecute {
protected:
    // Writes an xdg-open script into the per-test folder. The script records the argument count,
    // each argument on its own line, and then the working folder.
    void SetUp() override {
        FBin = scratchFolder();
        FOutput = FBin / "called";
        std::ofstream script(FBin / "xdg-open");
        script << "#!/bin/sh\n"
               << "out='" << FOutput.string() << "'\n"
               << "{ echo \"$#\"; for a in \"$@\"; do echo \"$a\"; done; pwd; } > \"$out.tmp\"\n"
               << "/bin/mv \"$out.tmp\" \"$out\"\n";
        script.close();
        // owner_all sets the execute bit that the PATH lookup needs.
        std::filesystem::permissions(FBin / "xdg-open", std::filesystem::perms::owner_all);
    }

    // What the opener wrote, once it has (it is not waited for by the call).
    std::vector<std::string> OpenerOutput() const {
        // Polls for up to 500 x 10 ms = 5 s, since the launch returns before the script has run.
        for (int i = 0; i < 500 && !std::filesystem::exists(FOutput); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ifstream in(FOutput);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    std::filesystem::path FBin;
    std::filesystem::path FOutput;
};

TEST_F(ShellExecuteOpener, OpenHandsTheAddressToTheOpenerAsItsOneArgumentWithoutAShell) {
    // PATH holds only the scratch folder, so the script is the xdg-open that is found.
    TScopedEnvironment path("PATH", FBin.string());
    // Spaces, quotes, backticks and $( ) would split the text or run commands if it went through a
    // shell.
    const char16_t* address = u"http://www.example.com/a b?x=1&y=$(false);'\"`";
    EXPECT_GT(result(vcl::ShellExecuteW(nullptr, u"OPEN", address, nullptr, u"", vcl::SW_SHOWNORMAL)), 32);
    const std::vector<std::string> lines = OpenerOutput();
    // Three lines are expected: the count 1, the address unchanged, and the working folder.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "1");
    EXPECT_EQ(lines[1], vcl::WideToUtf8(address));
}

TEST_F(ShellExecuteOpener, TheOpenerRunsInTheWorkingFolderWhenOneIsGiven) {
    TScopedEnvironment path("PATH", FBin.string());
    // The canonical form is passed so that pwd in the script prints the same text back.
    const std::filesystem::path folder = std::filesystem::canonical(FBin);
    EXPECT_GT(result(vcl::ShellExecuteW(nullptr, u"open", u"file.txt", nullptr, folder.u16string().c_str(),
                                        vcl::SW_SHOWNORMAL)),
              32);
    const std::vector<std::string> lines = OpenerOutput();
    ASSERT_EQ(lines.size(), 3u);
    // lines[2] is pwd's output; the file name itself is lines[1].
    EXPECT_EQ(lines[2], folder.string());
}

TEST_F(ShellExecute, FailuresAreReturnedAndNothingIsStarted) {
    // PATH names an empty folder, so no opener can be found.
    const std::filesystem::path empty = scratchFolder();
    TScopedEnvironment path("PATH", empty.string());
    struct Case {
        const char* name;
        const char16_t* verb;
        const char16_t* file;
    } cases[] = {
        {"no opener installed", u"OPEN", u"http://www.example.com"},
        {"an unknown verb", u"print", u"http://www.example.com"},
        {"nothing to open", u"OPEN", u""},
        {"no file at all", u"OPEN", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // With the same empty PATH, the unknown verb, the empty file and the null file each come
        // back as 32 or below.
        EXPECT_LE(result(vcl::ShellExecuteW(nullptr, c.verb, c.file, nullptr, nullptr, vcl::SW_SHOWNORMAL)), 32);
    }
}

}  // namespace
