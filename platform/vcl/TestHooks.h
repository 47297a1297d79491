// Hooks for tests: what the canvases were asked to draw, and the pixels a window shows.
#pragma once

#include "vcl/Graphics.h"
#include "vcl/SysUtils.h"
#include "vcl/Types.h"

#include <vector>

namespace vcl {
class TWinControl;
}

namespace vcl::test {

struct TDrawCall {
    enum class TKind { Polygon, Ellipse, FillRect, RoundRect, TextOut };
    TKind Kind = TKind::Polygon;
    const TCanvas* Canvas = nullptr;
    std::vector<TPoint> Points;  // Polygon: the points as passed
    TRect Rect;                  // Ellipse, FillRect, RoundRect: as passed; TextOut: the text's cell
    TSize Corner;                // RoundRect: the corner ellipse's width and height
    WideString Text;             // TextOut
    TColor PenColor = clBlack;
    TColor BrushColor = clBlack;
    TBrushStyle BrushStyle = TBrushStyle::bsSolid;
    // The canvas font at the call.
    WideString FontName;
    int FontHeight = 0;
    TFontStyles FontStyle;
    TColor FontColor = clBlack;
};

// While one exists, every drawing call on every canvas is appended to Calls(), whether or not the
// canvas's control has a window. At most one at a time.
class TDrawRecorder {
public:
    TDrawRecorder();
    ~TDrawRecorder();
    TDrawRecorder(const TDrawRecorder&) = delete;
    TDrawRecorder& operator=(const TDrawRecorder&) = delete;

    const std::vector<TDrawCall>& Calls() const { return FCalls; }
    // The calls made on one canvas, in order.
    std::vector<TDrawCall> CallsOn(const TCanvas* Canvas) const;
    void Clear() { FCalls.clear(); }

    void Record(TDrawCall Call) { FCalls.push_back(std::move(Call)); }
    static TDrawRecorder* Current();

private:
    std::vector<TDrawCall> FCalls;
};

// The picture of a window as the window system shows it, plain colours row by row.
struct TWindowImage {
    int Width = 0;
    int Height = 0;
    std::vector<TColor> Pixels;
    TColor Pixel(int X, int Y) const { return Pixels.at(static_cast<std::size_t>(Y) * Width + X); }
};

// Lets the window system paint Control's window (and the windows inside it) and returns what it shows.
// Empty when the control has no window.
TWindowImage GrabWindow(TWinControl& Control);

// Delivers the window system's pending events (paints, resizes) on the calling thread.
void ProcessEvents();

// --- Mouse ----------------------------------------------------------------------------------

// A user's left click in the middle of the control's window: the button pressed and released
// there. Does nothing when the control has no window.
void ClickWindow(TWinControl& Control);

}  // namespace vcl::test
