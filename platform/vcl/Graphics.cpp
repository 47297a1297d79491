#include "vcl/Graphics.h"

#include "vcl/QtBridge.h"
#include "vcl/TestHooks.h"

#include <QPainter>
#include <QPolygon>

#include <utility>

namespace vcl {

namespace {

constexpr int COLOR_WINDOW = 5;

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

void Record(const TCanvas* Canvas, test::TDrawCall::TKind Kind, std::span<const TPoint> Points,
            const TRect& Rect) {
    test::TDrawRecorder* recorder = test::TDrawRecorder::Current();
    if (!recorder)
        return;
    test::TDrawCall call;
    call.Kind = Kind;
    call.Canvas = Canvas;
    call.Points.assign(Points.begin(), Points.end());
    call.Rect = Rect;
    call.PenColor = Canvas->Pen()->Color();
    call.BrushColor = Canvas->Brush()->Color();
    call.BrushStyle = Canvas->Brush()->Style();
    recorder->Record(std::move(call));
}

}  // namespace

TColor ColorToRGB(TColor C) {
    const auto value = static_cast<std::uint32_t>(C);
    if ((value & 0xFF000000u) == 0xFF000000u) {
        // The one system colour the program uses, in the window system's standard scheme.
        if ((value & 0xFF) == COLOR_WINDOW)
            return clWhite;
        return clBlack;
    }
    return static_cast<TColor>(value & 0x00FFFFFFu);
}

TCanvas::TCanvas() : FPen(std::make_unique<TPen>()), FBrush(std::make_unique<TBrush>()) {}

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
        painter.fillRect(QRect(Rect.Left, Rect.Top, Rect.Width(), Rect.Height()),
                         detail::ToQColor(FBrush->Color()));
    });
}

}  // namespace vcl
