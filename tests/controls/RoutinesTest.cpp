/*
 * Tests the controls routines by expected results: rectangle overlap, edge ordering, moving a
 * rectangle into a destination, keeping it on a desktop of fake monitors, scaling colours above a
 * floor, and the program path and version text. Table cases run under SCOPED_TRACE, so a failure
 * names its rectangle or description. The desktop fixture installs a monitor layout through the
 * test hooks and resets it in TearDown. Path and version tests start separate probe programs, read
 * the UTF-16 report from their standard output through a pipe and split it at the first line feed.
 * Long-path tests first copy a probe into a temporary folder at a path of exact length.
 */
#include "Routines.h"

#include "vcl/SysUtils.h"
#include "vcl/TestHooks.h"
#include "vcl/Windows.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

// Passed to posix_spawn so that each probe runs with this process's environment.
extern char** environ;

namespace {

using controls::TColor;
using vcl::TRect;

// Formats a rectangle as "(Left, Top, Right, Bottom)" for trace and failure messages.
std::string describe(const TRect& r) {
    return "(" + std::to_string(r.Left) + ", " + std::to_string(r.Top) + ", " + std::to_string(r.Right) + ", " +
           std::to_string(r.Bottom) + ")";
}

// --- Rectangles ------------------------------------------------------------------------------

TEST(RectsOverlap, CountsSharedEdgesAndCornersAsOverlapping) {
    struct Case {
        TRect a, b;
        bool overlap;
    };
    // Edges count as inclusive: {0, 0, 100, 100} and {100, 0, 200, 100} share x = 100 and overlap,
    // while a one-pixel gap (Left 101) does not.
    const Case cases[] = {
        {{0, 0, 100, 100}, {50, 50, 150, 150}, true},
        {{0, 0, 100, 100}, {20, 20, 30, 30}, true},      // one inside the other
        {{0, 0, 100, 100}, {100, 0, 200, 100}, true},    // shared right edge
        {{0, 0, 100, 100}, {0, 100, 100, 200}, true},    // shared bottom edge
        {{0, 0, 100, 100}, {100, 100, 200, 200}, true},  // shared corner only
        {{0, 0, 100, 100}, {-50, -50, 0, 0}, true},      // the other corner
        {{0, 0, 100, 100}, {101, 0, 200, 100}, false},
        {{0, 0, 100, 100}, {0, 101, 100, 200}, false},
        {{0, 0, 100, 100}, {-100, -100, -1, 50}, false},
        {{0, 0, 100, 100}, {-100, 200, 300, 300}, false},
    };
    // Each pair is checked in both argument orders, so every expected result must hold
    // symmetrically.
    for (const Case& c : cases) {
        SCOPED_TRACE(describe(c.a) + " and " + describe(c.b));
        EXPECT_EQ(controls::RectsOverlap(c.a, c.b), c.overlap);
        EXPECT_EQ(controls::RectsOverlap(c.b, c.a), c.overlap);
    }
}

// Left/Right and Top/Bottom are ordered independently; an already ordered or zero-size rectangle
// must come back unchanged.
TEST(NormalizeRect, PutsEachPairOfEdgesInOrderOnItsOwn) {
    struct Case {
        TRect in, out;
    };
    const Case cases[] = {
        {{100, 50, 20, 10}, {20, 10, 100, 50}},
        {{100, 10, 20, 50}, {20, 10, 100, 50}},  // only left and right swapped
        {{20, 50, 100, 10}, {20, 10, 100, 50}},  // only top and bottom swapped
        {{20, 10, 100, 50}, {20, 10, 100, 50}},
        {{5, 5, 5, 5}, {5, 5, 5, 5}},
        {{-10, 300, -400, -20}, {-400, -20, -10, 300}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(describe(c.in));
        TRect r = c.in;
        controls::NormalizeRect(r);
        EXPECT_EQ(r, c.out) << describe(r);
    }
}

TEST(MoveRectInto, ShiftsTheNearEdgeOfEachAxisInsideAndKeepsTheSize) {
    const TRect d{0, 0, 1000, 1000};
    struct Case {
        TRect in, out;
    };
    // Example: {-50, 10, 150, 110} has its left edge 50 outside D, so it is shifted right by 50 to
    // {0, 10, 200, 110}; the vertical edges are already inside and stay. When both horizontal
    // edges are out, as in {-10, 0, 1200, 50}, the left edge wins.
    const Case cases[] = {
        {{-50, 10, 150, 110}, {0, 10, 200, 110}},
        {{900, 10, 1100, 110}, {800, 10, 1000, 110}},
        {{-10, 0, 1200, 50}, {0, 0, 1210, 50}},     // wider than D: aligned left, not clipped
        {{900, 0, 2100, 50}, {-200, 0, 1000, 50}},  // wider than D, from the right: aligned right
        {{100, -30, 200, 70}, {100, 0, 200, 100}},
        {{100, 950, 200, 1050}, {100, 900, 200, 1000}},
        {{10, -5, 60, 1200}, {10, 0, 60, 1205}},  // higher than D: aligned top
        {{-300, 2000, -100, 2100}, {0, 900, 200, 1000}},
        {{100, 100, 200, 200}, {100, 100, 200, 200}},
        {{0, 0, 1000, 1000}, {0, 0, 1000, 1000}},
        // Far off: the width is kept modulo 2^32, as the class library's integers wrap.
        {{INT_MIN, 0, INT_MAX, 10}, {0, 0, -1, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(describe(c.in));
        TRect r = c.in;
        controls::MoveRectInto(r, d);
        EXPECT_EQ(r, c.out) << describe(r);
    }
}

// Only the right edge (300) lies past the destination's right (-280), so the rectangle moves by
// -580; its vertical span is already inside and is kept.
TEST(MoveRectInto, WorksInADestinationAwayFromTheOrigin) {
    TRect r{0, 0, 300, 200};
    controls::MoveRectInto(r, TRect{-1280, -200, -280, 824});
    EXPECT_EQ(r, (TRect{-580, 0, -280, 200})) << describe(r);
}

// EnsureRectOnDesktop on a desktop of the test's own monitors.
class EnsureRectOnDesktop : public testing::Test {
protected:
    // Resets the layout so the fake monitors don't carry over into later tests.
    void TearDown() override { vcl::test::ResetScreenLayout(); }

    // Each monitor uses the same rectangle for both rectangles of its TMonitorRects entry.
    static void useMonitors(std::vector<TRect> monitors) {
        std::vector<vcl::TMonitorRects> layout;
        for (const TRect& m : monitors) {
            layout.push_back({m, m});
        }
        vcl::test::SetScreenLayout(layout);
    }

    struct Case {
        TRect in, out;
    };

    // Runs EnsureRectOnDesktop on a copy of each input and compares all four edges.
    static void check(const std::vector<Case>& cases) {
        for (const Case& c : cases) {
            SCOPED_TRACE(describe(c.in));
            TRect r = c.in;
            controls::EnsureRectOnDesktop(r);
            EXPECT_EQ(r, c.out) << describe(r);
        }
    }
};

// {2000, 100, 2400, 400} lies right of 1920, so it shifts by -480 to end at the desktop's right
// edge; the rectangle 400 wide keeps its size.
TEST_F(EnsureRectOnDesktop, MovesARectangleOffAFullHdDesktopBackOntoIt) {
    useMonitors({{0, 0, 1920, 1080}});
    check({
        {{2000, 100, 2400, 400}, {1520, 100, 1920, 400}},
        {{-500, -300, -100, -50}, {0, 0, 400, 250}},
        {{100, 2000, 500, 2300}, {100, 780, 500, 1080}},
        // Higher than the desktop and below it: the near edge is the bottom one, so the top
        // stays off the desktop.
        {{-3000, 5000, -2000, 6500}, {0, -420, 1000, 1080}},
    });
}

// An overlap of five pixels along an axis, with Right and Bottom exclusive, is enough to leave the
// rectangle where it is; the last case covers the whole desktop and stays as well.
TEST_F(EnsureRectOnDesktop, LeavesARectangleThatReachesFivePixelsIntoTheDesktop) {
    useMonitors({{0, 0, 1920, 1080}});
    check({
        {{1912, 100, 2312, 400}, {1912, 100, 2312, 400}},
        {{1915, 100, 2315, 400}, {1915, 100, 2315, 400}},  // pixels 1915..1919
        {{-400, 100, 5, 400}, {-400, 100, 5, 400}},        // pixels 0..4
        {{100, -300, 500, 5}, {100, -300, 500, 5}},
        {{100, 1075, 500, 1400}, {100, 1075, 500, 1400}},
        {{300, 200, 900, 700}, {300, 200, 900, 700}},
        {{-100, -100, 2100, 1200}, {-100, -100, 2100, 1200}},  // larger than the desktop, covering it
    });
}

// Four pixels of overlap is not enough: {1916, 100, 2316, 400} moves as if wholly off, to {1520,
// 100, 1920, 400}.
TEST_F(EnsureRectOnDesktop, MovesARectangleThatOnlyTouchesTheOuterFivePixelBorder) {
    useMonitors({{0, 0, 1920, 1080}});
    check({
        {{1916, 100, 2316, 400}, {1520, 100, 1920, 400}},
        {{-400, 100, 4, 400}, {0, 100, 404, 400}},
        {{100, -300, 500, 4}, {100, 0, 500, 304}},
        {{100, 1076, 500, 1400}, {100, 756, 500, 1080}},
    });
}

// The bounding rectangle of {0, 0, 1920, 1080} and {-1280, 100, 0, 1124} is {-1280, 0, 1920,
// 1124}, so {100, 1200, 500, 1500} moves up until its bottom is 1124.
TEST_F(EnsureRectOnDesktop, UsesTheBoundingRectangleOfAllMonitors) {
    // A second monitor left of the primary one, a little lower.
    useMonitors({{0, 0, 1920, 1080}, {-1280, 100, 0, 1124}});
    check({
        {{-1000, 200, -600, 500}, {-1000, 200, -600, 500}},
        // In the corner of the bounding rectangle that no monitor covers: still on the desktop.
        {{-1200, 0, -900, 50}, {-1200, 0, -900, 50}},
        {{-2000, 300, -1300, 600}, {-1280, 300, -580, 600}},
        {{100, 1200, 500, 1500}, {100, 824, 500, 1124}},
    });
}

// --- Colours ---------------------------------------------------------------------------------

constexpr TColor rgb(int r, int g, int b) { return r | (g << 8) | (b << 16); }

TEST(ScaleColorWithFloor, ScalesEachChannelRoundingHalvesToEvenButNotBelowTheFloor) {
    struct Case {
        const char* what;
        TColor c, floor;
        double factor;
        TColor expected;
    };
    // Worked numbers: 208 * 0.2 = 41.6 rounds to 42, and 0 scales to 0 and is raised to the
    // floor's 32. In the halves case 2.5 -> 2, 3.5 -> 4, 4.5 -> 4.
    const Case cases[] = {
        {"white on black", rgb(255, 255, 255), rgb(0, 0, 0), 0.2, rgb(51, 51, 51)},
        {"the default display colour on dark grey", rgb(208, 208, 0), rgb(32, 32, 32), 0.2, rgb(42, 42, 32)},
        {"pure blue on dark grey", rgb(0, 0, 255), rgb(32, 32, 32), 0.2, rgb(32, 32, 51)},
        {"halves go to the even neighbour", rgb(5, 7, 9), 0, 0.5, rgb(2, 4, 4)},
        {"factor 0 gives the floor", rgb(255, 128, 7), rgb(16, 32, 48), 0.0, rgb(16, 32, 48)},
        {"factor 1 keeps the colour above the floor", rgb(10, 200, 90), rgb(20, 20, 20), 1.0, rgb(20, 200, 90)},
        {"254.5 rounds to the even 254", rgb(1, 0, 0), 0, 254.5, rgb(254, 0, 0)},
        {"a tiny negative product rounds to zero", rgb(255, 0, 0), rgb(0, 3, 0), -0.001, rgb(0, 3, 0)},
        {"the top byte of both colours is ignored", 0x12FFFFFF, static_cast<TColor>(0xFF000000u), 0.2, rgb(51, 51, 51)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(controls::ScaleColorWithFloor(c.c, c.floor, c.factor), c.expected);
    }
}

// Examples: 255 * 1.01 = 257.55, 100 * -0.1 = -10, and 0 * infinity is NaN; each must throw
// vcl::ERangeError, with a floor of 0.
TEST(ScaleColorWithFloor, AChannelScaledOutOfRangeIsARangeError) {
    struct Case {
        const char* what;
        TColor c;
        double factor;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {"red above 255", rgb(255, 0, 0), 1.01},
        {"blue above 255 after red and green fitted", rgb(1, 1, 255), 1.01},
        {"255.5 rounds to 256", rgb(1, 0, 0), 255.5},
        {"a negative factor", rgb(0, 100, 0), -0.1},
        {"an infinite factor", rgb(1, 0, 0), inf},
        {"an infinite factor on a zero channel (NaN)", rgb(0, 0, 0), inf},
        {"a NaN factor", rgb(0, 0, 0), std::nan("")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_THROW(controls::ScaleColorWithFloor(c.c, 0, c.factor), vcl::ERangeError);
    }
}

// --- Program file name and version text -----------------------------------------------------

std::u16string canonicalName(const std::filesystem::path& file) {
    // Expected paths are compared in resolved form, with symlinks and dot segments of the existing
    // part removed.
    return std::filesystem::weakly_canonical(file).u16string();
}

// The two lines of a probe's report; both are empty when the probe cannot be started or its output
// has no line feed.
struct ProbeReport {
    std::u16string moduleFileName;
    std::u16string fileVersion;
};

// Runs a probe program and reads back what its routines returned.
ProbeReport runProbe(const std::filesystem::path& program) {
    // pipeEnds[0] is the read end, pipeEnds[1] the write end.
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) {
        ADD_FAILURE() << "pipe failed";
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child gets the write end as its standard output; both original descriptors are closed in
    // the child, so stdout is its only handle on the pipe.
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[1]);
    std::string path = program.string();
    char* argv[] = {path.data(), nullptr};
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);

    // The read loop reaches end of file only because the parent's write end was closed just above;
    // once the child exits no writer is left.
    std::string output;
    char chunk[4096];
    for (ssize_t n; (n = ::read(pipeEnds[0], chunk, sizeof chunk)) > 0;) {
        output.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(pipeEnds[0]);
    // Checked after draining so that the read end is closed on this path too.
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << path;
        return {};
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << path;

    // The bytes are taken as char16_t in host byte order, as the probe wrote them with fwrite; an
    // odd trailing byte is dropped by the division.
    std::u16string text(output.size() / sizeof(char16_t), u'\0');
    output.copy(reinterpret_cast<char*>(text.data()), text.size() * sizeof(char16_t));
    // The path comes before the first line feed and the version is everything after it.
    const std::size_t split = text.find(u'\n');
    if (split == std::u16string::npos) {
        ADD_FAILURE() << "no report from " << path;
        return {};
    }
    return {text.substr(0, split), text.substr(split + 1)};
}

// u"" joined to HX730_VERSION makes the expected value a UTF-16 literal.
TEST(FileVersionText, IsTheFileVersionOfTheProgramsUsEnglishWindowsTable) {
    const ProbeReport report = runProbe(PROBE_HX730_FILE);
    EXPECT_EQ(report.fileVersion, u"" HX730_VERSION);
    EXPECT_EQ(report.moduleFileName, canonicalName(PROBE_HX730_FILE));
}

TEST(FileVersionText, IsTrimmedOfSpacesAndControlCharacters) {
    EXPECT_EQ(runProbe(PROBE_PADDED_FILE).fileVersion, u"2.0.0.7");
}

TEST(FileVersionText, IsUnknownWhenTheTextsAreUnderAnotherLanguageOrCodePage) {
    EXPECT_EQ(runProbe(PROBE_OTHER_TABLES_FILE).fileVersion, u"Unknown");
}

// Runs the routines in this test process rather than in a probe.
TEST(FileVersionText, IsUnknownForAProgramWithoutVersionResource) {
    // This test program has none.
    EXPECT_EQ(controls::GetFileVersionStr(), u"Unknown");
    EXPECT_EQ(controls::GetModuleFileNameStr(), canonicalName(CONTROLS_TESTS_FILE));
}

// A copy of the HX730 probe at a path of exactly the given length.
class LongProgramPath : public testing::Test {
protected:
    // mkdtemp fills in the XXXXXX in place, so base then holds the created folder; it is resolved
    // because copyProbeAtPathOfLength counts the characters of folder.
    void SetUp() override {
        std::string base = std::filesystem::path(testing::TempDir()) / "routines_XXXXXX";
        ASSERT_NE(::mkdtemp(base.data()), nullptr);
        folder = canonicalName(base);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    std::filesystem::path copyProbeAtPathOfLength(std::size_t length) {
        const std::string name = "/probe";
        std::filesystem::path dir = folder;
        // Each folder level costs its name plus one slash. Example: 202 remaining gives 200, which
        // would leave one, so 199 is used, leaving 2, which becomes a final "/d".
        std::size_t remaining = length - dir.native().size() - name.size();
        // Folders of at most 200 characters each; never leave a single character over.
        while (remaining >= 2) {
            std::size_t part = std::min<std::size_t>(remaining - 1, 200);
            if (remaining - (part + 1) == 1) {
                --part;
            }
            dir /= std::string(part, 'd');
            remaining -= part + 1;
        }
        EXPECT_EQ(remaining, 0u);
        std::filesystem::create_directories(dir);
        const std::filesystem::path program = dir.native() + name;
        std::filesystem::copy_file(PROBE_HX730_FILE, program);
        EXPECT_EQ(program.native().size(), length);
        return program;
    }

    std::filesystem::path folder;
};

// 255 characters are the most that come back whole; at 256 the tests expect the path cut to its
// first 255 characters and the version to be "Unknown".
TEST_F(LongProgramPath, OfTwoHundredFiftyFiveCharactersStillFitsTheBuffer) {
    const std::filesystem::path program = copyProbeAtPathOfLength(255);
    const ProbeReport report = runProbe(program);
    EXPECT_EQ(report.moduleFileName, program.u16string());
    EXPECT_EQ(report.fileVersion, u"" HX730_VERSION);
}

TEST_F(LongProgramPath, OfTwoHundredFiftySixCharactersIsCutAndHasUnknownVersion) {
    const std::filesystem::path program = copyProbeAtPathOfLength(256);
    const ProbeReport report = runProbe(program);
    EXPECT_EQ(report.moduleFileName, program.u16string().substr(0, 255));
    EXPECT_EQ(report.fileVersion, u"Unknown");
}

}  // namespace
