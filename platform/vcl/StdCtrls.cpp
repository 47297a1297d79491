#include "vcl/StdCtrls.h"

#include "vcl/QtBridge.h"

#include <QCursor>

namespace vcl {

// ---- TLabel --------------------------------------------------------------------------------------

TLabel::TLabel(TComponent* AOwner) : TCustomControl(AOwner) {
    SetBounds(0, 0, 65, 17);
    AdjustBounds();
}

void TLabel::SetCaption(const WideString& Value) {
    if (Value == FCaption)
        return;
    FCaption = Value;
    AdjustBounds();
    Invalidate();
}

void TLabel::SetAutoSize(bool Value) {
    if (Value == FAutoSize)
        return;
    FAutoSize = Value;
    AdjustBounds();
}

void TLabel::SetCursor(TCursor Value) {
    if (Value == FCursor)
        return;
    FCursor = Value;
    ApplyCursor();
}

void TLabel::FontChanged() {
    TCustomControl::FontChanged();
    AdjustBounds();
}

void TLabel::CreateWnd() {
    TCustomControl::CreateWnd();
    ApplyCursor();
}

void TLabel::ApplyCursor() {
    QWidget* widget = detail::WidgetOf(*this);
    if (!widget)
        return;
    if (FCursor == crHandPoint)
        widget->setCursor(Qt::PointingHandCursor);
    else
        widget->unsetCursor();
}

void TLabel::AdjustBounds() {
    if (!FAutoSize)
        return;
    Canvas()->Font()->Assign(Font());
    const TSize extent = Canvas()->TextExtent(FCaption);
    SetBounds(Left(), Top(), extent.cx, extent.cy);
}

void TLabel::WMEraseBkgnd(TMessage& Message) { Message.Result = 1; }

void TLabel::Paint() {
    TCanvas& canvas = *Canvas();
    canvas.Brush()->SetColor(Parent() ? Parent()->Color() : Color());
    canvas.Brush()->SetStyle(TBrushStyle::bsSolid);
    canvas.FillRect(ClientRect());
    canvas.Font()->Assign(Font());
    canvas.Brush()->SetStyle(TBrushStyle::bsClear);
    canvas.TextOut(0, 0, FCaption);
}

// ---- TButton -------------------------------------------------------------------------------------

namespace {
// The window system's standard scheme for push buttons.
constexpr TColor kButtonFace = 0xF0F0F0;
constexpr TColor kButtonHighlight = 0xFFFFFF;
constexpr TColor kButtonLight = 0xE3E3E3;
constexpr TColor kButtonShadow = 0xA0A0A0;
constexpr TColor kButtonDarkShadow = 0x696969;
}  // namespace

TButton::TButton(TComponent* AOwner) : TCustomControl(AOwner) {
    SetBounds(0, 0, 75, 25);
    SetColor(kButtonFace);
}

void TButton::SetCaption(const WideString& Value) {
    if (Value == FCaption)
        return;
    FCaption = Value;
    Invalidate();
}

void TButton::Click() { TCustomControl::Click(); }

void TButton::Paint() {
    TCanvas& canvas = *Canvas();
    const int w = Width();
    const int h = Height();
    auto fill = [&](TColor color, const TRect& rect) {
        canvas.Brush()->SetColor(color);
        canvas.Brush()->SetStyle(TBrushStyle::bsSolid);
        canvas.FillRect(rect);
    };
    fill(Color(), ClientRect());
    // The raised edge: light above and to the left, shadow below and to the right, two lines each.
    fill(kButtonHighlight, {0, 0, w - 1, 1});
    fill(kButtonHighlight, {0, 0, 1, h - 1});
    fill(kButtonDarkShadow, {0, h - 1, w, h});
    fill(kButtonDarkShadow, {w - 1, 0, w, h});
    fill(kButtonLight, {1, 1, w - 2, 2});
    fill(kButtonLight, {1, 1, 2, h - 2});
    fill(kButtonShadow, {1, h - 2, w - 1, h - 1});
    fill(kButtonShadow, {w - 2, 1, w - 1, h - 1});

    canvas.Font()->Assign(Font());
    const TSize extent = canvas.TextExtent(FCaption);
    canvas.Brush()->SetStyle(TBrushStyle::bsClear);
    canvas.TextOut((w - extent.cx) / 2, (h - extent.cy) / 2, FCaption);
}

}  // namespace vcl
