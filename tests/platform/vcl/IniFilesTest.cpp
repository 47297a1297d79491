/*
 * Checks TMemIniFile and ForceFileFolder against the real file system, in a folder that
 * scratchFolder empties first. The read tests cover integer parsing, case-blind lookup of sections
 * and names, code-page text and a UTF-8 byte order mark. The write tests cover UpdateFile: bytes
 * it does not own and line endings are kept, and so are mode, owner, group and links. A failed
 * save raises EFCreateError and leaves the old file and no temporary. Tests that need another user
 * fork through startAs and read the result from the child's exit status. TInPlaceFile puts a file
 * in a folder the saver cannot write, which forces a save in place.
 */
#include "vcl/IniFiles.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace {

using vcl::TMemIniFile;
using vcl::WideString;

// The name comes from the running test, so tests do not share a folder. Because the folder is
// removed and made again on each call, a test that calls this once per case starts each case
// empty.
std::filesystem::path scratchFolder() {
    const std::filesystem::path folder =
        std::filesystem::path(testing::TempDir()) /
        ("vcl_ini_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

void writeBytes(const std::filesystem::path& file, const std::string& bytes) {
    // The temporary stream is closed at the end of the statement, so the bytes are on disk before
    // the next line opens the file.
    std::ofstream(file, std::ios::binary) << bytes;
}

std::string readBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    // Reads raw bytes. A missing file yields an empty string, because the stream fails at once.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// For a path that is valid text. A name in bytes that are not UTF-8 goes through FileNameFromBytes
// instead.
WideString wide(const std::filesystem::path& file) { return file.u16string(); }

// A decimal value may have a sign and surrounding blanks. A hexadecimal value takes 0x, 0X or $,
// with an optional minus before the $. Hexadecimal is read as a 32-bit pattern, so $FFFFFFFF is
// -1, while decimal 2147483648 overflows and gives the default. So does $100000000, and so does
// any value with no digits, trailing letters, a fraction, an inner blank or a sign after the $.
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
        // Each case overwrites the file and opens a new TMemIniFile, so nothing is carried over
        // from the previous case.
        writeBytes(file, std::string("[S]\nKey=") + c.value + "\n");
        const TMemIniFile ini(wide(file));
        EXPECT_EQ(ini.ReadInteger(u"S", u"Key", 777), c.expected);
    }
}

TEST(MemIniFile, FindsSectionsAndNamesWithoutRegardToCase) {
    const std::filesystem::path file = scratchFolder() / "names.ini";
    // The bytes are single-byte code-page text, as the expected reads show: \xC4 in a section
    // header matches U+00E4 in upper case, and \x80 reads back as U+20AC. The line starting with
    // ";" is a comment. The line "=30" has an empty name. "Stray" comes before any section header.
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
    // Opened const: this test only reads.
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
    // "name" finds the key "Name". Its value is decoded through the code page, and the blank
    // between the letters is kept.
    EXPECT_EQ(ini.ReadString(u"MainWindowAppearance", u"name", u""), u"Gr\u00FC\u00DFe \u20AC");
    EXPECT_EQ(ini.ReadString(u"MainWindowAppearance", u"nothing", u"dflt"), u"dflt");
}

// A missing file, a file in a missing folder, and a folder itself all read as empty, so the
// default 5 comes back.
TEST(MemIniFile, ReadsAMissingFileOrAFolderAsEmpty) {
    const std::filesystem::path folder = scratchFolder();
    for (const std::filesystem::path& name : {folder / "missing.ini", folder / "no" / "such.ini", folder}) {
        SCOPED_TRACE(name.string());
        const TMemIniFile ini(wide(name));
        EXPECT_EQ(ini.ReadInteger(u"S", u"Key", 5), 5);
    }
}

// Opening the fifo must not block waiting for a writer. UpdateFile raises rather than write into
// the fifo or replace it, whether the path is the fifo itself or a link to it. Two entries at the
// end means no temporary was left behind.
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

// UpdateFile changes only the lines of the values that were written. Every other byte is copied as
// it was, including comments, blank lines, bytes that are not text, and a missing final line
// ending.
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
    // Bytes of no section the writer touches. They must come out unchanged, CRLF endings included.
    const std::string foreign = "; made by hand \xE9\x80\xFF\r\n[Tools]\r\nPath=C:\\x\r\n\r\n";
    // In the second case, "[main]" and " left = 5 " keep their spelling: the line becomes " left
    // =7", dropping only the old value and its trailing blanks. Width goes right after Old, the
    // last value of the section, and before the blank line. A new file gets LF endings.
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
        // Removing the file first means the "a new file" case, whose before text is empty, really
        // has no file.
        std::filesystem::remove(file);
        if (!c.before.empty())
            writeBytes(file, c.before);
        TMemIniFile ini(wide(file));
        for (const Write& w : c.writes)
            ini.WriteInteger(w.section, w.key, w.value);
        ini.UpdateFile();
        EXPECT_EQ(readBytes(file), c.after);
        // A fresh TMemIniFile reads each written value back from disk.
        for (const Write& w : c.writes)
            EXPECT_EQ(TMemIniFile(wide(file)).ReadInteger(w.section, w.key, 0), w.value);
    }
}

// µ and € have bytes in the code page, \xB5 and \x80. Ж has none and is written as "?".
TEST(MemIniFile, StringsGoThroughTheAnsiCodePage) {
    const std::filesystem::path file = scratchFolder() / "text.ini";
    TMemIniFile ini(wide(file));
    ini.WriteString(u"S", u"Unit", u"\u00B5V \u20AC \u0416");
    ini.UpdateFile();
    EXPECT_EQ(readBytes(file), "[S]\nUnit=\xB5V \x80 ?\n");
}

// With the mark present, the file is read and written as UTF-8, and the mark and the CRLF endings
// are kept. The new Unit line goes after Name, the last value of [Main].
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

    // A file that holds only the mark has no line ending to copy, so the new lines use LF, with
    // the mark kept in front.
    writeBytes(file, bom);
    TMemIniFile onlyTheMark(wide(file));
    onlyTheMark.WriteInteger(u"Main", u"Left", 7);
    onlyTheMark.UpdateFile();
    EXPECT_EQ(readBytes(file), bom + "[Main]\nLeft=7\n");
}

// One case has a folder where the file should be, the other a missing parent folder. The rfind at
// position 0 checks that the message starts with the quoted path. Afterwards the scratch folder
// holds only the Settings.ini folder, still empty: no temporary remains, and the missing folder
// was not made.
TEST(MemIniFile, AFailedWriteRaisesAClearErrorAndLeavesNothingBehind) {
    const std::filesystem::path folder = scratchFolder();
    struct Case {
        const char* name;
        std::filesystem::path file;
    } cases[] = {
        {"a folder in the file's place", folder / "Settings.ini"},
        {"a missing folder", folder / "missing" / "Settings.ini"},
    };
    // Made once. The first case then finds a folder in the file's place.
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

// The saved file keeps mode 0640, and a single entry in the folder shows that no temporary
// remains.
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

// A mode without owner write raises with the exact message shown, and both bytes and mode stay as
// they were. The third case shows that owner execute does not count. With owner write present, the
// save succeeds and keeps the mode.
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
        // The mode is shown in octal, as it would be for chmod.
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

// The user and group that the root-only tests switch to.
constexpr uid_t kNobody = 65534;
constexpr gid_t kNoGroup = 65534;
// A group that the other user may be given as well, to share a file.
constexpr gid_t kShared = 65533;

// Exit statuses of a child that saves.
constexpr int kSaved = 0;
constexpr int kRaised = 1;
constexpr int kOtherError = 2;
// The child could not take the requested identity.
constexpr int kNotThatUser = 3;
// The child cannot enter the folder; callers skip the test on this status.
constexpr int kCannotReach = 4;

// Starts Body in a child process that runs as the user Uid with the group Gid and the further Groups
// only; a test that is not root runs it as itself, for its own user only. Folder is one that the
// child must reach.
pid_t startAs(uid_t Uid, gid_t Gid, const std::vector<gid_t>& Groups, const std::filesystem::path& Folder,
              const std::function<int()>& Body) {
    // The parent gets the child's pid, or -1 if fork fails, and returns at once. Every path in the
    // child ends in _exit. The child therefore never returns into the test runner, and atexit
    // handlers and buffered output are skipped.
    const pid_t child = ::fork();
    if (child != 0)
        return child;
    // As root the order matters: further groups first, then the group, then the user, because once
    // the user is no longer root, groups and group can no longer be changed. A caller that is not
    // root changes nothing and only checks that it already is Uid.
    if (::geteuid() == 0 ? ::setgroups(Groups.size(), Groups.data()) != 0 || ::setresgid(Gid, Gid, Gid) != 0 ||
                               ::setresuid(Uid, Uid, Uid) != 0
                         : Uid != ::geteuid())
        ::_exit(kNotThatUser);
    // The temporary folder may lie below one that user cannot enter.
    if (::access(Folder.c_str(), X_OK) != 0)
        ::_exit(kCannotReach);
    // An EFCreateError becomes kRaised and any other exception becomes kOtherError, so the parent
    // can tell a refused save from a broken one.
    try {
        ::_exit(Body());
    } catch (const vcl::EFCreateError&) {
        ::_exit(kRaised);
    } catch (...) {
        ::_exit(kOtherError);
    }
}

// The exit status of a child that startAs started.
int exitStatus(pid_t Child) {
    // Returns -1 if fork failed, the wait failed, or the child died from a signal. -1 matches none
    // of the exit statuses, so a test that expects one of them fails.
    int status = 0;
    if (Child < 0 || ::waitpid(Child, &status, 0) != Child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// Starts the child and waits for it, so at most one such child runs at a time.
int runAs(uid_t Uid, gid_t Gid, const std::vector<gid_t>& Groups, const std::filesystem::path& Folder,
          const std::function<int()>& Body) {
    return exitStatus(startAs(Uid, Gid, Groups, Folder, Body));
}

// Sets Key=2 in the file and saves it, as runAs runs it.
int saveAs(uid_t Uid, gid_t Gid, const std::vector<gid_t>& Groups, const std::filesystem::path& File) {
    // The folder that must be reachable is the file's parent. The body returns kSaved only if
    // UpdateFile did not throw.
    return runAs(Uid, Gid, Groups, File.parent_path(), [&] {
        TMemIniFile ini(wide(File));
        ini.WriteInteger(u"S", u"Key", 2);
        ini.UpdateFile();
        return kSaved;
    });
}

// The mode is set last so that a read-only mode cannot stop the write and the chown before it. A
// failed ASSERT here returns only from makeFile; the calling test goes on.
void makeFile(const std::filesystem::path& File, uid_t Owner, gid_t Group, std::filesystem::perms Mode) {
    writeBytes(File, "[S]\nKey=1\n");
    ASSERT_EQ(::chown(File.c_str(), Owner, Group), 0);
    std::filesystem::permissions(File, Mode);
}

// Lists a folder's entries as a set of names, for comparing with the names expected to be left.
std::set<std::string> namesIn(const std::filesystem::path& Folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(Folder))
        names.insert(entry.path().filename().string());
    return names;
}

// As a user other than root the kernel's own check decides, whoever owns the file.
TEST(MemIniFile, ForAnotherUserAFileThatUserMayNotWriteIsLeftAsItWas) {
    // Needs root to run the save as kNobody.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    using std::filesystem::perms;
    const std::filesystem::path folder = scratchFolder();
    // Mode 0777 lets kNobody put a new file in the folder. Whether the save succeeds then depends
    // only on the file's own permissions.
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
        // The cases, in order: kNobody's own read-only file raises; its own writable file is
        // saved; root's file with owner-only write raises; root's file that anyone may write is
        // saved.
        makeFile(file, c.owner, c.owner, c.mode);
        const int status = saveAs(kNobody, kNoGroup, {}, file);
        if (status == kCannotReach)
            GTEST_SKIP() << folder << " cannot be reached as another user";
        EXPECT_EQ(status, c.written ? kSaved : kRaised);
        EXPECT_EQ(readBytes(file), c.written ? "[S]\nKey=2\n" : "[S]\nKey=1\n");
    }
}

// The replacement beside the file needs the folder's write permission; the file itself does not.
TEST(MemIniFile, AFileInAFolderThatTheUserMayNotWriteIsWrittenInPlace) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    using std::filesystem::perms;
    // readable is mode 0555: kNobody may enter "locked" but not add entries, so no replacement can
    // be made there. writable is mode 0644 for the file itself.
    const perms readable = perms::owner_read | perms::owner_exec | perms::group_read | perms::group_exec |
                           perms::others_read | perms::others_exec;
    const perms writable = perms::owner_read | perms::owner_write | perms::group_read | perms::others_read;
    const std::filesystem::path root = scratchFolder();
    std::filesystem::permissions(root, perms::all);
    struct Case {
        const char* name;
        const char* link;  // a link in a folder the user may write, to the file; or the file itself
        bool fileThere;
        int status;
    } cases[] = {
        {"the file", nullptr, true, kSaved},
        {"a link to it", "../locked/Settings.ini", true, kSaved},
        {"a file not there yet cannot be made", nullptr, false, kRaised},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path locked = root / "locked";
        const std::filesystem::path open = root / "open";
        std::filesystem::remove_all(locked);
        std::filesystem::remove_all(open);
        std::filesystem::create_directories(locked);
        std::filesystem::create_directories(open);
        const std::filesystem::path file = locked / "Settings.ini";
        if (c.fileThere)
            makeFile(file, kNobody, kNoGroup, writable);
        if (c.link)
            std::filesystem::create_symlink(c.link, open / "Settings.ini");
        for (const std::filesystem::path& folder : {locked, open})
            ASSERT_EQ(::chown(folder.c_str(), kNobody, kNoGroup), 0);
        std::filesystem::permissions(locked, readable);
        // Saves either through the link in "open" or directly at the file. Both should write the
        // existing file in place.
        const int status = saveAs(kNobody, kNoGroup, {}, c.link ? open / "Settings.ini" : file);
        if (status == kCannotReach)
            GTEST_SKIP() << root << " cannot be reached as another user";
        EXPECT_EQ(status, c.status);
        // Only Settings.ini in "locked": the in-place save left nothing beside it, and the failed
        // case made nothing.
        EXPECT_EQ(namesIn(locked), c.fileThere ? std::set<std::string>{"Settings.ini"} : std::set<std::string>{});
        if (c.fileThere) {
            EXPECT_EQ(readBytes(file), c.status == kSaved ? "[S]\nKey=2\n" : "[S]\nKey=1\n");
            // A save in place keeps the file's mode.
            EXPECT_EQ(std::filesystem::status(file).permissions(), writable);
        }
        if (c.link) {
            EXPECT_TRUE(std::filesystem::is_symlink(open / "Settings.ini"));
            // The link is still a link and still the only entry in "open".
            EXPECT_EQ(namesIn(open), std::set<std::string>{"Settings.ini"});
        }
    }
}

// Whoever saves, the file stays its owner's, in its group, with its mode: by a replacement that
// takes them over, or, where the saving user cannot give them to a new file, written in place.
TEST(MemIniFile, TheFileKeepsItsOwnerGroupAndModeWhoeverSavesIt) {
    // Needs root to give files to other owners.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to own files as others";
    using std::filesystem::perms;
    // Mode 0660. The last case relies on it: kNobody may write root's file through the kShared
    // group.
    const perms shared = perms::owner_read | perms::owner_write | perms::group_read | perms::group_write;
    struct Case {
        const char* name;
        uid_t user;
        std::vector<gid_t> groups;  // the user's further groups
        uid_t owner;
        gid_t group;
        perms mode;
    } cases[] = {
        {"root saves another user's file", 0, {}, kNobody, kShared, perms::owner_read | perms::owner_write},
        {"root saves a shared file", 0, {}, kNobody, kShared, shared | perms::others_read},
        {"root saves a file of its own group", 0, {}, kNobody, 0, shared},
        {"a user saves a file of its own in a shared group", kNobody, {kShared}, kNobody, kShared, shared},
        {"a user saves another's file in a shared group", kNobody, {kShared}, 0, kShared, shared},
    };
    const std::filesystem::path folder = scratchFolder();
    std::filesystem::permissions(folder, perms::all);
    const std::filesystem::path file = folder / "Settings.ini";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(file);
        makeFile(file, c.owner, c.group, c.mode);
        // Root saves with group 0. kNobody saves with kNoGroup and the further groups listed in
        // the case.
        const int status = saveAs(c.user, c.user == 0 ? 0 : kNoGroup, c.groups, file);
        if (status == kCannotReach)
            GTEST_SKIP() << folder << " cannot be reached as another user";
        EXPECT_EQ(status, kSaved);
        EXPECT_EQ(readBytes(file), "[S]\nKey=2\n");
        struct stat info {};
        ASSERT_EQ(::stat(file.c_str(), &info), 0);
        EXPECT_EQ(info.st_uid, c.owner);
        EXPECT_EQ(info.st_gid, c.group);
        // The mask keeps the permission and special bits and drops the file type.
        EXPECT_EQ(static_cast<perms>(info.st_mode & 07777), c.mode);
        // One entry: no temporary remains, whichever way the file was saved.
        EXPECT_EQ(namesIn(folder), std::set<std::string>{"Settings.ini"});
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

// A temporary is named file name + ".tmp" + pid + "-" + a decimal number. Only names of exactly
// that form whose pid has ended are removed, here Settings.ini.tmp<ended>-0 and -17. Pid 1 is
// still running, and the other kept names differ in form or belong to Other.ini.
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
    // Every name starts out as a file with the same content.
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
    // \xE9 on its own is not valid UTF-8, so the name is built as bytes and passed through
    // FileNameFromBytes.
    const std::string name = folder.string() + "/lat\xE9n.ini";
    writeBytes(name, "[S]\nKey=1\n");
    TMemIniFile ini(vcl::FileNameFromBytes(name));
    EXPECT_EQ(ini.ReadInteger(u"S", u"Key", 0), 1);
    ini.WriteInteger(u"S", u"Key", 2);
    ini.UpdateFile();
    EXPECT_EQ(readBytes(name), "[S]\nKey=2\n");
    // One entry: the save wrote under the same byte name and made no second file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1);
}

// A link to an existing file stays a link, and its target gets the new content.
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

TEST(MemIniFile, ALinkToAFileNotThereYetStaysALinkAndTheFileItNamesIsMade) {
    struct Case {
        const char* name;
        // A target starting with "@" is absolute below the scratch folder; other targets are taken
        // as written. The test saves through the first link in the list.
        std::vector<std::pair<const char*, const char*>> links;  // name, target; the first is saved
        const char* made;
    } cases[] = {
        {"an absolute target", {{"Settings.ini", "@/kept/target.ini"}}, "kept/target.ini"},
        {"a relative target", {{"Settings.ini", "kept/target.ini"}}, "kept/target.ini"},
        {"a relative target seen from the link's folder",
         {{"links/Settings.ini", "../kept/target.ini"}},
         "kept/target.ini"},
        {"a link to a link",
         {{"Settings.ini", "links/next.ini"}, {"links/next.ini", "../kept/target.ini"}},
         "kept/target.ini"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path folder = scratchFolder();
        std::filesystem::create_directory(folder / "kept");
        std::filesystem::create_directory(folder / "links");
        auto target = [&](const char* Target) {
            // "@/kept/target.ini" becomes the scratch folder followed by "/kept/target.ini".
            return Target[0] == '@' ? folder.string() + (Target + 1) : std::string(Target);
        };
        for (const auto& [name, to] : c.links)
            std::filesystem::create_symlink(target(to), folder / name);
        TMemIniFile ini(wide(folder / c.links.front().first));
        // The target is not there yet, so the read finds nothing and returns the default.
        EXPECT_EQ(ini.ReadInteger(u"S", u"Key", 5), 5);
        ini.WriteInteger(u"S", u"Key", 2);
        ini.UpdateFile();
        for (const auto& [name, to] : c.links) {
            EXPECT_TRUE(std::filesystem::is_symlink(folder / name)) << name;
            // The error_code overload returns an empty path for something that is not a link. The
            // EXPECT then fails instead of throwing.
            std::error_code noLink;
            EXPECT_EQ(std::filesystem::read_symlink(folder / name, noLink), target(to)) << name;
        }
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(folder / c.made)));
        EXPECT_EQ(readBytes(folder / c.made), "[S]\nKey=2\n");
        // Only target.ini in "kept", so no temporary remains beside the file that was made.
        EXPECT_EQ(namesIn(folder / "kept"), std::set<std::string>{"target.ini"});
    }
}

// The file object is made before the links exist, so it reads as empty. The two links then point
// at each other, and the save must raise without replacing either of them.
TEST(MemIniFile, LinksInALoopRaiseAndStayLinks) {
    const std::filesystem::path folder = scratchFolder();
    TMemIniFile ini(wide(folder / "Settings.ini"));
    ini.WriteInteger(u"S", u"Key", 2);
    std::filesystem::create_symlink("other.ini", folder / "Settings.ini");
    std::filesystem::create_symlink("Settings.ini", folder / "other.ini");
    EXPECT_THROW(ini.UpdateFile(), vcl::EFCreateError);
    EXPECT_TRUE(std::filesystem::is_symlink(folder / "Settings.ini"));
    EXPECT_TRUE(std::filesystem::is_symlink(folder / "other.ini"));
    EXPECT_EQ(namesIn(folder), (std::set<std::string>{"Settings.ini", "other.ini"}));
}

// Links are followed only when they are the user's own or root's, as the kernel's protected links
// are, wherever they are met on the way: through another user's link nothing is read and nothing
// is written, and the save raises. That holds also for a link put in the file's place after it
// was read.
TEST(MemIniFile, OnlyLinksOfTheUserOrOfRootAreFollowed) {
    // Needs root to give links to other owners.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to make links of other users";
    constexpr uid_t kOtherUser = 65533;
    struct Case {
        const char* name;
        uid_t user;  // who saves
        uid_t linkOwner;
        // The link stands for the folder "Vorlix", so the path saved is the link followed by
        // "/Settings.ini".
        bool folderLink;  // the link is the file's folder, not the file
        bool targetThere;
        bool plantedAfterReading;
        bool followed;
    } cases[] = {
        {"root, a user's link to its file", 0, kNobody, false, true, false, false},
        {"root, a user's link to a file not there", 0, kNobody, false, false, false, false},
        {"root, a user's link to its folder", 0, kNobody, true, true, false, false},
        {"root, a user's link put in place after reading", 0, kNobody, false, true, true, false},
        {"root, its own link", 0, 0, false, true, false, true},
        {"a user, its own link to its file", kNobody, kNobody, false, true, false, true},
        {"a user, its own link to a file not there", kNobody, kNobody, false, false, false, true},
        {"a user, its own link to its folder", kNobody, kNobody, true, true, false, true},
        {"a user, root's link", kNobody, 0, false, true, false, true},
        {"a user, another user's link to its file", kNobody, kOtherUser, false, true, false, false},
        {"a user, another user's link to its folder", kNobody, kOtherUser, true, true, false, false},
    };
    using std::filesystem::perms;
    // Content that can only be read through the link. It shows whether a link was followed on
    // reading.
    const std::string elsewhereBytes = "[Elsewhere]\nKept=1\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path root = scratchFolder();
        // The file the link leads to is the saving user's, in a folder that only that user may enter.
        const std::filesystem::path elsewhere = root / "elsewhere";
        const std::filesystem::path target = elsewhere / "Settings.ini";
        std::filesystem::create_directory(elsewhere);
        if (c.targetThere) {
            // makeFile gives the target to the saving user with mode 0600. Its content is then
            // replaced with elsewhereBytes.
            makeFile(target, c.user, c.user, perms::owner_read | perms::owner_write);
            writeBytes(target, elsewhereBytes);
        }
        ASSERT_EQ(::chown(elsewhere.c_str(), c.user, c.user), 0);
        // Mode 0700 owned by the saving user, so no other user can enter the folder.
        std::filesystem::permissions(elsewhere, perms::owner_all);
        // The folder that holds the link lets anyone make one.
        const std::filesystem::path home = root / "home";
        std::filesystem::create_directory(home);
        std::filesystem::permissions(home, perms::all);
        const std::filesystem::path link = home / (c.folderLink ? "Vorlix" : "Settings.ini");
        const std::filesystem::path name = c.folderLink ? link / "Settings.ini" : link;
        auto plant = [&] {
            std::filesystem::remove(link);
            std::filesystem::create_symlink(c.folderLink ? elsewhere : target, link);
            // Replaces whatever is at the link's path with the link and gives the link to
            // linkOwner. The result is returned so the caller can report a failure.
            return ::lchown(link.c_str(), c.linkOwner, c.linkOwner) == 0;
        };
        // A plain file stands in the link's place while the child reads. The child then swaps in
        // the link before saving, so the save meets a link the read never saw.
        if (c.plantedAfterReading)
            writeBytes(link, "[S]\nKey=1\n");
        else
            ASSERT_TRUE(plant());
        const int status = runAs(c.user, c.user, {}, home, [&] {
            TMemIniFile ini(wide(name));
            const bool readThrough = ini.ReadInteger(u"Elsewhere", u"Kept", 0) == 1;
            // The child returns kOtherError if the read went through the link other than expected.
            // A followed link is read through only if the target exists and the link was there
            // before the read.
            if (readThrough != (c.followed && c.targetThere && !c.plantedAfterReading))
                return kOtherError;
            if (c.plantedAfterReading && !plant())
                return kNotThatUser;
            ini.WriteInteger(u"S", u"Key", 2);
            ini.UpdateFile();
            return kSaved;
        });
        if (status == kCannotReach)
            GTEST_SKIP() << root << " cannot be reached as another user";
        EXPECT_EQ(status, c.followed ? kSaved : kRaised);
        const std::string before = c.targetThere ? elsewhereBytes : "";
        // When the link is followed, [S] is added after the target's existing lines. When it is
        // not, the target is unchanged, or absent if it never existed.
        EXPECT_EQ(readBytes(target), c.followed ? before + "[S]\nKey=2\n" : before);
        EXPECT_TRUE(std::filesystem::is_symlink(link));
        // The link's folder holds only the link: it was neither replaced nor joined by a
        // temporary.
        EXPECT_EQ(namesIn(home), std::set<std::string>{link.filename().string()}) << "nothing beside the link";
        EXPECT_EQ(namesIn(elsewhere),
                  c.targetThere || c.followed ? std::set<std::string>{"Settings.ini"} : std::set<std::string>{});
    }
}

// The folders of a file that is to be saved are made as the file is written: through links of the
// user's own or root's, and through no other user's, which raises and makes nothing behind it.
TEST(MemIniFile, TheFoldersOfAFileAreMadeThroughNoLinkOfAnotherUser) {
    // ForceFileFolder returns true once the file's folders exist, false when a regular file is in
    // the way, and throws for another user's link.
    struct Case {
        const char* name;
        const char* file;          // below the scratch folder
        bool othersLink;           // "link" is another user's; needs root
        std::optional<bool> made;  // nothing: raises
        const char* folder;        // a folder there afterwards, if any
        std::set<std::string> behindTheLink;
    } cases[] = {
        {"missing folders", "a/b/Settings.ini", false, true, "a/b", {}},
        {"through our own link", "link/x/Settings.ini", false, true, "target/x", {"x"}},
        {"a file on the way", "file/x/Settings.ini", false, false, nullptr, {}},
        {"through another user's link", "link/x/Settings.ini", true, std::nullopt, nullptr, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Skipped without root, since only root can give the link to kNobody.
        if (c.othersLink && ::geteuid() != 0)
            continue;  // only root can give a link to another user
        const std::filesystem::path root = scratchFolder();
        std::filesystem::create_directory(root / "target");
        // The link points to "target" by absolute path. "own link" cases make their folder through
        // it.
        std::filesystem::create_symlink(root / "target", root / "link");
        writeBytes(root / "file", "no folder");
        if (c.othersLink) {
            ASSERT_EQ(::lchown((root / "link").c_str(), kNobody, kNoGroup), 0);
        }
        const WideString file = wide(root / c.file);
        if (c.made) {
            EXPECT_EQ(vcl::ForceFileFolder(file), *c.made);
        } else {
            EXPECT_THROW(vcl::ForceFileFolder(file), vcl::EFCreateError);
        }
        if (c.folder) {
            EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::symlink_status(root / c.folder)));
        }
        // Only the own-link case makes "x" behind the link. The other cases leave "target" empty.
        EXPECT_EQ(namesIn(root / "target"), c.behindTheLink);
        // The file in the way is never replaced by a folder.
        EXPECT_EQ(readBytes(root / "file"), "no folder");
    }
}

// Text that takes nearly all of a file's first 4,096 bytes, with lines of another section at its end.
std::string nearlyAPage() {
    std::string text = "[MainWindowAppearance]\nLeft=10\n[Other]\n";
    const std::string last = "Last=the end of the file\n";
    // Each added line is 32 bytes, since the numbers stay at four digits, and the final Last line
    // is 25 bytes. The loop stops while the text is still at most 4078 bytes. SaveGrown's 106
    // extra bytes then take it past 4096.
    for (int line = 1000; text.size() + 32 + last.size() <= 4078; ++line)
        text += "Line" + std::to_string(line) + "=kept as it was written\n";
    return text + last;
}

// A file in a folder that the saving user may not write, so that it is saved in place; the user
// that saves. As root that user is another one, for whom the folder's permissions count. The
// folder's write permission comes back at the end of the scope.
class TInPlaceFile {
public:
    // Running as root, the file's user is kNobody; otherwise it is the running user, so the chowns
    // succeed either way. Removing the owner's write permission from the folder means the saver
    // cannot make a replacement beside the file and must write in place.
    TInPlaceFile(const std::filesystem::path& Folder, std::string Content) : Text(std::move(Content)), FFolder(Folder) {
        writeBytes(File(), Text);
        User = ::geteuid() == 0 ? kNobody : ::geteuid();
        Group = ::geteuid() == 0 ? kNoGroup : ::getegid();
        EXPECT_EQ(::chown(File().c_str(), User, Group), 0);
        EXPECT_EQ(::chown(FFolder.c_str(), User, Group), 0);
        std::filesystem::permissions(FFolder, std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::remove);
    }
    // Restores write permission, so that scratchFolder can remove the folder on a later run.
    ~TInPlaceFile() {
        std::filesystem::permissions(FFolder, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
    }
    TInPlaceFile(const TInPlaceFile&) = delete;
    TInPlaceFile& operator=(const TInPlaceFile&) = delete;

    std::filesystem::path File() const { return FFolder / "Settings.ini"; }
    // On a mismatch it reports both sizes and the last 40 bytes of the current file.
    testing::AssertionResult Unchanged() const {
        const std::string now = readBytes(File());
        if (now == Text)
            return testing::AssertionSuccess();
        return testing::AssertionFailure()
               << "the file has " << now.size() << " bytes, not " << Text.size() << ", and ends with \""
               << now.substr(now.size() - std::min<std::size_t>(now.size(), 40)) << "\"";
    }
    // Saves the file grown by 106 bytes, in a child as the user; Limit runs in the child first.
    int SaveGrown(const std::function<void()>& Limit = nullptr) const {
        // Limit runs in the child after it has switched user and before the file is opened.
        return runAs(User, Group, {}, FFolder, [&] {
            if (Limit)
                Limit();
            TMemIniFile ini(wide(File()));
            // Note is a new name in [MainWindowAppearance], so it goes after Left=10, near the
            // start of the file. Every later byte therefore moves, and nearly the whole file is
            // rewritten.
            ini.WriteString(u"MainWindowAppearance", u"Note", WideString(100, u'n'));
            ini.UpdateFile();
            return kSaved;
        });
    }

    // What the file held before the save.
    std::string Text;
    uid_t User;
    gid_t Group;

private:
    std::filesystem::path FFolder;
};

// Where the file system cannot hold the grown file, the save in place fails before the first old
// byte is overwritten and the file stays as it was: a full disk, and, as a limit that needs no
// file system of its own, a file size limit of the process.
TEST(MemIniFile, ASaveInPlaceThatExceedsTheFileSizeLimitFailsAndLeavesTheFileAsItWas) {
    const std::filesystem::path folder = scratchFolder() / "locked";
    std::filesystem::create_directory(folder);
    const TInPlaceFile file(folder, nearlyAPage());
    // Ignoring SIGXFSZ makes a write beyond the limit fail with an error instead of killing the
    // child. The 4096-byte limit sits between the old size, at most 4078 bytes, and the grown
    // size.
    const int status = file.SaveGrown([] {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    });
    if (status == kCannotReach)
        GTEST_SKIP() << folder << " cannot be reached as another user";
    EXPECT_EQ(status, kRaised);
    EXPECT_TRUE(file.Unchanged());
}

TEST(MemIniFile, ASaveInPlaceOnAFullFileSystemFailsAndLeavesTheFileAsItWas) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to mount a small file system";
    // The small file system is mounted on a "small" folder under the scratch folder.
    const std::filesystem::path folder = scratchFolder() / "small";
    std::filesystem::create_directory(folder);
    // Two pages: one for the file, one for the filler.
    if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=8k") != 0)
        GTEST_SKIP() << "cannot mount a file system: " << std::strerror(errno);
    // Declared only after the mount has succeeded. It is also declared before file, so file is
    // destroyed first and restores the folder's permission before the mount is detached.
    struct TUnmount {
        const std::filesystem::path& Folder;
        ~TUnmount() { ::umount2(Folder.c_str(), MNT_DETACH); }
    } unmount{folder};
    // The filler takes one of the two pages. The old file fits in the other; the grown one does
    // not.
    writeBytes(folder / "filler", std::string(4096, 'x'));
    ASSERT_EQ(std::filesystem::file_size(folder / "filler"), 4096u);
    const TInPlaceFile file(folder, nearlyAPage());
    const int status = file.SaveGrown();
    if (status == kCannotReach)
        GTEST_SKIP() << folder << " cannot be reached as another user";
    EXPECT_EQ(status, kRaised);
    EXPECT_TRUE(file.Unchanged());
}

// Two processes save the same file in place at once, again and again, each its own section with
// values of changing lengths: each reads one whole version of the file, and at the end every line
// is there, the other section's, and those of neither.
TEST(MemIniFile, SavesInPlaceAtOnceEachReadAndLeaveTheWholeFile) {
    const std::filesystem::path folder = scratchFolder() / "locked";
    std::filesystem::create_directory(folder);
    std::string other = "[Other]\n";
    for (int line = 1000; line < 1020; ++line)
        other += "Line" + std::to_string(line) + "=kept as it was written\n";
    other += "Last=the end of the file\n";
    const TInPlaceFile file(folder, "[A]\nCount=0\n[B]\nCount=0\n" + other);
    constexpr int kSaves = 500;
    constexpr int kDamaged = 10;
    // Each saver blocks on the read until every copy of the write end is closed. Each child closes
    // its own copy, and the parent closes its copies only after both children exist, so the read
    // returns 0 in both at about the same time.
    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    std::vector<pid_t> savers;
    for (const char16_t* section : {u"A", u"B"}) {
        // Started without waiting, so both savers run at once.
        savers.push_back(startAs(file.User, file.Group, {}, folder, [&] {
            // Both start together, once the test has let them go.
            ::close(gate[1]);
            char nothing;
            if (::read(gate[0], &nothing, 1) != 0)
                return kOtherError;
            for (int save = 0; save < kSaves; ++save) {
                TMemIniFile ini(wide(file.File()));
                // A read that caught a half-written file would miss the Last line, which sits at
                // the very end.
                if (ini.ReadString(u"Other", u"Last", u"") != u"the end of the file")
                    return kDamaged;
                ini.WriteInteger(section, u"Count", save);
                // The pad length cycles from 0 to 99, so the file grows and shrinks from one save
                // to the next.
                ini.WriteString(section, u"Pad", WideString(save % 100, u'p'));
                ini.UpdateFile();
            }
            return kSaved;
        }));
    }
    ::close(gate[0]);
    ::close(gate[1]);
    for (const pid_t saver : savers) {
        const int status = exitStatus(saver);
        if (status == kCannotReach)
            GTEST_SKIP() << folder << " cannot be reached as another user";
        EXPECT_EQ(status, kSaved) << (status == kDamaged ? "a save read a mixed file" : "");
    }
    const TMemIniFile ini(wide(file.File()));
    auto section = [&](const char16_t* Name) {
        return "[" + vcl::WideToUtf8(Name) + "]\nCount=" + std::to_string(ini.ReadInteger(Name, u"Count", -1)) +
               "\nPad=" + vcl::WideToUtf8(ini.ReadString(Name, u"Pad", u"")) + "\n";
    };
    // The whole file must be exactly [A], [B] and the Other lines in their original order. Each
    // section must be built from values this reader got, so no line was lost or duplicated.
    EXPECT_EQ(readBytes(file.File()), section(u"A") + section(u"B") + other);
}

}  // namespace
