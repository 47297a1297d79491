// Colours, pens, brushes and the canvas that controls draw on.
#pragma once

#include "vcl/Classes.h"
#include "vcl/Types.h"

#include <cstdint>
#include <memory>
#include <span>

namespace vcl {

// $00BBGGRR for a plain colour; a high byte of $FF marks a system colour whose low byte is its number.
using TColor = std::int32_t;

constexpr TColor clBlack = 0x000000;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clWindow = static_cast<TColor>(0xFF000005u);

// The plain colour of C: system colours are resolved, plain ones returned as they are.
TColor ColorToRGB(TColor C);

enum class TPenStyle { psSolid, psClear };
enum class TBrushStyle { bsSolid, bsClear };

class TPen : public TPersistent {
public:
    TColor Color() const { return FColor; }
    void SetColor(TColor Value) { FColor = Value; }
    TPenStyle Style() const { return FStyle; }
    void SetStyle(TPenStyle Value) { FStyle = Value; }

private:
    TColor FColor = clBlack;
    TPenStyle FStyle = TPenStyle::psSolid;
};

class TBrush : public TPersistent {
public:
    TColor Color() const { return FColor; }
    void SetColor(TColor Value) { FColor = Value; }
    TBrushStyle Style() const { return FStyle; }
    void SetStyle(TBrushStyle Value) { FStyle = Value; }

private:
    TColor FColor = clWhite;
    TBrushStyle FStyle = TBrushStyle::bsSolid;
};

namespace detail {
struct TSurface;
}

// Draws into the surface of the window it belongs to, without antialiasing. A canvas whose control has
// no window draws nothing. Every call is reported to an installed vcl::test::TDrawRecorder.
class TCanvas : public TPersistent {
public:
    TCanvas();
    ~TCanvas() override;

    TPen* Pen() const { return FPen.get(); }
    TBrush* Brush() const { return FBrush.get(); }

    // The polygon through Points, filled with the brush and outlined with the pen.
    void Polygon(std::span<const TPoint> Points);
    // The ellipse inside (X1, Y1)-(X2, Y2), right and bottom edges excluded, as the window system draws it:
    // it covers at most the pixels X1 to X2 - 1 and Y1 to Y2 - 1. Filled with the brush, outlined with the pen.
    void Ellipse(int X1, int Y1, int X2, int Y2);
    void Ellipse(const TRect& Rect) { Ellipse(Rect.Left, Rect.Top, Rect.Right, Rect.Bottom); }
    // The pixels Left to Right - 1 and Top to Bottom - 1 in the brush colour; the pen is not used.
    void FillRect(const TRect& Rect);

private:
    friend class TWinControl;
    void SetSurface(detail::TSurface* Surface) { FSurface = Surface; }

    std::unique_ptr<TPen> FPen;
    std::unique_ptr<TBrush> FBrush;
    detail::TSurface* FSurface = nullptr;
};

}  // namespace vcl
