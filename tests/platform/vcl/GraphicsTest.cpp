#include "vcl/Controls.h"
#include "vcl/Forms.h"
#include "vcl/Graphics.h"
#include "vcl/TestHooks.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace {

using namespace vcl;

class TPainted : public TCustomControl {
public:
    using TCustomControl::TCustomControl;
    std::function<void(TCanvas&)> Draw;

protected:
    void Paint() override { Draw(*Canvas()); }
};

constexpr TColor kInk = 0x00D0D0;

// Paints Draw on a black 30 x 30 control and returns what its window shows.
test::TWindowImage Render(std::function<void(TCanvas&)> Draw) {
    TForm form(nullptr);
    form.SetBounds(0, 0, 30, 30);
    auto* control = new TPainted(&form);
    control->SetBounds(0, 0, 30, 30);
    control->SetColor(clBlack);
    control->Draw = [&](TCanvas& Canvas) {
        Canvas.Pen()->SetColor(kInk);
        Canvas.Brush()->SetColor(kInk);
        Draw(Canvas);
    };
    control->SetParent(&form);
    form.Show();
    return test::GrabWindow(*control);
}

struct TInked {
    int Left = 1000, Top = 1000, Right = -1, Bottom = -1;  // bounding box of the ink, inclusive
    std::set<TColor> Colours;
};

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

TEST(Canvas, EllipseExcludesTheRightAndBottomEdges) {
    struct Case {
        TRect Rect;
    } cases[] = {{{4, 5, 8, 9}}, {{2, 2, 12, 12}}, {{1, 3, 21, 10}}};
    for (const Case& c : cases) {
        const auto image = Render([&](TCanvas& canvas) { canvas.Ellipse(c.Rect); });
        const TInked ink = Examine(image);
        EXPECT_EQ(ink.Left, c.Rect.Left);
        EXPECT_EQ(ink.Top, c.Rect.Top);
        EXPECT_EQ(ink.Right, c.Rect.Right - 1);
        EXPECT_EQ(ink.Bottom, c.Rect.Bottom - 1);
        EXPECT_EQ(image.Pixel((c.Rect.Left + c.Rect.Right) / 2, (c.Rect.Top + c.Rect.Bottom) / 2), kInk);
        EXPECT_EQ(ink.Colours, (std::set<TColor>{clBlack, kInk}));
    }
}

TEST(Canvas, PolygonIsFilledAndOutlinedWithoutAntialiasing) {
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
    EXPECT_EQ(image.Pixel(12, 2), kInk);
    EXPECT_EQ(image.Pixel(4, 4), clBlack);
    EXPECT_EQ(image.Pixel(20, 4), clBlack);
}

TEST(Canvas, RecorderSeesCallsWithTheirColours) {
    TCanvas canvas;  // no window: draws nothing, but the call is still reported
    test::TDrawRecorder recorder;
    canvas.Pen()->SetColor(0x010203);
    canvas.Brush()->SetColor(0x040506);
    const TPoint points[] = {{1, 2}, {3, 4}, {5, 6}};
    canvas.Polygon(points);
    canvas.Ellipse(1, 2, 3, 4);
    ASSERT_EQ(recorder.Calls().size(), 2u);
    EXPECT_EQ(recorder.Calls()[0].Kind, test::TDrawCall::TKind::Polygon);
    EXPECT_EQ(recorder.Calls()[0].Points, (std::vector<TPoint>(std::begin(points), std::end(points))));
    EXPECT_EQ(recorder.Calls()[0].PenColor, 0x010203);
    EXPECT_EQ(recorder.Calls()[0].BrushColor, 0x040506);
    EXPECT_EQ(recorder.Calls()[1].Kind, test::TDrawCall::TKind::Ellipse);
    EXPECT_EQ(recorder.Calls()[1].Rect, (TRect{1, 2, 3, 4}));
}

TEST(Colour, SystemWindowColourIsWhite) {
    EXPECT_EQ(ColorToRGB(clWindow), clWhite);
    EXPECT_EQ(ColorToRGB(0x00D0D0), 0x00D0D0);
}

}  // namespace
