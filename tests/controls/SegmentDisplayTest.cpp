/*
 * Tests TSegmentDisplay and BuildSegmentPolygons, which computes the outlines of its seven
 * segments. Layout and text tests use displays without a parent; drawing tests use the
 * SegmentDisplayOnForm fixture, whose form has a window, together with a TDrawRecorder that
 * captures the canvas calls made while it exists. Text handling depends on
 * vcl::FormatSettings.DecimalSeparator, which TSeparator sets for a scope and then restores. The
 * expected colours 0x00D0D0 (lit) and 0x002020 (unlit) are the control's defaults.
 */
#include "SegmentDisplay.h"

#include "vcl/Forms.h"
#include "vcl/TestHooks.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <vector>

namespace {

using namespace controls;
using vcl::TColor;
using vcl::TPoint;
using vcl::test::TDrawCall;
using vcl::test::TDrawRecorder;

using TPoints = std::vector<TPoint>;

// A T of -1 leaves the gap for BuildSegmentPolygons to compute; any other value is used as given,
// as the gap test shows.
TSegmentPolygons Build(int W, int H, int T = -1) {
    TSegmentPolygons p;
    BuildSegmentPolygons(p, W, H, T, 0.15);
    return p;
}

// Makes the decimal separator "." for one test and puts the old one back.
class TSeparator {
public:
    // Saves the current separator before replacing it, so the destructor restores it when a test
    // fails or when separators nest.
    explicit TSeparator(char16_t C) : FOld(vcl::FormatSettings.DecimalSeparator) {
        vcl::FormatSettings.DecimalSeparator = C;
    }
    ~TSeparator() { vcl::FormatSettings.DecimalSeparator = FOld; }

private:
    char16_t FOld;
};

// A 7-cell display 127 x 23 with Space 6 on a form that has a window: cells 13 pixels wide.
class SegmentDisplayOnForm : public ::testing::Test {
protected:
    // The form gets its window before the display is parented so that the display can draw, and
    // the final Update flushes the first paint so that recorders made in tests see only their own
    // calls. The text fits the seven cells exactly.
    SegmentDisplayOnForm() {
        Form.SetBounds(0, 0, 200, 50);
        Form.HandleNeeded();
        Display = new TSegmentDisplay(&Form);
        Display->SetParent(&Form);
        Display->SetDigitCount(7);
        Display->SetSpace(6);
        Display->SetBounds(0, 0, 127, 23);
        Display->SetText("   0500");
        Display->Update();
    }

    // The polygons that one cell's segments are drawn with.
    TPoints Segment(int Cell, int N) const {
        TPoints points = Display->SegmentPolygons()[N];
        for (TPoint& p : points)
            p.X += Display->CellLeft(Cell);
        return points;
    }

    // Declared before Form, so the separator is set before the form is built and restored only
    // after it is destroyed.
    TSeparator Dot{u'.'};
    vcl::TForm Form{nullptr};
    TSegmentDisplay* Display = nullptr;
};

// A display without a size has no segment polygons yet.
TEST(SegmentDisplay, StartsWithOneCellShowingZeroAndItsColours) {
    TSegmentDisplay d(nullptr);
    EXPECT_EQ(d.DigitCount(), 1);
    EXPECT_EQ(d.DigitWidth(), 0.0);
    EXPECT_EQ(d.DecimalCount(), 0);
    EXPECT_EQ(d.Text(), "0");
    EXPECT_EQ(d.Style(), TCharStyle::csNumbersOnly);
    EXPECT_EQ(d.Color(), vcl::clBlack);
    EXPECT_EQ(d.OnColor(), 0x00D0D0);
    EXPECT_EQ(d.OffColor(), 0x002020);
    EXPECT_EQ(d.HalfColor(), 0x002020);
    EXPECT_EQ(d.Space(), 10);
    EXPECT_EQ(d.GroupSpace(), 0);
    for (const TPointArray& polygon : d.SegmentPolygons())
        EXPECT_TRUE(polygon.empty());
}

// By their coordinates, p[0] to p[6] are top, upper right, lower right, bottom, lower left, upper
// left and middle, the segments a to g.
TEST(SegmentPolygons, ACell25By50HasGapsOfOneAndStrokesFiveThick) {
    const TSegmentPolygons p = Build(25, 50);
    EXPECT_EQ(p[0], (TPoints{{1, 0}, {23, 0}, {19, 4}, {5, 4}}));
    EXPECT_EQ(p[1], (TPoints{{24, 1}, {24, 24}, {21, 21}, {20, 21}, {20, 5}}));
    EXPECT_EQ(p[2], (TPoints{{24, 26}, {24, 48}, {20, 44}, {20, 29}, {21, 29}}));
    EXPECT_EQ(p[3], (TPoints{{5, 45}, {19, 45}, {23, 49}, {1, 49}}));
    EXPECT_EQ(p[4], (TPoints{{0, 26}, {3, 29}, {4, 29}, {4, 44}, {0, 48}}));
    EXPECT_EQ(p[5], (TPoints{{0, 1}, {4, 5}, {4, 21}, {3, 21}, {0, 24}}));
    EXPECT_EQ(p[6], (TPoints{{1, 25}, {3, 23}, {21, 23}, {23, 25}, {23, 25}, {21, 27}, {3, 27}, {1, 25}}));
}

TEST(SegmentPolygons, TheStrokeTakesTheParityOfTheDiagonalGapInThinAndThickCells) {
    const TSegmentPolygons small = Build(13, 23);
    EXPECT_EQ(small[0], (TPoints{{1, 0}, {11, 0}, {9, 2}, {3, 2}}));
    EXPECT_EQ(small[6], (TPoints{{1, 11}, {2, 10}, {10, 10}, {11, 11}, {11, 11}, {10, 12}, {2, 12}, {1, 11}}));
    // T 4, e 6 (even): S made even, and the middle segment gets its two separate points (z = 1).
    const TSegmentPolygons large = Build(100, 450);
    EXPECT_EQ(large[6],
              (TPoints{{4, 225}, {10, 219}, {89, 219}, {95, 225}, {95, 226}, {89, 232}, {10, 232}, {4, 226}}));
}

// A computed gap of 3 is lowered to 2 and one of 0 is raised to 1, while an explicit T of 3 is
// kept, so its polygons differ.
TEST(SegmentPolygons, ComputedGapOfThreeBecomesTwoButAGivenGapIsKept) {
    EXPECT_EQ(Build(60, 300), Build(60, 300, 2));  // Round(2.7) = 3 -> 2
    EXPECT_NE(Build(60, 300, 3), Build(60, 300, 2));
    EXPECT_EQ(Build(25, 50), Build(25, 50, 1));  // Round(0.45) = 0 -> 1
}

// 7 cells of 13 plus 6 gaps of 6 make 127. Cells count from the right: cell 0 starts at 127 - 13 =
// 114 and cell 1 at 114 - 6 - 13 = 95.
TEST_F(SegmentDisplayOnForm, CellsAreThirteenPixelsWideAndRightAligned) {
    EXPECT_EQ(Display->DigitWidth(), 13.0);
    EXPECT_EQ(Display->SegmentPolygons(), Build(13, 23));
    EXPECT_EQ(Display->CellLeft(0), 114);
    EXPECT_EQ(Display->CellLeft(1), 95);  // spans 95 to 107
    EXPECT_EQ(Display->CellLeft(6), 0);
}

// Cell 1 ends at 108 and cell 0 starts at 114; the dot fills 109 to 113 in that gap and sits on
// the control's bottom edge.
TEST_F(SegmentDisplayOnForm, DecimalPointIsADotInTheGapBeforeTheDecimalCells) {
    TDrawRecorder recorder;
    Display->SetDecimalCount(1);
    Display->Update();
    std::vector<TDrawCall> dots;
    for (const TDrawCall& call : recorder.CallsOn(Display->Canvas()))
        if (call.Kind == TDrawCall::TKind::Ellipse)
            dots.push_back(call);
    ASSERT_EQ(dots.size(), 1u);
    EXPECT_EQ(dots[0].Rect, (vcl::TRect{109, 19, 113, 23}));
    EXPECT_EQ(dots[0].BrushColor, 0x00D0D0);
    EXPECT_EQ(dots[0].PenColor, 0x00D0D0);
    EXPECT_EQ(dots[0].BrushStyle, vcl::TBrushStyle::bsSolid);
}

// A full repaint is forced so that the dot is the last drawing call; it is 6 by 6, and its bottom
// is the control's height.
TEST_F(SegmentDisplayOnForm, DotWithSpaceTenIsSixWideWithTwoPixelsEachSide) {
    Display->SetSpace(10);
    Display->SetDecimalCount(3);
    TDrawRecorder recorder;
    Display->Invalidate();
    Display->Update();
    const auto calls = recorder.CallsOn(Display->Canvas());
    ASSERT_FALSE(calls.empty());
    const TDrawCall& dot = calls.back();
    ASSERT_EQ(dot.Kind, TDrawCall::TKind::Ellipse);
    // The gap left of the third cell from the right.
    const int gapLeft = Display->CellLeft(3) + static_cast<int>(Display->DigitWidth());
    const int gapRight = Display->CellLeft(2);
    EXPECT_EQ(gapRight - gapLeft, 10);
    EXPECT_EQ(dot.Rect.Left, gapLeft + 2);
    EXPECT_EQ(dot.Rect.Right, gapRight - 2);
    EXPECT_EQ(dot.Rect.Bottom, 23);
    EXPECT_EQ(dot.Rect.Height(), 6);
}

// Checks every recorded call, not just those on the display's canvas.
TEST_F(SegmentDisplayOnForm, NoDotForZeroOrNegativeDecimalCount) {
    for (int decimals : {0, -1}) {
        SCOPED_TRACE(testing::Message() << decimals << " decimals");
        Display->SetDecimalCount(decimals);
        TDrawRecorder recorder;
        Display->Update();
        for (const TDrawCall& call : recorder.Calls())
            EXPECT_NE(call.Kind, TDrawCall::TKind::Ellipse);
    }
}

// Width 90 less 6 gaps of 2 and 2 group gaps of 4 leaves 70, so cells are 10 wide. With a decimal,
// the boundaries follow cell 0 and cell 3: cell 1 is at 80 - 6 - 10 = 64. Without decimals, they
// follow cells 2 and 5.
TEST(SegmentDisplay, GroupsOfThreeRunAwayFromTheDecimalPoint) {
    // 7 cells, 1 decimal, group gap 4: boundaries after the decimal cell and after three integer cells.
    TSegmentDisplay d(nullptr);
    d.SetDigitCount(7);
    d.SetSpace(2);
    d.SetDecimalCount(1);
    d.SetGroupSpace(4);
    d.SetBounds(0, 0, 90, 20);
    EXPECT_EQ(d.DigitWidth(), 10.0);
    const int expected[] = {80, 64, 52, 40, 24, 12, 0};
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(testing::Message() << "cell " << i << " with a decimal");
        EXPECT_EQ(d.CellLeft(i), expected[i]);
    }

    // Without decimals the groups count from the right edge; still two boundaries.
    d.SetDecimalCount(0);
    EXPECT_EQ(d.DigitWidth(), 10.0);
    const int fromRight[] = {80, 68, 56, 40, 28, 16, 0};
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(testing::Message() << "cell " << i << " without decimals");
        EXPECT_EQ(d.CellLeft(i), fromRight[i]);
    }
}

// The width measured after SetStyle equals the old one, and nothing is drawn; only the later
// resize recomputes the cells, now without group gaps.
TEST(SegmentDisplay, StyleAloneChangesNeitherCellWidthNorPicture) {
    vcl::TForm form(nullptr);
    form.HandleNeeded();
    auto* d = new TSegmentDisplay(&form);
    d->SetParent(&form);
    d->SetDigitCount(7);
    d->SetGroupSpace(6);
    d->SetDecimalCount(1);
    d->SetBounds(0, 0, 150, 30);
    d->Update();
    const double width = d->DigitWidth();
    TDrawRecorder recorder;
    d->SetStyle(TCharStyle::csAll);
    d->Update();
    EXPECT_EQ(d->DigitWidth(), width);
    EXPECT_TRUE(recorder.Calls().empty());
    d->SetHeight(31);
    EXPECT_GT(d->DigitWidth(), width);  // grouping no longer takes room
}

// "1.2.3" loses only its first separator and becomes "12.3", padded on the left to 7; "1234567890"
// keeps its last 7 characters; with ',' as separator, a '.' stays in the text.
TEST(SegmentDisplayText, RemovesTheFirstSeparatorAndFitsTheCells) {
    struct Case {
        char16_t Separator;
        const char* Text;
        const char* Shown;
    } cases[] = {
        {u'.', "12.5", "    125"}, {u'.', "1.2.3", "   12.3"}, {u'.', "1234567890", "4567890"},
        {u'.', "", "       "},     {u',', "230,1", "   2301"}, {u',', "230.1", "  230.1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.Text << "\" with " << static_cast<char>(c.Separator));
        TSeparator separator(c.Separator);
        TSegmentDisplay d(nullptr);
        d.SetDigitCount(7);
        d.SetText(c.Text);
        EXPECT_EQ(d.Text(), c.Shown);
    }
}

// Three changes: 1 -> 7, 7 -> 3 and 3 -> 5. Setting 5 again, 0 or -3 neither counts nor changes
// DigitCount; each change refits the text.
TEST(SegmentDisplay, DigitCountFitsTheTextAndReportsEachChange) {
    TSeparator dot(u'.');
    TSegmentDisplay d(nullptr);
    int changes = 0;
    d.SetOnDigitCountChanged([&](vcl::TObject* Sender) {
        EXPECT_EQ(Sender, &d);
        ++changes;
    });
    d.SetDigitCount(7);
    d.SetText("0500");
    EXPECT_EQ(d.Text(), "   0500");
    d.SetDigitCount(3);
    EXPECT_EQ(d.Text(), "500");
    d.SetDigitCount(5);
    EXPECT_EQ(d.Text(), "  500");
    d.SetDigitCount(5);
    d.SetDigitCount(0);
    d.SetDigitCount(-3);
    EXPECT_EQ(d.DigitCount(), 5);
    EXPECT_EQ(changes, 3);
}

// SetText draws the darkened segments itself, in segment order and in the unlit colour; the Update
// afterwards records nothing more, so no invalidation was made.
TEST_F(SegmentDisplayOnForm, NewTextRedrawsOnlyTheChangedSegments) {
    TDrawRecorder recorder;
    Display->SetText("   0510");
    // 0 ($3F) to 1 ($06) in cell 1: a, d, e and f go dark; b and c stay lit and are left alone.
    const auto calls = recorder.CallsOn(Display->Canvas());
    ASSERT_EQ(calls.size(), 4u);
    const int segments[] = {0, 3, 4, 5};
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(testing::Message() << "segment " << segments[k]);
        EXPECT_EQ(calls[k].Kind, TDrawCall::TKind::Polygon);
        EXPECT_EQ(calls[k].Points, Segment(1, segments[k]));
        EXPECT_EQ(calls[k].BrushColor, 0x002020);
        EXPECT_EQ(calls[k].PenColor, 0x002020);
    }
    EXPECT_EQ(recorder.Calls().size(), 4u);  // no invalidation, no erasing, no dot
    Display->Update();
    EXPECT_EQ(recorder.Calls().size(), 4u);
}

TEST_F(SegmentDisplayOnForm, LightingSegmentsUseTheLitColour) {
    TDrawRecorder recorder;
    Display->SetText("   0588");  // cell 0: 0 -> 8 lights g; cell 1: 0 -> 8 lights g
    const auto calls = recorder.CallsOn(Display->Canvas());
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].Points, Segment(0, 6));
    EXPECT_EQ(calls[1].Points, Segment(1, 6));
    for (const TDrawCall& call : calls)
        EXPECT_EQ(call.BrushColor, 0x00D0D0);
}

// "0500" is padded to "   0500", the current text, so neither call draws.
TEST_F(SegmentDisplayOnForm, SameTextTwiceDrawsNothing) {
    TDrawRecorder recorder;
    Display->SetText("   0500");
    Display->SetText("0500");  // fitted to the same text
    Display->Update();
    EXPECT_TRUE(recorder.Calls().empty());
}

// Without a window nothing is drawn, but the text is still stored.
TEST(SegmentDisplay, WithoutAWindowATextChangeDrawsNothing) {
    TSegmentDisplay d(nullptr);
    d.SetDigitCount(7);
    d.SetBounds(0, 0, 127, 23);
    TDrawRecorder recorder;
    d.SetText("   0510");
    d.SetOnColor(0x123456);
    d.Invalidate();
    d.Update();
    EXPECT_TRUE(recorder.Calls().empty());
    EXPECT_EQ(d.Text(), "   0510");
}

// 49 = 7 cells by 7 segments. text[6 - cell] is used because cell 0 is the rightmost character;
// bit n of the character's SegmentPatterns entry lights segment n.
TEST_F(SegmentDisplayOnForm, PaintDrawsEverySegmentOfEveryCell) {
    TDrawRecorder recorder;
    Display->Invalidate();
    Display->Update();
    const auto calls = recorder.CallsOn(Display->Canvas());
    ASSERT_EQ(calls.size(), 49u);
    // Cells from the right; within a cell first the lit segments, then the unlit ones.
    int k = 0;
    const char* text = "   0500";
    for (int cell = 0; cell < 7; ++cell) {
        const std::uint8_t pattern = SegmentPatterns[static_cast<unsigned char>(text[6 - cell])];
        for (bool lit : {true, false})
            for (int n = 0; n < 7; ++n) {
                if (((pattern >> n) & 1) != (lit ? 1 : 0))
                    continue;
                SCOPED_TRACE(testing::Message() << "cell " << cell << ", segment " << n);
                EXPECT_EQ(calls[k].Points, Segment(cell, n));
                EXPECT_EQ(calls[k].BrushColor, lit ? 0x00D0D0 : 0x002020);
                ++k;
            }
    }
}

// While disabled, the lit segments and the dot use HalfColor and the unlit ones keep OffColor; a
// text change then also uses HalfColor, and enabling restores the lit colour.
TEST_F(SegmentDisplayOnForm, DisabledControlLightsSegmentsInHalfColour) {
    Display->SetHalfColor(0x0000AA);
    Display->SetDecimalCount(1);
    Display->Update();
    TDrawRecorder recorder;
    Display->SetEnabled(false);
    Display->Update();
    std::set<TColor> colours;
    for (const TDrawCall& call : recorder.CallsOn(Display->Canvas()))
        colours.insert(call.BrushColor);
    EXPECT_EQ(colours, (std::set<TColor>{0x0000AA, 0x002020}));
    EXPECT_EQ(recorder.CallsOn(Display->Canvas()).back().BrushColor, 0x0000AA);  // the dot

    recorder.Clear();
    Display->SetText("   0588");
    ASSERT_FALSE(recorder.Calls().empty());
    EXPECT_EQ(recorder.Calls()[0].BrushColor, 0x0000AA);

    recorder.Clear();
    Display->SetEnabled(true);
    Display->Update();
    colours.clear();
    for (const TDrawCall& call : recorder.CallsOn(Display->Canvas()))
        colours.insert(call.BrushColor);
    EXPECT_EQ(colours, (std::set<TColor>{0x00D0D0, 0x002020}));
}

// Empty text is shown as seven spaces, and the test expects no segment lit for a space.
TEST_F(SegmentDisplayOnForm, TextOfSpacesShowsEverySegmentUnlit) {
    Display->SetText("");
    TDrawRecorder recorder;
    Display->Invalidate();
    Display->Update();
    const auto calls = recorder.CallsOn(Display->Canvas());
    ASSERT_EQ(calls.size(), 49u);
    for (const TDrawCall& call : calls)
        EXPECT_EQ(call.BrushColor, 0x002020);
}

// Without SetBounds the control has no size; no polygon may be drawn, though other calls may be.
TEST(SegmentDisplay, UnsizedControlDrawsNoSegments) {
    vcl::TForm form(nullptr);
    form.HandleNeeded();
    auto* d = new TSegmentDisplay(&form);
    TDrawRecorder recorder;
    d->SetParent(&form);
    d->Update();
    for (const TDrawCall& call : recorder.Calls())
        EXPECT_NE(call.Kind, TDrawCall::TKind::Polygon);
}

// The "Same" values match the fixture's state: Space 6, GroupSpace 0, default colours and seven
// cells.
TEST_F(SegmentDisplayOnForm, AccessorsRepaintOnlyForANewValue) {
    struct Case {
        const char* Name;
        std::function<void(TSegmentDisplay&)> Same, Other;
    } cases[] = {
        {"DecimalCount", [](auto& d) { d.SetDecimalCount(d.DecimalCount()); }, [](auto& d) { d.SetDecimalCount(2); }},
        {"Space", [](auto& d) { d.SetSpace(6); }, [](auto& d) { d.SetSpace(5); }},
        {"GroupSpace", [](auto& d) { d.SetGroupSpace(0); }, [](auto& d) { d.SetGroupSpace(3); }},
        {"OnColor", [](auto& d) { d.SetOnColor(0x00D0D0); }, [](auto& d) { d.SetOnColor(0x00FF00); }},
        {"OffColor", [](auto& d) { d.SetOffColor(0x002020); }, [](auto& d) { d.SetOffColor(0x000001); }},
        {"HalfColor", [](auto& d) { d.SetHalfColor(0x002020); }, [](auto& d) { d.SetHalfColor(0x000002); }},
        {"DigitCount", [](auto& d) { d.SetDigitCount(7); }, [](auto& d) { d.SetDigitCount(6); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TDrawRecorder recorder;
        c.Same(*Display);
        Display->Update();
        EXPECT_TRUE(recorder.Calls().empty());
        c.Other(*Display);
        Display->Update();
        EXPECT_FALSE(recorder.Calls().empty());
    }
}

// With Space 0 the width divides evenly over the cells. With Space 6 and GroupSpace 7, 127 - 36 -
// 14 = 77 leaves 11 per cell.
TEST_F(SegmentDisplayOnForm, SpacingChangesRecomputeTheCells) {
    Display->SetSpace(0);
    EXPECT_EQ(Display->DigitWidth(), 127.0 / 7);
    Display->SetSpace(6);
    Display->SetDecimalCount(1);
    Display->SetGroupSpace(7);  // one boundary at the decimal point, one after three integer cells
    EXPECT_EQ(Display->DigitWidth(), (127.0 - 36 - 14) / 7);
}

// Lit and unlit segments on the pixels of the real window surface, also after a text change that is
// drawn outside a paint.
TEST_F(SegmentDisplayOnForm, RenderedCellsShowLitAndUnlitSegments) {
    // The display background is black so the gaps between cells can be told apart, and the form is
    // white.
    Display->SetDecimalCount(1);
    Display->SetColor(0x000000);
    Form.SetColor(0xFFFFFF);
    Form.Show();
    auto image = vcl::test::GrabWindow(*Display);
    ASSERT_EQ(image.Width, 127);
    ASSERT_EQ(image.Height, 23);
    const int cell0 = 114, cell1 = 95;
    // Interior pixels of segments a (6, 1), b (11, 5) and g (6, 11) of a 13 x 23 cell.
    EXPECT_EQ(image.Pixel(cell0 + 6, 1), 0x00D0D0);   // "0": a lit
    EXPECT_EQ(image.Pixel(cell0 + 11, 5), 0x00D0D0);  // b lit
    EXPECT_EQ(image.Pixel(cell0 + 6, 11), 0x002020);  // g unlit
    EXPECT_EQ(image.Pixel(cell1 + 6, 11), 0x002020);
    // x 92 lies in the gap between cell 2, which ends at 89, and cell 1, which starts at 95.
    EXPECT_EQ(image.Pixel(cell1 - 3, 11), 0x000000);  // the gap between cells shows the background
    EXPECT_EQ(image.Pixel(110, 21), 0x00D0D0);        // the dot
    EXPECT_EQ(image.Pixel(0 + 6, 1), 0x002020);       // a space: every segment unlit

    // This text change is drawn directly by SetText; grabbing again checks that the window surface
    // reflects it.
    Display->SetText("   0518");
    image = vcl::test::GrabWindow(*Display);
    EXPECT_EQ(image.Pixel(cell1 + 6, 1), 0x002020);   // "1": a dark
    EXPECT_EQ(image.Pixel(cell1 + 11, 5), 0x00D0D0);  // b still lit
    EXPECT_EQ(image.Pixel(cell0 + 6, 11), 0x00D0D0);  // "8": g lit
    EXPECT_EQ(image.Pixel(110, 21), 0x00D0D0);        // the dot stays
}

}  // namespace
