/*
 * Tests for the file-name helpers. They cover path extraction, the round trip of names between raw
 * bytes and wide text, and ForceDirectories and DirectoryExists run against a fresh scratch folder
 * per test.
 */
#include "vcl/SysUtils.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

using vcl::WideString;

// The folder is named after the running test and is wiped and recreated. Each test therefore
// starts empty, and leftovers from earlier runs cannot affect it.
std::filesystem::path scratchFolder() {
    const std::filesystem::path folder =
        std::filesystem::path(testing::TempDir()) /
        ("vcl_files_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

// Only '/' counts as a separator: in "a/b\\c.ini" the backslash stays part of the name, giving
// "a/". A trailing slash keeps the whole input.
TEST(FileNames, ExtractFilePathKeepsEverythingUpToTheLastSlash) {
    struct Case {
        const char16_t* name;
        const char16_t* path;
    } cases[] = {
        {u"/home/u/.config/Vorlix/HX730/Settings.ini", u"/home/u/.config/Vorlix/HX730/"},
        {u"/HX730", u"/"},
        {u"Settings.ini", u""},
        {u"", u""},
        {u"folder/", u"folder/"},
        {u"a/b\\c.ini", u"a/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(vcl::WideToUtf8(c.name));
        EXPECT_EQ(vcl::ExtractFilePath(c.name), c.path);
    }
}

// Valid UTF-8 must decode to the expected UTF-16. For invalid input only the round trip is
// checked, so every such byte must be carried through the text in a form FileNameToBytes restores.
TEST(FileNames, BytesThatAreNoUtf8SurviveTheWayThroughTextUnchanged) {
    struct Case {
        const char* name;
        std::string bytes;
        std::u16string text;  // what UTF-8 decodes to; escaped bytes are only checked by the round trip
    } cases[] = {
        {"ASCII", "/home/u/.config", u"/home/u/.config"},
        {"UTF-8 of every length", "/l\xC3\xA4n/\xE2\x82\xAC/\xF0\x9D\x84\x9E", u"/l\u00E4n/\u20AC/\U0001D11E"},
        {"Latin-1", "/lat\xE9n", {}},
        {"a cut sequence at the end", "/a\xE2\x82", {}},
        {"a cut sequence before ASCII", "/a\xE2\x82x", {}},
        {"an overlong slash", "/a\xC0\xAF", {}},
        {"an encoded surrogate", "/a\xED\xB2\x80", {}},
        {"beyond U+10FFFF", "/a\xF4\x90\x80\x80", {}},
        {"a lone continuation byte", "/\x80\xBF\xFF", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const WideString text = vcl::FileNameFromBytes(c.bytes);
        // An empty expected text marks an invalid case whose decoded form is not pinned down.
        if (!c.text.empty()) {
            EXPECT_EQ(text, c.text);
        }
        EXPECT_EQ(vcl::FileNameToBytes(text), c.bytes);
    }
}

// The byte 0xE9 must reach the disk unchanged.
TEST(Folders, AFolderNamedInBytesThatAreNoUtf8IsMadeUnderThatName) {
    const std::filesystem::path root = scratchFolder();
    const std::string folder = root.string() + "/lat\xE9n";
    EXPECT_TRUE(vcl::ForceDirectories(vcl::FileNameFromBytes(folder + "/Vorlix/HX730")));
    EXPECT_TRUE(vcl::DirectoryExists(vcl::FileNameFromBytes(folder)));
    EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::path(folder) / "Vorlix" / "HX730"));
    // Exactly one entry under the scratch root shows no second folder was made under a differently
    // encoded name.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root), std::filesystem::directory_iterator()), 1);
}

// Creating an existing folder counts as success. A trailing slash is accepted. A regular file in
// the folder's place or as a parent makes it fail, and DirectoryExists then stays false.
TEST(Folders, ForceDirectoriesMakesEveryMissingFolderOrSaysWhyNot) {
    const std::filesystem::path root = scratchFolder();
    std::ofstream(root / "file") << "x";
    std::filesystem::create_directory(root / "there");
    struct Case {
        std::filesystem::path dir;
        bool made;
    } cases[] = {
        {root / "a" / "b" / "c", true},       {root / "there", true},
        {root / "trailing" / "slash/", true}, {root / "file", false},  // a regular file in its place
        {root / "file" / "below", false},                              // a regular file as a parent
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dir.string());
        EXPECT_EQ(vcl::ForceDirectories(c.dir.u16string()), c.made);
        EXPECT_EQ(vcl::DirectoryExists(c.dir.u16string()), c.made);
    }
    EXPECT_FALSE(vcl::ForceDirectories(u""));
}

// A symbolic link to a folder counts as a folder, while a regular file, a missing path and an
// empty name do not.
TEST(Folders, DirectoryExistsOnlyForFolders) {
    const std::filesystem::path root = scratchFolder();
    std::ofstream(root / "file") << "x";
    std::filesystem::create_directory_symlink(root, root / "link");
    EXPECT_TRUE(vcl::DirectoryExists(root.u16string()));
    EXPECT_TRUE(vcl::DirectoryExists((root / "link").u16string()));
    EXPECT_FALSE(vcl::DirectoryExists((root / "file").u16string()));
    EXPECT_FALSE(vcl::DirectoryExists((root / "missing").u16string()));
    EXPECT_FALSE(vcl::DirectoryExists(u""));
}

}  // namespace
