#include "vcl/Graphics.h"

#include "vcl/QtBridge.h"
#include "vcl/TestHooks.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPolygon>

#include <cmath>
#include <cstdlib>
#include <iterator>
#include <utility>

namespace vcl {

namespace {

// The window system's standard colour scheme, by system colour number, as $00BBGGRR.
constexpr TColor RGB(int R, int G, int B) { return R | (G << 8) | (B << 16); }
constexpr TColor SystemColors[] = {
    RGB(200, 200, 200),  // scroll bar
    RGB(0, 0, 0),        // desktop
    RGB(153, 180, 209),  // active caption
    RGB(191, 205, 219),  // inactive caption
    RGB(240, 240, 240),  // menu
    RGB(255, 255, 255),  // window
    RGB(100, 100, 100),  // window frame
    RGB(0, 0, 0),        // menu text
    RGB(0, 0, 0),        // window text
    RGB(0, 0, 0),        // caption text
    RGB(180, 180, 180),  // active border
    RGB(244, 247, 252),  // inactive border
    RGB(171, 171, 171),  // application work space
    RGB(0, 120, 215),    // highlight
    RGB(255, 255, 255),  // highlight text
    RGB(240, 240, 240),  // button face
    RGB(160, 160, 160),  // button shadow
    RGB(109, 109, 109),  // grey text
    RGB(0, 0, 0),        // button text
    RGB(0, 0, 0),        // inactive caption text
    RGB(255, 255, 255),  // button highlight
    RGB(105, 105, 105),  // 3D dark shadow
    RGB(227, 227, 227),  // 3D light
    RGB(0, 0, 0),        // info text
    RGB(255, 255, 225),  // info background
    RGB(0, 0, 0),        // (unused number)
    RGB(0, 102, 204),    // hot light
    RGB(185, 209, 234),  // gradient active caption
    RGB(215, 228, 242),  // gradient inactive caption
    RGB(51, 153, 255),   // menu highlight
    RGB(240, 240, 240),  // menu bar
};

// Paints on the surface when there is one and then lets the widget show the result; a paint shows
// the surface anyway when it is done.
template <class Draw>
void DrawOn(detail::TSurface* Surface, const TPen& Pen, const TBrush& Brush, Draw&& DrawWith) {
    if (!Surface || Surface->Image.isNull())
        return;
    {
        QPainter painter(&Surface->Image);
        painter.setRenderHint(QPainter::Antialiasing, false);
        if (Pen.Style() == TPenStyle::psClear)
            painter.setPen(Qt::NoPen);
        else
            painter.setPen(QPen(detail::ToQColor(Pen.Color()), 1));
        if (Brush.Style() == TBrushStyle::bsClear)
            painter.setBrush(Qt::NoBrush);
        else
            painter.setBrush(detail::ToQColor(Brush.Color()));
        std::forward<Draw>(DrawWith)(painter);
    }
    if (!Surface->Painting && Surface->Widget)
        Surface->Widget->update();
}

void Record(const TCanvas* Canvas, test::TDrawCall::TKind Kind, std::span<const TPoint> Points, const TRect& Rect,
            TSize Corner = {}, const WideString& Text = {}) {
    test::TDrawRecorder* recorder = test::TDrawRecorder::Current();
    if (!recorder)
        return;
    test::TDrawCall call;
    call.Kind = Kind;
    call.Canvas = Canvas;
    call.Points.assign(Points.begin(), Points.end());
    call.Rect = Rect;
    call.Corner = Corner;
    call.Text = Text;
    call.PenColor = Canvas->Pen()->Color();
    call.BrushColor = Canvas->Brush()->Color();
    call.BrushStyle = Canvas->Brush()->Style();
    const TFont& font = *Canvas->Font();
    call.FontName = font.Name();
    call.FontHeight = font.Height();
    call.FontStyle = font.Style();
    call.FontColor = font.Color();
    recorder->Record(std::move(call));
}

// A * B / C rounded half away from zero, as the window system scales font sizes.
int MulDiv(int A, int B, int C) {
    const long long product = static_cast<long long>(A) * B;
    const long long half = C / 2;
    return static_cast<int>(product >= 0 ? (product + half) / C : (product - half) / C);
}

// The forms' designed face is not installed here; it maps to the face the layer's fonts start with,
// so that its metrics are the same on every machine.
QString FaceName(const WideString& Name) {
    if (Name == u"Tahoma")
        return detail::ToQString(DefaultFontName);
    return detail::ToQString(Name);
}

QFont FaceFont(const TFont& Font) {
    QFont font(FaceName(Font.Name()));
    font.setBold(Font.Style().contains(TFontStyle::fsBold));
    font.setItalic(Font.Style().contains(TFontStyle::fsItalic));
    font.setUnderline(Font.Style().contains(TFontStyle::fsUnderline));
    font.setStrikeOut(Font.Style().contains(TFontStyle::fsStrikeOut));
    font.setStyleStrategy(QFont::NoAntialias);
    // Hinting would make the metrics depend on the machine's font configuration.
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

}  // namespace

TColor ColorToRGB(TColor C) {
    const auto value = static_cast<std::uint32_t>(C);
    if ((value & 0xFF000000u) == 0xFF000000u) {
        const std::uint32_t index = value & 0x00FFFFFFu;
        if (index < std::size(SystemColors))
            return SystemColors[index];
        return clBlack;
    }
    return static_cast<TColor>(value & 0x00FFFFFFu);
}

// ---- TFont ---------------------------------------------------------------------------------------

void TFont::SetName(const WideString& Value) {
    if (Value == FName)
        return;
    FName = Value;
    Changed();
}

void TFont::SetHeight(int Value) {
    if (Value == FHeight)
        return;
    FHeight = Value;
    Changed();
}

int TFont::Size() const { return -MulDiv(FHeight, 72, PixelsPerInch); }

void TFont::SetSize(int Value) { SetHeight(-MulDiv(Value, PixelsPerInch, 72)); }

void TFont::SetStyle(const TFontStyles& Value) {
    if (Value == FStyle)
        return;
    FStyle = Value;
    Changed();
}

void TFont::SetColor(TColor Value) {
    if (Value == FColor)
        return;
    FColor = Value;
    Changed();
}

void TFont::Assign(TPersistent* Source) {
    auto* font = dynamic_cast<TFont*>(Source);
    if (!font) {
        TPersistent::Assign(Source);
        return;
    }
    if (font->FName == FName && font->FHeight == FHeight && font->FStyle == FStyle && font->FColor == FColor)
        return;
    FName = font->FName;
    FHeight = font->FHeight;
    FStyle = font->FStyle;
    FColor = font->FColor;
    Changed();
}

void TFont::Changed() {
    if (FOnChange)
        FOnChange(this);
}

QFont detail::ToQFont(const TFont& Font) {
    EnsureApplication();
    QFont font = FaceFont(Font);
    const int height = Font.Height();
    if (height < 0) {
        // The character height: Qt's pixel size is the em height.
        font.setPixelSize(-height);
    } else if (height > 0) {
        // The cell height: the em height that gives this face a cell of that height.
        QFont probe = font;
        probe.setPixelSize(1000);
        const int cell = QFontMetrics(probe).height();
        font.setPixelSize(std::max(1, static_cast<int>(std::lround(height * 1000.0 / std::max(cell, 1)))));
    }
    return font;
}

// ---- TCanvas -------------------------------------------------------------------------------------

TCanvas::TCanvas()
    : FPen(std::make_unique<TPen>()), FBrush(std::make_unique<TBrush>()), FFont(std::make_unique<TFont>()) {}

TCanvas::~TCanvas() = default;

void TCanvas::Polygon(std::span<const TPoint> Points) {
    Record(this, test::TDrawCall::TKind::Polygon, Points, {});
    if (Points.empty())
        return;
    DrawOn(FSurface, *FPen, *FBrush, [&](QPainter& painter) {
        QPolygon polygon;
        polygon.reserve(static_cast<qsizetype>(Points.size()));
        for (const TPoint& p : Points)
            polygon.append(detail::ToQPoint(p));
        // The window system's default filling: alternate.
        painter.drawPolygon(polygon, Qt::OddEvenFill);
    });
}

void TCanvas::Ellipse(int X1, int Y1, int X2, int Y2) {
    Record(this, test::TDrawCall::TKind::Ellipse, {}, {X1, Y1, X2, Y2});
    if (X1 > X2)
        std::swap(X1, X2);
    if (Y1 > Y2)
        std::swap(Y1, Y2);
    if (X2 - X1 < 1 || Y2 - Y1 < 1)
        return;
    DrawOn(FSurface, *FPen, *FBrush, [&](QPainter& painter) {
        // An outlined integer rectangle covers one pixel more than its size to the right and below.
        if (FPen->Style() == TPenStyle::psClear)
            painter.drawEllipse(QRect(X1, Y1, X2 - X1, Y2 - Y1));
        else
            painter.drawEllipse(QRect(X1, Y1, X2 - X1 - 1, Y2 - Y1 - 1));
    });
}

void TCanvas::FillRect(const TRect& Rect) {
    Record(this, test::TDrawCall::TKind::FillRect, {}, Rect);
    if (Rect.Right <= Rect.Left || Rect.Bottom <= Rect.Top || FBrush->Style() == TBrushStyle::bsClear)
        return;
    DrawOn(FSurface, *FPen, *FBrush, [&](QPainter& painter) {
        painter.fillRect(QRect(Rect.Left, Rect.Top, Rect.Width(), Rect.Height()), detail::ToQColor(FBrush->Color()));
    });
}

void TCanvas::RoundRect(int X1, int Y1, int X2, int Y2, int X3, int Y3) {
    Record(this, test::TDrawCall::TKind::RoundRect, {}, {X1, Y1, X2, Y2}, {X3, Y3});
    if (X1 > X2)
        std::swap(X1, X2);
    if (Y1 > Y2)
        std::swap(Y1, Y2);
    if (X2 - X1 < 1 || Y2 - Y1 < 1)
        return;
    DrawOn(FSurface, *FPen, *FBrush, [&](QPainter& painter) {
        // The corner radii are half the corner ellipse; an outline covers one pixel more, as for Ellipse.
        const qreal rx = std::abs(X3) / 2.0;
        const qreal ry = std::abs(Y3) / 2.0;
        if (FPen->Style() == TPenStyle::psClear)
            painter.drawRoundedRect(QRect(X1, Y1, X2 - X1, Y2 - Y1), rx, ry, Qt::AbsoluteSize);
        else
            painter.drawRoundedRect(QRect(X1, Y1, X2 - X1 - 1, Y2 - Y1 - 1), rx, ry, Qt::AbsoluteSize);
    });
}

void TCanvas::TextOut(int X, int Y, const WideString& Text) {
    const TSize extent = TextExtent(Text);
    Record(this, test::TDrawCall::TKind::TextOut, {}, {X, Y, X + extent.cx, Y + extent.cy}, {}, Text);
    DrawOn(FSurface, *FPen, *FBrush, [&](QPainter& painter) {
        const QFont font = detail::ToQFont(*FFont);
        if (FBrush->Style() == TBrushStyle::bsSolid)
            painter.fillRect(QRect(X, Y, extent.cx, extent.cy), detail::ToQColor(FBrush->Color()));
        painter.setFont(font);
        painter.setPen(detail::ToQColor(FFont->Color()));
        painter.drawText(QPoint(X, Y + QFontMetrics(font).ascent()), detail::ToQString(Text));
    });
}

TSize TCanvas::TextExtent(const WideString& Text) const {
    const QFontMetrics metrics(detail::ToQFont(*FFont));
    return TSize{metrics.horizontalAdvance(detail::ToQString(Text)), metrics.height()};
}

}  // namespace vcl
