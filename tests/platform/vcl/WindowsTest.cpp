/*
 * Tests Windows-style calls of the platform layer: virtual-screen metrics from a monitor layout
 * the test sets, GetModuleFileNameW for the running test program, and version resources read from
 * the VCL_VERSION_SAMPLE_FILE program. The screen fixture resets the layout after every test so
 * the window system's screens return. Version texts are read in the program's order: ask
 * GetFileVersionInfoSizeW for the size, fill a 4-byte-aligned block with GetFileVersionInfoW, then
 * query paths into that block with VerQueryValueW.
 */
#include "vcl/TestHooks.h"
#include "vcl/Windows.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

using vcl::TMonitorRects;
using vcl::TRect;

// Used for trace messages only: path converts the UTF-16 text to the native narrow encoding.
std::string narrow(std::u16string_view text) { return std::filesystem::path(text).string(); }

// weakly_canonical makes the build's file name absolute with links resolved, the form the calls
// are expected to report.
std::u16string canonicalName(const char* file) { return std::filesystem::weakly_canonical(file).u16string(); }

// Unlike the shell tests' helper, this one does not clear the folder first; its one user removes
// the folder at the end.
std::filesystem::path scratchFolder() {
    const std::filesystem::path folder =
        std::filesystem::path(testing::TempDir()) /
        ("vcl_tests_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::create_directories(folder);
    return folder;
}

// --- Virtual screen --------------------------------------------------------------------------

class VirtualScreen : public testing::Test {
protected:
    // Undoes SetScreenLayout so that the next test sees the system's screens.
    void TearDown() override { vcl::test::ResetScreenLayout(); }
};

TEST_F(VirtualScreen, IsTheBoundingRectangleOfEveryMonitorInTheLayout) {
    struct Case {
        const char* layout;
        std::vector<TRect> monitors;
        TRect expected;  // Left, Top, Right, Bottom
    };
    // The third case shows that gaps and negative tops are handled: Left 0, Top -900, Right 3024
    // and Bottom 1080 give a width of 3024 and a height of 1980.
    const Case cases[] = {
        {"one full-HD monitor", {{0, 0, 1920, 1080}}, {0, 0, 1920, 1080}},
        {"a smaller monitor left of the primary one",
         {{0, 0, 1920, 1080}, {-1280, 0, 0, 1024}},
         {-1280, 0, 1920, 1080}},
        {"monitors above and to the right, leaving a gap",
         {{0, 0, 1920, 1080}, {200, -900, 1800, 0}, {2000, 300, 3024, 1068}},
         {0, -900, 3024, 1080}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout);
        std::vector<TMonitorRects> layout;
        for (const TRect& m : c.monitors) {
            // Each monitor gets its bounds as its work area too.
            layout.push_back({m, m});
        }
        vcl::test::SetScreenLayout(layout);
        EXPECT_EQ(vcl::GetSystemMetrics(vcl::SM_XVIRTUALSCREEN), c.expected.Left);
        EXPECT_EQ(vcl::GetSystemMetrics(vcl::SM_YVIRTUALSCREEN), c.expected.Top);
        EXPECT_EQ(vcl::GetSystemMetrics(vcl::SM_CXVIRTUALSCREEN), c.expected.Width());
        EXPECT_EQ(vcl::GetSystemMetrics(vcl::SM_CYVIRTUALSCREEN), c.expected.Height());
    }
}

TEST_F(VirtualScreen, IsEmptyWithoutMonitorsAndOtherMetricsAreZero) {
    // An empty layout makes every virtual-screen metric zero.
    vcl::test::SetScreenLayout({});
    for (const int index :
         {vcl::SM_XVIRTUALSCREEN, vcl::SM_YVIRTUALSCREEN, vcl::SM_CXVIRTUALSCREEN, vcl::SM_CYVIRTUALSCREEN}) {
        SCOPED_TRACE(testing::Message() << "metric " << index);
        EXPECT_EQ(vcl::GetSystemMetrics(index), 0);
    }
    vcl::test::SetScreenLayout({{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}}});
    EXPECT_EQ(vcl::GetSystemMetrics(0), 0);   // SM_CXSCREEN is not one that the program asks for
    EXPECT_EQ(vcl::GetSystemMetrics(80), 0);  // nor SM_CMONITORS
}

TEST_F(VirtualScreen, TheTestLayoutKeepsEachMonitorsWorkArea) {
    // The work area is 40 pixels shorter than the bounds, so the two rectangles can be told apart.
    vcl::test::SetScreenLayout({{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}}});
    ASSERT_EQ(vcl::GetScreenLayout().size(), 1u);
    EXPECT_EQ(vcl::GetScreenLayout().front().WorkareaRect, (TRect{0, 0, 1920, 1040}));
}

// --- Module file name ------------------------------------------------------------------------

TEST(ModuleFileName, IsTheFullPathOfTheRunningProgram) {
    const std::u16string expected = canonicalName(VCL_TESTS_FILE);
    // The buffer is filled with '#' so that the terminator check proves the call wrote the zero.
    std::vector<char16_t> buffer(4096, u'#');
    const vcl::DWORD length = vcl::GetModuleFileNameW(nullptr, buffer.data(), 4096);
    // The returned length excludes the terminator.
    ASSERT_EQ(length, expected.size());
    EXPECT_EQ(std::u16string(buffer.data(), length), expected);
    EXPECT_EQ(buffer[length], u'\0');
}

TEST(ModuleFileName, TooSmallABufferGetsTheCutPathWithItsTerminator) {
    const std::u16string expected = canonicalName(VCL_TESTS_FILE);
    // Sizes 1, 10 and the path's exact length are each too small for the path plus terminator. The
    // call returns size and writes size - 1 characters followed by a zero, so size 1 gives just
    // the zero.
    for (const vcl::DWORD size : {vcl::DWORD{1}, vcl::DWORD{10}, static_cast<vcl::DWORD>(expected.size())}) {
        SCOPED_TRACE(size);
        // One slot beyond size keeps its '#' unless the call writes past the buffer.
        std::vector<char16_t> buffer(size + 1, u'#');
        EXPECT_EQ(vcl::GetModuleFileNameW(nullptr, buffer.data(), size), size);
        EXPECT_EQ(std::u16string(buffer.data()), expected.substr(0, size - 1));
        EXPECT_EQ(buffer[size], u'#') << "wrote past the buffer";
    }
    // Exactly room for the path and its terminator.
    std::vector<char16_t> exact(expected.size() + 1, u'#');
    // With room for the terminator, the call returns the plain length.
    EXPECT_EQ(vcl::GetModuleFileNameW(nullptr, exact.data(), static_cast<vcl::DWORD>(exact.size())), expected.size());
    EXPECT_EQ(std::u16string(exact.data()), expected);
}

TEST(ModuleFileName, FailsForAnEmptyBufferOrAnotherModule) {
    char16_t buffer[256] = {};
    // A zero size and a null buffer both yield 0.
    EXPECT_EQ(vcl::GetModuleFileNameW(nullptr, buffer, 0), 0u);
    EXPECT_EQ(vcl::GetModuleFileNameW(nullptr, nullptr, 256), 0u);
    int other = 0;
    // Any handle other than nullptr counts as another module, and the address of a local is one.
    EXPECT_EQ(vcl::GetModuleFileNameW(&other, buffer, 256), 0u);
}

// --- Version resources -----------------------------------------------------------------------

// The sample program's resource, read back the way the program reads its own.
class VersionResource : public testing::Test {
protected:
    void SetUp() override {
        sample = canonicalName(VCL_VERSION_SAMPLE_FILE);
        // Starts at a nonzero value to show that the call writes 0 to it.
        vcl::DWORD handle = 1234;
        const vcl::DWORD size = vcl::GetFileVersionInfoSizeW(sample.c_str(), &handle);
        ASSERT_GT(size, 0u);
        EXPECT_EQ(handle, 0u);
        // Rounds the byte count up to whole 32-bit words, so 1023 bytes give 256 words; uint32_t
        // keeps the block 4-byte aligned.
        block.assign((size + 3) / 4, 0);
        ASSERT_TRUE(vcl::GetFileVersionInfoW(sample.c_str(), handle, size, block.data()));
    }

    // Returns the text at path, or nullopt if the path is not found. The reported length includes
    // the terminator, so one is taken off.
    std::optional<std::u16string> query(const char16_t* path) const {
        void* value = nullptr;
        vcl::UINT length = 0;
        if (!vcl::VerQueryValueW(block.data(), path, &value, &length)) {
            return std::nullopt;
        }
        const auto* text = static_cast<const char16_t*>(value);
        EXPECT_GE(length, 1u);
        EXPECT_EQ(text[length - 1], u'\0') << "the length counts the terminator";
        return std::u16string(text, length - 1);
    }

    std::u16string sample;
    std::vector<std::uint32_t> block;
};

TEST_F(VersionResource, GivesEveryTextOfEveryStringTableAsWritten) {
    struct Case {
        const char16_t* path;
        const char16_t* text;
    };
    // Two string tables are queried. PrivateBuild is present but empty, so it yields the empty
    // string rather than nullopt.
    const Case cases[] = {
        {u"\\StringFileInfo\\040904E4\\FileVersion", u"3.1.4.1"},
        {u"\\StringFileInfo\\040904E4\\ProductVersion", u"3.1"},
        {u"\\StringFileInfo\\040704B0\\FileVersion", u"9.9.9.9"},
        // Quotes, backslashes, tabs and line breaks survive the build.
        {u"\\StringFileInfo\\040904E4\\Comments", u"say \"hi\" to C:\\temp\\x\tand\nmore"},
        // So does text outside ASCII, including a character that needs two UTF-16 units.
        {u"\\StringFileInfo\\040904E4\\LegalCopyright", u"\u00A9 2024 \u03A9 \U0001D11E"},
        {u"\\StringFileInfo\\040904E4\\PrivateBuild", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(narrow(c.path));
        EXPECT_EQ(query(c.path), std::u16string(c.text));
    }
}

TEST_F(VersionResource, PathsAreMatchedWithoutRegardToCaseAndWithOrWithoutTheLeadingBackslash) {
    // Case is ignored in the table key as well as in the names.
    EXPECT_EQ(query(u"StringFileInfo\\040904E4\\FileVersion"), u"3.1.4.1");
    EXPECT_EQ(query(u"\\stringfileinfo\\040904e4\\FILEVERSION"), u"3.1.4.1");
}

TEST_F(VersionResource, AValueThatIsNotThereIsNotFound) {
    // An exact table key is required. A table path alone, a path beyond a value, another top
    // block, the root and the empty string are all not found.
    for (const char16_t* path : {
             u"\\StringFileInfo\\040904E4\\InternalName",  // no such name
             u"\\StringFileInfo\\040904B0\\FileVersion",   // the language, another code page
             u"\\StringFileInfo\\040704E4\\FileVersion",   // the code page, another language
             u"\\StringFileInfo\\040904E4",                // a table, not a value
             u"\\StringFileInfo\\040904E4\\FileVersion\\x",
             u"\\VarFileInfo\\040904E4\\FileVersion",
             u"\\",
             u"",
         }) {
        SCOPED_TRACE(narrow(path));
        EXPECT_EQ(query(path), std::nullopt);
    }
}

TEST_F(VersionResource, AShortBufferHoldsOnlyTheTextsThatFitWhole) {
    // The first table's first texts fit; the other table does not.
    const std::u16string_view texts[] = {u"040904E4", u"FileVersion", u"3.1.4.1"};
    // Adds the texts with their terminators: (8+1)*2 + (11+1)*2 + (7+1)*2 = 18 + 24 + 16 = 58, so
    // size ends at 62 bytes.
    vcl::DWORD size = 4;  // the block's length field
    for (const std::u16string_view text : texts) {
        size += static_cast<vcl::DWORD>((text.size() + 1) * sizeof(char16_t));
    }
    // (62+3)/4 = 16 words hold the data. The 16 extra words stay 0xFFFFFFFF, so any write past
    // size would show.
    std::vector<std::uint32_t> shortBlock((size + 3) / 4 + 16, 0xFFFFFFFF);
    ASSERT_TRUE(vcl::GetFileVersionInfoW(sample.c_str(), 0, size, shortBlock.data()));
    // query reads the member block, so the short copy is swapped in.
    block = shortBlock;
    EXPECT_EQ(query(u"\\StringFileInfo\\040904E4\\FileVersion"), u"3.1.4.1");
    EXPECT_EQ(query(u"\\StringFileInfo\\040704B0\\FileVersion"), std::nullopt);
    // Cut inside a text: the text is not found.
    ASSERT_TRUE(vcl::GetFileVersionInfoW(sample.c_str(), 0, size - 4, shortBlock.data()));
    block = shortBlock;
    EXPECT_EQ(query(u"\\StringFileInfo\\040904E4\\FileVersion"), std::nullopt);
    // 3 bytes cannot even hold the length field, so the call fails.
    EXPECT_FALSE(vcl::GetFileVersionInfoW(sample.c_str(), 0, 3, shortBlock.data()));
}

TEST(NoVersionResource, FilesWithoutOneOrThatAreNoProgramsHaveSizeZeroAndCannotBeRead) {
    const std::filesystem::path folder = scratchFolder();
    { std::ofstream(folder / "notes.txt") << "FileVersion 1.0.1.0\n"; }
    // A program cut short: its section headers, at the end of the file, are gone.
    {
        // Takes the sample's first 4096 bytes for the cut program and its first 64 for the
        // header-only one.
        std::ifstream in(VCL_VERSION_SAMPLE_FILE, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_GT(bytes.size(), 4096u);
        std::ofstream(folder / "cut", std::ios::binary).write(bytes.data(), 4096);
        std::ofstream(folder / "header-only", std::ios::binary).write(bytes.data(), 64);
    }
    // A program without a resource, a text file, two cut programs, a missing file, a folder and
    // the empty name must all give size 0.
    const std::u16string files[] = {
        canonicalName(VCL_TESTS_FILE),  // a program without a resource
        (folder / "notes.txt").u16string(), (folder / "cut").u16string(), (folder / "header-only").u16string(),
        (folder / "missing").u16string(),   folder.u16string(),           u"",
    };
    for (const std::u16string& file : files) {
        SCOPED_TRACE(narrow(file));
        // handle must be set to 0 on failure as well.
        vcl::DWORD handle = 1234;
        EXPECT_EQ(vcl::GetFileVersionInfoSizeW(file.c_str(), &handle), 0u);
        EXPECT_EQ(handle, 0u);
        std::array<std::uint32_t, 64> block{};
        EXPECT_FALSE(vcl::GetFileVersionInfoW(file.c_str(), 0, sizeof block, block.data()));
    }
    // A null name with a null handle pointer also gives 0.
    EXPECT_EQ(vcl::GetFileVersionInfoSizeW(nullptr, nullptr), 0u);
    std::filesystem::remove_all(folder);
}

}  // namespace
