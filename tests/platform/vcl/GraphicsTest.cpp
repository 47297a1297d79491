/*
 * Checks the canvas layer two ways: by drawing into a real control and reading its pixels back,
 * and by recording the calls made on a canvas that has no window. Render builds a form with one
 * black TPainted child, sets pen and brush to kInk, runs the given drawing in Paint, shows the
 * form and grabs the child's window. Examine reduces that image to the inclusive bounding box of
 * non-black pixels and the set of colours seen. The tests compare these results with the edge
 * conventions of FillRect, Ellipse, Polygon, RoundRect and TextOut, and also check how font size
 * maps to height and when OnChange fires.
 */
#include "vcl/Controls.h"
#include "vcl/Forms.h"
#include "vcl/Graphics.h"
#include "vcl/TestHooks.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace {

using namespace vcl;

// Control whose Paint passes its canvas to Draw. Draw must be assigned before the first paint,
// because Paint calls it without a check.
class TPainted : public TCustomControl {
public:
    using TCustomControl::TCustomControl;
    // Set by Render to a wrapper that applies kInk and then runs the test's own drawing.
    std::function<void(TCanvas&)> Draw;

protected:
    void Paint() override { Draw(*Canvas()); }
};

// Chosen so that it differs from the black background; Examine's test for non-black pixels then
// picks out exactly what was drawn.
constexpr TColor kInk = 0x00D0D0;

// Paints Draw on a black control (30 x 30 unless given) and returns what its window shows.
test::TWindowImage Render(std::function<void(TCanvas&)> Draw, int Width = 30, int Height = 30) {
    // The form exists only for this call, so the image is grabbed while the form is still shown.
    TForm form(nullptr);
    form.SetBounds(0, 0, Width, Height);
    auto* control = new TPainted(&form);
    control->SetBounds(0, 0, Width, Height);
    control->SetColor(clBlack);
    // The wrapper sets pen and brush to kInk before each drawing, so a test only has to set what
    // differs, such as a separate fill colour.
    control->Draw = [&](TCanvas& Canvas) {
        Canvas.Pen()->SetColor(kInk);
        Canvas.Brush()->SetColor(kInk);
        Draw(Canvas);
    };
    // Draw is assigned before the control gets its parent and the form is shown, so any paint that
    // showing the form triggers finds Draw in place.
    control->SetParent(&form);
    form.Show();
    return test::GrabWindow(*control);
}

// Summary of what Examine found: where the ink lies, and which colours appear anywhere in the
// image.
struct TInked {
    // The starting values lie outside any image these tests render, which is at most 60 wide. The
    // first non-black pixel replaces them. If nothing was drawn they stay as they are, with Right
    // below Left.
    int Left = 1000, Top = 1000, Right = -1, Bottom = -1;  // bounding box of the ink, inclusive
    // Holds every pixel colour, black included. A set of exactly {clBlack, kInk} therefore shows
    // that no edge pixel was blended.
    std::set<TColor> Colours;
};

// Visits each pixel once, row by row. It grows the box with every non-black pixel and adds every
// colour to the set.
TInked Examine(const test::TWindowImage& Image) {
    TInked out;
    for (int y = 0; y < Image.Height; ++y)
        for (int x = 0; x < Image.Width; ++x) {
            out.Colours.insert(Image.Pixel(x, y));
            if (Image.Pixel(x, y) != clBlack) {
                out.Left = std::min(out.Left, x);
                out.Top = std::min(out.Top, y);
                out.Right = std::max(out.Right, x);
                out.Bottom = std::max(out.Bottom, y);
            }
        }
    return out;
}

// FillRect leaves out the right column and the bottom row. For {2, 3, 7, 9} it inks x 2..6 and y
// 3..8, a full block of 5 by 6 pixels.
TEST(Canvas, FillRectCoversLeftToRightMinusOne) {
    const auto image = Render([](TCanvas& c) { c.FillRect({2, 3, 7, 9}); });
    const TInked ink = Examine(image);
    EXPECT_EQ(ink.Left, 2);
    EXPECT_EQ(ink.Top, 3);
    EXPECT_EQ(ink.Right, 6);
    EXPECT_EQ(ink.Bottom, 8);
    for (int y = 3; y <= 8; ++y)
        for (int x = 2; x <= 6; ++x)
            EXPECT_EQ(image.Pixel(x, y), kInk);
}

// For each rectangle the ink stops one pixel short of Right and Bottom. For example, {4, 5, 8, 9}
// inks x 4..7 and y 5..8.
TEST(Canvas, EllipseExcludesTheRightAndBottomEdges) {
    struct Case {
        TRect Rect;
    } cases[] = {{{4, 5, 8, 9}}, {{2, 2, 12, 12}}, {{1, 3, 21, 10}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "(" << c.Rect.Left << ", " << c.Rect.Top << ") to (" << c.Rect.Right << ", "
                                        << c.Rect.Bottom << ")");
        const auto image = Render([&](TCanvas& canvas) { canvas.Ellipse(c.Rect); });
        const TInked ink = Examine(image);
        EXPECT_EQ(ink.Left, c.Rect.Left);
        EXPECT_EQ(ink.Top, c.Rect.Top);
        EXPECT_EQ(ink.Right, c.Rect.Right - 1);
        EXPECT_EQ(ink.Bottom, c.Rect.Bottom - 1);
        // The centre of {4, 5, 8, 9} is ((4+8)/2, (5+9)/2) = (6, 7). An inked centre shows that
        // the ellipse is filled and not only outlined.
        EXPECT_EQ(image.Pixel((c.Rect.Left + c.Rect.Right) / 2, (c.Rect.Top + c.Rect.Bottom) / 2), kInk);
        // Exactly two colours means no antialiased pixels anywhere.
        EXPECT_EQ(ink.Colours, (std::set<TColor>{clBlack, kInk}));
    }
}

TEST(Canvas, PolygonIsFilledAndOutlinedWithoutAntialiasing) {
    // The top edge runs at y 0 from x 1 to 23 and the bottom edge at y 4 from x 19 to 5. Unlike
    // FillRect and Ellipse, the ink box includes the largest vertex coordinates: Right is 23 and
    // Bottom is 4.
    const TPoint trapezoid[] = {{1, 0}, {23, 0}, {19, 4}, {5, 4}};
    const auto image = Render([&](TCanvas& c) { c.Polygon(trapezoid); });
    const TInked ink = Examine(image);
    EXPECT_EQ(ink.Colours, (std::set<TColor>{clBlack, kInk}));
    EXPECT_EQ(ink.Left, 1);
    EXPECT_EQ(ink.Top, 0);
    EXPECT_EQ(ink.Right, 23);
    EXPECT_EQ(ink.Bottom, 4);
    for (const TPoint& p : trapezoid)
        EXPECT_EQ(image.Pixel(p.X, p.Y), kInk) << p.X << "," << p.Y;
    // (12, 2) lies inside the trapezoid. (4, 4) and (20, 4) lie just beyond the bottom edge, which
    // runs from x 5 to 19, so they stay black.
    EXPECT_EQ(image.Pixel(12, 2), kInk);
    EXPECT_EQ(image.Pixel(4, 4), clBlack);
    EXPECT_EQ(image.Pixel(20, 4), clBlack);
}

// The recorder is never handed the canvas, yet it is expected to see the calls made while it
// exists. Each recorded call keeps the pen and brush colours that were current when the call was
// made.
TEST(Canvas, RecorderSeesCallsWithTheirColours) {
    TCanvas canvas;  // no window: draws nothing, but the call is still reported
    test::TDrawRecorder recorder;
    canvas.Pen()->SetColor(0x010203);
    canvas.Brush()->SetColor(0x040506);
    const TPoint points[] = {{1, 2}, {3, 4}, {5, 6}};
    canvas.Polygon(points);
    canvas.Ellipse(1, 2, 3, 4);
    // Exactly two calls, in the order they were made.
    ASSERT_EQ(recorder.Calls().size(), 2u);
    EXPECT_EQ(recorder.Calls()[0].Kind, test::TDrawCall::TKind::Polygon);
    EXPECT_EQ(recorder.Calls()[0].Points, (std::vector<TPoint>(std::begin(points), std::end(points))));
    EXPECT_EQ(recorder.Calls()[0].PenColor, 0x010203);
    EXPECT_EQ(recorder.Calls()[0].BrushColor, 0x040506);
    EXPECT_EQ(recorder.Calls()[1].Kind, test::TDrawCall::TKind::Ellipse);
    EXPECT_EQ(recorder.Calls()[1].Rect, (TRect{1, 2, 3, 4}));
}

// The corners are 10 by 10. The pen draws the outline in kInk and the brush fills the inside with
// kFill. The ink box is x 2..27 and y 4..25, which again excludes Right 28 and Bottom 26.
TEST(Canvas, RoundRectLeavesItsCornersAndExcludesTheRightAndBottomEdges) {
    constexpr TColor kFill = 0x203040;
    const auto image = Render([](TCanvas& c) {
        c.Brush()->SetColor(kFill);
        c.RoundRect(2, 4, 28, 26, 10, 10);
    });
    const TInked ink = Examine(image);
    EXPECT_EQ(ink.Left, 2);
    EXPECT_EQ(ink.Top, 4);
    EXPECT_EQ(ink.Right, 27);
    EXPECT_EQ(ink.Bottom, 25);
    EXPECT_EQ(ink.Colours, (std::set<TColor>{clBlack, kInk, kFill}));
    // (2, 4) and (27, 25) are the outermost corner pixels, and the rounding leaves them black.
    EXPECT_EQ(image.Pixel(2, 4), clBlack);  // rounded away
    EXPECT_EQ(image.Pixel(27, 25), clBlack);
    EXPECT_EQ(image.Pixel(15, 4), kInk);  // the outline along the top edge
    EXPECT_EQ(image.Pixel(2, 15), kInk);
    EXPECT_EQ(image.Pixel(27, 15), kInk);
    EXPECT_EQ(image.Pixel(15, 25), kInk);
    EXPECT_EQ(image.Pixel(15, 15), kFill);
}

// Height is minus size × 96 / 72, rounded. So 8 gives -10.67, which rounds to -11; 10 gives -13;
// 13 gives -17.33, which rounds to -17; and 0 gives 0. Size reads back as the value that was set.
TEST(Font, SizeInPointsIsAHeightInPixelsAt96PixelsPerInch) {
    struct Case {
        int Size;
        int Height;
    } cases[] = {{8, -11}, {10, -13}, {12, -16}, {13, -17}, {20, -27}, {0, 0}};
    TFont font;
    EXPECT_EQ(font.Name(), u"DejaVu Sans");
    // The defaults are checked before the loop changes them.
    EXPECT_EQ(font.Size(), 8);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "size " << c.Size);
        font.SetSize(c.Size);
        EXPECT_EQ(font.Height(), c.Height);
        EXPECT_EQ(font.Size(), c.Size);
    }
    font.SetHeight(-14);
    // 14 × 72 / 96 = 10.5.
    EXPECT_EQ(font.Size(), 11);  // 10.5 rounds away from zero
}

// OnChange fires once for each setter that changes a value, with the font as Sender. Setting a
// property to the value it already has fires nothing, and so does an Assign that brings no change.
TEST(Font, EveryChangeFiresOnChangeOnceAndAnUnchangedValueNone) {
    TFont font;
    int changes = 0;
    font.SetOnChange([&](TObject* Sender) {
        EXPECT_EQ(Sender, &font);
        ++changes;
    });
    // These four calls repeat the defaults, so the count must stay at 0.
    font.SetSize(8);  // already 8
    font.SetName(u"DejaVu Sans");
    font.SetStyle({});
    font.SetColor(clBlack);
    EXPECT_EQ(changes, 0);
    font.SetSize(10);
    font.SetStyle({TFontStyle::fsBold});
    font.SetColor(0x123456);
    font.SetName(u"DejaVu Serif");
    EXPECT_EQ(changes, 4);

    TFont other;
    // Assign copies name, height, style and colour. Height -13 follows from size 10.
    other.Assign(&font);
    EXPECT_EQ(other.Name(), u"DejaVu Serif");
    EXPECT_EQ(other.Height(), -13);
    EXPECT_EQ(other.Style(), TFontStyles{TFontStyle::fsBold});
    EXPECT_EQ(other.Color(), 0x123456);
    font.Assign(&other);  // the same font: nothing changes
    EXPECT_EQ(changes, 4);
}

// The layer's fonts are DejaVu's, so these figures hold on every machine.
TEST(Canvas, TextExtentMeasuresTheAdvanceAndTheCellHeight) {
    // Extent holds the advance width and the cell height. The cell height depends on size only: 15
    // at size 10 and 31 at size 20. The empty string still has the full height, with width 0.
    struct Case {
        int Size;
        bool Bold;
        const char16_t* Text;
        TSize Extent;
    } cases[] = {
        {10, true, u"M", {13, 15}},      {10, true, u"Voltage", {56, 15}},  {10, true, u"Vrms", {38, 15}},
        {10, true, u"\u2126", {11, 15}}, {10, false, u"Voltage", {49, 15}}, {20, true, u"Voltage", {116, 31}},
        {10, true, u"", {0, 15}},
    };
    // Measuring works without a window.
    TCanvas canvas;  // no window needed
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << vcl::WideToUtf8(c.Text) << "\" at size " << c.Size
                                        << (c.Bold ? " bold" : ""));
        canvas.Font()->SetSize(c.Size);
        canvas.Font()->SetStyle(c.Bold ? TFontStyles{TFontStyle::fsBold} : TFontStyles{});
        EXPECT_EQ(canvas.TextExtent(c.Text), c.Extent);
    }
    // A face that is not installed is replaced by the default one.
    canvas.Font()->SetName(u"Tahoma");
    // The font is still bold at size 10 from the last case. The replacement face must therefore
    // give the same {56, 15} as the bold "Voltage" case.
    EXPECT_EQ(canvas.TextExtent(u"Voltage"), (TSize{56, 15}));
}

// With a solid brush, TextOut at (3, 5) fills the whole cell that TextExtent reports, so the ink
// box is x 3..3+cx-1 and y 5..5+cy-1, and its top-left pixel has the background colour. The glyphs
// are drawn in the font colour with no blended pixels.
TEST(Canvas, TextOutFillsTheTextsCellWithTheBrushAndInksWithTheFontColour) {
    constexpr TColor kBack = 0x402010;
    constexpr TColor kText = 0xFFFFFF;
    TSize extent;
    // Renders into a 60 by 30 control, wide enough for the text. The extent is captured during the
    // paint so that it can be used after Render returns.
    auto draw = [&](TBrushStyle Style) {
        return Render(
            [&](TCanvas& c) {
                c.Brush()->SetColor(kBack);
                c.Brush()->SetStyle(Style);
                c.Font()->SetSize(10);
                c.Font()->SetColor(kText);
                extent = c.TextExtent(u"HM");
                c.TextOut(3, 5, u"HM");
            },
            60, 30);
    };
    const auto image = draw(TBrushStyle::bsSolid);
    const TInked ink = Examine(image);
    EXPECT_EQ(ink.Left, 3);
    EXPECT_EQ(ink.Top, 5);
    EXPECT_EQ(ink.Right, 3 + extent.cx - 1);
    EXPECT_EQ(ink.Bottom, 5 + extent.cy - 1);
    EXPECT_EQ(ink.Colours, (std::set<TColor>{clBlack, kBack, kText}));  // no antialiasing
    EXPECT_EQ(image.Pixel(3, 5), kBack);

    // A clear brush leaves the background alone.
    const TInked clear = Examine(draw(TBrushStyle::bsClear));
    EXPECT_EQ(clear.Colours, (std::set<TColor>{clBlack, kText}));
    EXPECT_GE(clear.Left, 3);
    // Only glyph pixels remain, and none lies on the cell's top row.
    EXPECT_GT(clear.Top, 5);
}

// A TextOut is recorded with its cell and the font that was current. A RoundRect is recorded with
// its rectangle and corner size.
TEST(Canvas, RecorderSeesTextWithItsCellAndFontAndRoundRectWithItsCorners) {
    TCanvas canvas;
    test::TDrawRecorder recorder;
    canvas.Font()->SetSize(10);
    canvas.Font()->SetStyle({TFontStyle::fsBold});
    canvas.Font()->SetColor(0x0000FF);
    canvas.TextOut(4, 8, u"Voltage");
    canvas.RoundRect(0, 4, 194, 54, 10, 10);
    ASSERT_EQ(recorder.Calls().size(), 2u);
    const test::TDrawCall& text = recorder.Calls()[0];
    EXPECT_EQ(text.Kind, test::TDrawCall::TKind::TextOut);
    EXPECT_EQ(text.Text, u"Voltage");
    // The cell is (4, 8) to (4 + 56, 8 + 15). That matches the bold size 10 extent of "Voltage"
    // measured in the test above.
    EXPECT_EQ(text.Rect, (TRect{4, 8, 60, 23}));
    EXPECT_EQ(text.FontName, u"DejaVu Sans");
    // Size 10 is recorded as height -13.
    EXPECT_EQ(text.FontHeight, -13);
    EXPECT_EQ(text.FontStyle, TFontStyles{TFontStyle::fsBold});
    EXPECT_EQ(text.FontColor, 0x0000FF);
    const test::TDrawCall& frame = recorder.Calls()[1];
    EXPECT_EQ(frame.Kind, test::TDrawCall::TKind::RoundRect);
    EXPECT_EQ(frame.Rect, (TRect{0, 4, 194, 54}));
    EXPECT_EQ(frame.Corner, (TSize{10, 10}));
}

// ColorToRGB turns the system colour clWindow into white and passes a plain RGB value through
// unchanged.
TEST(Colour, SystemWindowColourIsWhite) {
    EXPECT_EQ(ColorToRGB(clWindow), clWhite);
    EXPECT_EQ(ColorToRGB(0x00D0D0), 0x00D0D0);
}

}  // namespace
