// Colours, pens, brushes and the canvas that controls draw on.
#pragma once

#include "vcl/Classes.h"
#include "vcl/SysUtils.h"
#include "vcl/Types.h"

#include <cstdint>
#include <memory>
#include <set>
#include <span>

namespace vcl {

// $00BBGGRR for a plain colour; a high byte of $FF marks a system colour whose low byte is its number.
using TColor = std::int32_t;

constexpr TColor clBlack = 0x000000;
constexpr TColor clMaroon = 0x000080;
constexpr TColor clGreen = 0x008000;
constexpr TColor clOlive = 0x008080;
constexpr TColor clNavy = 0x800000;
constexpr TColor clPurple = 0x800080;
constexpr TColor clTeal = 0x808000;
constexpr TColor clGray = 0x808080;
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clLime = 0x00FF00;
constexpr TColor clYellow = 0x00FFFF;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clFuchsia = 0xFF00FF;
constexpr TColor clAqua = 0xFFFF00;
constexpr TColor clWhite = 0xFFFFFF;

// System colours: the window system's colour of that number in its standard scheme.
constexpr TColor SystemColor(int Index) { return static_cast<TColor>(0xFF000000u | static_cast<unsigned>(Index)); }
constexpr TColor clScrollBar = SystemColor(0);
constexpr TColor clBackground = SystemColor(1);
constexpr TColor clActiveCaption = SystemColor(2);
constexpr TColor clInactiveCaption = SystemColor(3);
constexpr TColor clMenu = SystemColor(4);
constexpr TColor clWindow = SystemColor(5);
constexpr TColor clWindowFrame = SystemColor(6);
constexpr TColor clMenuText = SystemColor(7);
constexpr TColor clWindowText = SystemColor(8);
constexpr TColor clCaptionText = SystemColor(9);
constexpr TColor clActiveBorder = SystemColor(10);
constexpr TColor clInactiveBorder = SystemColor(11);
constexpr TColor clAppWorkSpace = SystemColor(12);
constexpr TColor clHighlight = SystemColor(13);
constexpr TColor clHighlightText = SystemColor(14);
constexpr TColor clBtnFace = SystemColor(15);
constexpr TColor clBtnShadow = SystemColor(16);
constexpr TColor clGrayText = SystemColor(17);
constexpr TColor clBtnText = SystemColor(18);
constexpr TColor clInactiveCaptionText = SystemColor(19);
constexpr TColor clBtnHighlight = SystemColor(20);
constexpr TColor cl3DDkShadow = SystemColor(21);
constexpr TColor cl3DLight = SystemColor(22);
constexpr TColor clInfoText = SystemColor(23);
constexpr TColor clInfoBk = SystemColor(24);
constexpr TColor clHotLight = SystemColor(26);
constexpr TColor clGradientActiveCaption = SystemColor(27);
constexpr TColor clGradientInactiveCaption = SystemColor(28);
constexpr TColor clMenuHighlight = SystemColor(29);
constexpr TColor clMenuBar = SystemColor(30);

// The plain colour of C: system colours are resolved (an unknown number gives black), plain ones
// returned as they are.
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

enum class TFontStyle { fsBold, fsItalic, fsUnderline, fsStrikeOut };
using TFontStyles = std::set<TFontStyle>;

// The face that fonts start with. The layer's fonts are those of fonts-dejavu-core, so that text
// measures the same on every machine.
inline constexpr char16_t DefaultFontName[] = u"DejaVu Sans";

// A font as the class library describes it. Height is in pixels: negative for the character
// height (what a size in points gives), positive for the cell height. Size is in points at 96
// pixels per inch, so size 10 is height -13. Every change fires OnChange.
class TFont : public TPersistent {
public:
    static constexpr int PixelsPerInch = 96;

    const WideString& Name() const { return FName; }
    void SetName(const WideString& Value);
    int Height() const { return FHeight; }
    void SetHeight(int Value);
    int Size() const;
    void SetSize(int Value);
    const TFontStyles& Style() const { return FStyle; }
    void SetStyle(const TFontStyles& Value);
    TColor Color() const { return FColor; }
    void SetColor(TColor Value);

    const TNotifyEvent& OnChange() const { return FOnChange; }
    void SetOnChange(TNotifyEvent Value) { FOnChange = std::move(Value); }

    // Copies name, height, style and colour of another TFont, firing OnChange once when any differs.
    void Assign(TPersistent* Source) override;

private:
    void Changed();

    WideString FName = DefaultFontName;
    int FHeight = -11;  // 8 points
    TFontStyles FStyle;
    TColor FColor = clBlack;
    TNotifyEvent FOnChange;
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
    TFont* Font() const { return FFont.get(); }

    // The polygon through Points, filled with the brush and outlined with the pen.
    void Polygon(std::span<const TPoint> Points);
    // The ellipse inside (X1, Y1)-(X2, Y2), right and bottom edges excluded, as the window system draws it:
    // it covers at most the pixels X1 to X2 - 1 and Y1 to Y2 - 1. Filled with the brush, outlined with the pen.
    void Ellipse(int X1, int Y1, int X2, int Y2);
    void Ellipse(const TRect& Rect) { Ellipse(Rect.Left, Rect.Top, Rect.Right, Rect.Bottom); }
    // The pixels Left to Right - 1 and Top to Bottom - 1 in the brush colour; the pen is not used.
    void FillRect(const TRect& Rect);
    // The rectangle (X1, Y1)-(X2, Y2), edges excluded as for Ellipse, with corners rounded by
    // ellipses X3 wide and Y3 high; filled with the brush, outlined with the pen.
    void RoundRect(int X1, int Y1, int X2, int Y2, int X3, int Y3);
    // Text in the font's colour with its top left corner at (X, Y). While the brush is solid the
    // text's cell (TextExtent) is first filled with the brush colour.
    void TextOut(int X, int Y, const WideString& Text);
    // Width and height of Text in the font: the advance of its characters and the font's cell
    // height (ascent plus descent). Measures with or without a window.
    TSize TextExtent(const WideString& Text) const;

private:
    friend class TWinControl;
    void SetSurface(detail::TSurface* Surface) { FSurface = Surface; }

    std::unique_ptr<TPen> FPen;
    std::unique_ptr<TBrush> FBrush;
    std::unique_ptr<TFont> FFont;
    detail::TSurface* FSurface = nullptr;
};

}  // namespace vcl
