#include "vcl/IniFiles.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

using vcl::TMemIniFile;
using vcl::WideString;

std::filesystem::path scratchFolder() {
    const std::filesystem::path folder =
        std::filesystem::path(testing::TempDir()) /
        ("vcl_ini_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

void writeBytes(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
}

std::string readBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

WideString wide(const std::filesystem::path& file) { return file.u16string(); }

TEST(MemIniFile, ReadsIntegersInDecimalAndHexadecimalAndFallsBackOnAnythingElse) {
    struct Case {
        const char* value;
        int expected;  // the default is 777
    } cases[] = {
        {"42", 42},
        {"-17", -17},
        {"+8", 8},
        {"  12 \t", 12},
        {"0x1F", 31},
        {"0X1f", 31},
        {"$1f", 31},
        {"-$10", -16},
        {"$FFFFFFFF", -1},
        {"$7FFFFFFF", 2147483647},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"2147483648", 777},
        {"$100000000", 777},
        {"", 777},
        {"abc", 777},
        {"12abc", 777},
        {"1.5", 777},
        {"0x", 777},
        {"$", 777},
        {"-", 777},
        {"1 2", 777},
        {"$-5", 777},
        {"0x1G", 777},
    };
    const std::filesystem::path file = scratchFolder() / "values.ini";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        writeBytes(file, std::string("[S]\nKey=") + c.value + "\n");
        const TMemIniFile ini(wide(file));
        EXPECT_EQ(ini.ReadInteger(u"S", u"Key", 777), c.expected);
    }
}

TEST(MemIniFile, FindsSectionsAndNamesWithoutRegardToCase) {
    const std::filesystem::path file = scratchFolder() / "names.ini";
    writeBytes(file,
               "Stray=1\r\n"
               "; a comment=5\r\n"
               "[Other]\r\n"
               "Left=2\r\n"
               "[ mainwindowappearance ]\r\n"
               "  LEFT = 10\r\n"
               "top=20\r\n"
               "Top=21\r\n"
               "Name=Gr\xFC\xDF"
               "e \x80\r\n"
               "=30\r\n"
               "[MAINWINDOWAPPEARANCE]\r\n"
               "Width=40\r\n"
               "[\xC4rger]\r\n"
               "\xE4=1");
    const TMemIniFile ini(wide(file));
    struct Case {
        const char16_t* section;
        const char16_t* key;
        int expected;
    } cases[] = {
        {u"MainWindowAppearance", u"Left", 10},   // spaces around names and values do not count
        {u"MainWindowAppearance", u"Top", 20},    // the first of two
        {u"MainWindowAppearance", u"Width", -1},  // only the first section of a name is read
        {u"mainWINDOWappearance", u"lEfT", 10},
        {u"Other", u"Left", 2},
        {u"Other", u"Stray", -1},  // a value before any section belongs to none
        {u"Missing", u"Left", -1},
        {u"MainWindowAppearance", u"Height", -1},
        {u"\u00E4RGER", u"\u00C4", 1},  // letters of the code page beyond ASCII
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(vcl::WideToUtf8(WideString(c.section) + u"/" + c.key));
        EXPECT_EQ(ini.ReadInteger(c.section, c.key, -1), c.expected);
    }
    EXPECT_EQ(ini.ReadString(u"MainWindowAppearance", u"name", u""), u"Gr\u00FC\u00DFe \u20AC");
    EXPECT_EQ(ini.ReadString(u"MainWindowAppearance", u"nothing", u"dflt"), u"dflt");
}

TEST(MemIniFile, ReadsAMissingFileOrAFolderAsEmpty) {
    const std::filesystem::path folder = scratchFolder();
    for (const std::filesystem::path& name : {folder / "missing.ini", folder / "no" / "such.ini", folder}) {
        SCOPED_TRACE(name.string());
        const TMemIniFile ini(wide(name));
        EXPECT_EQ(ini.ReadInteger(u"S", u"Key", 5), 5);
    }
}

TEST(MemIniFile, AFifoReadsAsEmptyWithoutWaitingForAWriterAndIsNeverWrittenThrough) {
    const std::filesystem::path folder = scratchFolder();
    ASSERT_EQ(::mkfifo((folder / "Settings.ini").c_str(), 0644), 0);
    std::filesystem::create_symlink(folder / "Settings.ini", folder / "link.ini");
    for (const char* name : {"Settings.ini", "link.ini"}) {
        SCOPED_TRACE(name);
        TMemIniFile ini(wide(folder / name));
        EXPECT_EQ(ini.ReadInteger(u"S", u"Key", 5), 5);
        ini.WriteInteger(u"S", u"Key", 1);
        EXPECT_THROW(ini.UpdateFile(), vcl::EFCreateError);
        EXPECT_TRUE(std::filesystem::is_fifo(folder / "Settings.ini"));
        EXPECT_TRUE(std::filesystem::is_symlink(folder / "link.ini"));
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 2);
}

TEST(MemIniFile, WritesBackEveryLineItDoesNotOwnByteForByte) {
    struct Write {
        const char16_t* section;
        const char16_t* key;
        int value;
    };
    struct Case {
        const char* name;
        std::string before;
        std::vector<Write> writes;
        std::string after;
    };
    const std::string foreign = "; made by hand \xE9\x80\xFF\r\n[Tools]\r\nPath=C:\\x\r\n\r\n";
    const Case cases[] = {
        {"a new file", "", {{u"Main", u"Left", 1}, {u"Main", u"Top", -2}}, "[Main]\nLeft=1\nTop=-2\n"},
        {"CRLF kept, names keep their spelling, new names after the last value",
         foreign + "[main]\r\n left = 5 \r\nOld=x\r\n\r\n[Next]\r\nA=1\r\n",
         {{u"Main", u"LEFT", 7}, {u"MAIN", u"Width", 300}},
         foreign + "[main]\r\n left =7\r\nOld=x\r\nWidth=300\r\n\r\n[Next]\r\nA=1\r\n"},
        {"a new section at the end of a file without a final line ending",
         "[Tools]\r\nPath=\xC4\xD6\xDC",
         {{u"Main", u"Left", 3}},
         "[Tools]\r\nPath=\xC4\xD6\xDC\r\n[Main]\r\nLeft=3\r\n"},
        {"LF kept, a section without values gets its first one below its header",
         "[Main]\n; note\n[B]\nx=1\n",
         {{u"main", u"Left", 4}},
         "[Main]\nLeft=4\n; note\n[B]\nx=1\n"},
        {"only the first of two equal names changes", "[M]\nA=1\nA=2\n", {{u"M", u"a", 9}}, "[M]\nA=9\nA=2\n"},
    };
    const std::filesystem::path file = scratchFolder() / "Settings.ini";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(file);
        if (!c.before.empty())
            writeBytes(file, c.before);
        TMemIniFile ini(wide(file));
        for (const Write& w : c.writes)
            ini.WriteInteger(w.section, w.key, w.value);
        ini.UpdateFile();
        EXPECT_EQ(readBytes(file), c.after);
        for (const Write& w : c.writes)
            EXPECT_EQ(TMemIniFile(wide(file)).ReadInteger(w.section, w.key, 0), w.value);
    }
}

TEST(MemIniFile, StringsGoThroughTheAnsiCodePage) {
    const std::filesystem::path file = scratchFolder() / "text.ini";
    TMemIniFile ini(wide(file));
    ini.WriteString(u"S", u"Unit", u"\u00B5V \u20AC \u0416");
    ini.UpdateFile();
    EXPECT_EQ(readBytes(file), "[S]\nUnit=\xB5V \x80 ?\n");
}

TEST(MemIniFile, AFileWithAUtf8ByteOrderMarkIsReadAsUtf8AndKeepsTheMark) {
    const std::string bom = "\xEF\xBB\xBF";
    const std::filesystem::path file = scratchFolder() / "Settings.ini";
    writeBytes(file, bom + "[Main]\r\nLeft=10\r\nName=Gr\xC3\xBC\xC3\x9F\r\n[\xC3\x84rger]\r\nx=1\r\n");
    TMemIniFile ini(wide(file));
    EXPECT_EQ(ini.ReadInteger(u"main", u"Left", -1), 10);
    EXPECT_EQ(ini.ReadString(u"Main", u"Name", u""), u"Gr\u00FC\u00DF");
    EXPECT_EQ(ini.ReadInteger(u"\u00E4RGER", u"X", -1), 1);
    ini.WriteInteger(u"Main", u"Left", 7);
    ini.WriteString(u"Main", u"Unit", u"\u00B5V \u20AC");
    ini.UpdateFile();
    EXPECT_EQ(
        readBytes(file),
        bom +
            "[Main]\r\nLeft=7\r\nName=Gr\xC3\xBC\xC3\x9F\r\nUnit=\xC2\xB5V \xE2\x82\xAC\r\n[\xC3\x84rger]\r\nx=1\r\n");

    writeBytes(file, bom);
    TMemIniFile onlyTheMark(wide(file));
    onlyTheMark.WriteInteger(u"Main", u"Left", 7);
    onlyTheMark.UpdateFile();
    EXPECT_EQ(readBytes(file), bom + "[Main]\nLeft=7\n");
}

TEST(MemIniFile, AFailedWriteRaisesAClearErrorAndLeavesNothingBehind) {
    const std::filesystem::path folder = scratchFolder();
    struct Case {
        const char* name;
        std::filesystem::path file;
    } cases[] = {
        {"a folder in the file's place", folder / "Settings.ini"},
        {"a missing folder", folder / "missing" / "Settings.ini"},
    };
    std::filesystem::create_directory(folder / "Settings.ini");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TMemIniFile ini(wide(c.file));
        ini.WriteInteger(u"S", u"Key", 1);
        try {
            ini.UpdateFile();
            ADD_FAILURE() << "no error";
        } catch (const vcl::EFCreateError& e) {
            EXPECT_EQ(std::string(e.what()).rfind("Cannot create file \"" + c.file.string() + "\". ", 0), 0u)
                << e.what();
        }
    }
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"Settings.ini"});
    EXPECT_TRUE(std::filesystem::is_empty(folder / "Settings.ini"));
}

TEST(MemIniFile, ReplacesTheOldFileWholeAndKeepsItsPermissions) {
    const std::filesystem::path folder = scratchFolder();
    const std::filesystem::path file = folder / "Settings.ini";
    writeBytes(file, "[S]\nKey=1\n");
    std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                           std::filesystem::perms::group_read);
    TMemIniFile ini(wide(file));
    ini.WriteInteger(u"S", u"Key", 2);
    ini.UpdateFile();
    EXPECT_EQ(readBytes(file), "[S]\nKey=2\n");
    EXPECT_EQ(std::filesystem::status(file).permissions(), std::filesystem::perms::owner_read |
                                                               std::filesystem::perms::owner_write |
                                                               std::filesystem::perms::group_read);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1);
}

TEST(MemIniFile, AFileWithoutWritePermissionIsLeftAsItWasAndTheWriteRaises) {
    using std::filesystem::perms;
    const std::filesystem::path folder = scratchFolder();
    const std::filesystem::path file = folder / "Settings.ini";
    struct Case {
        perms mode;
        bool written;
    } cases[] = {
        {perms::owner_read | perms::group_read | perms::others_read, false},
        {perms::owner_read, false},
        {perms::owner_read | perms::owner_exec | perms::group_read | perms::others_read, false},
        {perms::owner_read | perms::owner_write | perms::group_read | perms::others_read, true},
        {perms::owner_read | perms::owner_write, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << std::oct << static_cast<int>(c.mode));
        std::filesystem::remove(file);
        writeBytes(file, "[S]\nKey=1\n");
        std::filesystem::permissions(file, c.mode);
        TMemIniFile ini(wide(file));
        ini.WriteInteger(u"S", u"Key", 2);
        if (c.written) {
            EXPECT_NO_THROW(ini.UpdateFile());
        } else {
            try {
                ini.UpdateFile();
                ADD_FAILURE() << "no error";
            } catch (const vcl::EFCreateError& e) {
                EXPECT_EQ(std::string(e.what()), "Cannot create file \"" + file.string() + "\". Permission denied");
            }
        }
        EXPECT_EQ(readBytes(file), c.written ? "[S]\nKey=2\n" : "[S]\nKey=1\n");
        EXPECT_EQ(std::filesystem::status(file).permissions(), c.mode);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1);
    }
}

// As a user other than root the kernel's own check decides, whoever owns the file.
TEST(MemIniFile, ForAnotherUserAFileThatUserMayNotWriteIsLeftAsItWas) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    using std::filesystem::perms;
    constexpr uid_t kNobody = 65534;
    const std::filesystem::path folder = scratchFolder();
    std::filesystem::permissions(folder, perms::all);  // the folder lets anyone replace the file
    const std::filesystem::path file = folder / "Settings.ini";
    struct Case {
        const char* name;
        uid_t owner;
        perms mode;
        bool written;
    } cases[] = {
        {"own file, read-only", kNobody, perms::owner_read | perms::group_read | perms::others_read, false},
        {"own file, writable", kNobody, perms::owner_read | perms::owner_write, true},
        {"another's file, writable by its owner only", 0, perms::owner_read | perms::owner_write | perms::others_read,
         false},
        {"another's file, writable by all", 0,
         perms::owner_read | perms::owner_write | perms::others_read | perms::others_write, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(file);
        writeBytes(file, "[S]\nKey=1\n");
        ASSERT_EQ(::chown(file.c_str(), c.owner, c.owner), 0);
        std::filesystem::permissions(file, c.mode);
        const pid_t child = ::fork();
        if (child == 0) {
            if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
                ::_exit(3);
            if (::access(folder.c_str(), W_OK | X_OK) != 0)
                ::_exit(4);  // the temporary folder lies below one that user cannot enter
            try {
                TMemIniFile ini(wide(file));
                ini.WriteInteger(u"S", u"Key", 2);
                ini.UpdateFile();
                ::_exit(0);
            } catch (const vcl::EFCreateError&) {
                ::_exit(1);
            } catch (...) {
                ::_exit(2);
            }
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        if (WEXITSTATUS(status) == 4)
            GTEST_SKIP() << folder << " cannot be reached as another user";
        EXPECT_EQ(WEXITSTATUS(status), c.written ? 0 : 1);
        EXPECT_EQ(readBytes(file), c.written ? "[S]\nKey=2\n" : "[S]\nKey=1\n");
    }
}

// The number of a process that has ended.
pid_t endedProcess() {
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    return pid;
}

TEST(MemIniFile, WritingRemovesTemporariesThatEndedWritersLeftAndOnlyThose) {
    const std::filesystem::path folder = scratchFolder();
    const std::string ended = std::to_string(endedProcess());
    const std::set<std::string> kept = {
        "Settings.ini",
        "Settings.ini.tmp1-0",       // its writer still runs
        "Settings.ini.tmp" + ended,  // not a name this file object makes
        "Settings.ini.tmp" + ended + "-0x",
        "Settings.ini.tmp" + ended + "-",
        "Settings.ini.tmp-" + ended + "-0",
        "Settings.ini.tmp" + ended + "-0.bak",
        "Other.ini.tmp" + ended + "-0",  // another file's
    };
    const std::set<std::string> removed = {
        "Settings.ini.tmp" + ended + "-0",
        "Settings.ini.tmp" + ended + "-17",
    };
    for (const std::set<std::string>* names : {&kept, &removed})
        for (const std::string& name : *names)
            writeBytes(folder / name, "[S]\nKey=1\n");
    TMemIniFile ini(wide(folder / "Settings.ini"));
    ini.WriteInteger(u"S", u"Key", 2);
    ini.UpdateFile();
    std::set<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        left.insert(entry.path().filename().string());
    EXPECT_EQ(left, kept);
    EXPECT_EQ(readBytes(folder / "Settings.ini"), "[S]\nKey=2\n");
}

TEST(MemIniFile, AFileNamedInBytesThatAreNoUtf8IsReadAndWrittenUnderThatName) {
    const std::filesystem::path folder = scratchFolder();
    const std::string name = folder.string() + "/lat\xE9n.ini";
    writeBytes(name, "[S]\nKey=1\n");
    TMemIniFile ini(vcl::FileNameFromBytes(name));
    EXPECT_EQ(ini.ReadInteger(u"S", u"Key", 0), 1);
    ini.WriteInteger(u"S", u"Key", 2);
    ini.UpdateFile();
    EXPECT_EQ(readBytes(name), "[S]\nKey=2\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1);
}

TEST(MemIniFile, ALinkToTheFileStaysALinkToTheRewrittenFile) {
    const std::filesystem::path folder = scratchFolder();
    std::filesystem::create_directory(folder / "kept");
    writeBytes(folder / "kept" / "real.ini", "[S]\nKey=1\n");
    std::filesystem::create_symlink(folder / "kept" / "real.ini", folder / "Settings.ini");
    TMemIniFile ini(wide(folder / "Settings.ini"));
    ini.WriteInteger(u"S", u"Key", 2);
    ini.UpdateFile();
    EXPECT_TRUE(std::filesystem::is_symlink(folder / "Settings.ini"));
    EXPECT_EQ(readBytes(folder / "kept" / "real.ini"), "[S]\nKey=2\n");
}

}  // namespace
