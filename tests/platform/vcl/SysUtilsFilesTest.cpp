#include "vcl/SysUtils.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

using vcl::WideString;

std::filesystem::path scratchFolder() {
    const std::filesystem::path folder =
        std::filesystem::path(testing::TempDir()) /
        ("vcl_files_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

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

TEST(Folders, ForceDirectoriesMakesEveryMissingFolderOrSaysWhyNot) {
    const std::filesystem::path root = scratchFolder();
    std::ofstream(root / "file") << "x";
    std::filesystem::create_directory(root / "there");
    struct Case {
        std::filesystem::path dir;
        bool made;
    } cases[] = {
        {root / "a" / "b" / "c", true},
        {root / "there", true},
        {root / "trailing" / "slash/", true},
        {root / "file", false},               // a regular file in its place
        {root / "file" / "below", false},     // a regular file as a parent
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dir.string());
        EXPECT_EQ(vcl::ForceDirectories(c.dir.u16string()), c.made);
        EXPECT_EQ(vcl::DirectoryExists(c.dir.u16string()), c.made);
    }
    EXPECT_FALSE(vcl::ForceDirectories(u""));
}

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
