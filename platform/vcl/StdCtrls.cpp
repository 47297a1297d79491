/*
 * Implements the label and the push button on top of TCustomControl. A label with AutoSize set
 * measures its caption with its own canvas and takes that size, then paints its parent's colour
 * and the text at the top left. A button paints its face, a raised edge and its caption centred. A
 * button's Click looks for the form that holds it before running the base Click.
 */
#include "vcl/StdCtrls.h"

#include "vcl/ExtCtrls.h"
#include "vcl/Forms.h"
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
    // Until the window exists there is no widget, and ApplyCursor returns without doing anything;
    // CreateWnd applies the cursor again once the window is made.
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
    // The canvas must carry the label's font before measuring. Otherwise the extent would follow
    // whatever font the canvas held last.
    Canvas()->Font()->Assign(Font());
    const TSize extent = Canvas()->TextExtent(FCaption);
    SetBounds(Left(), Top(), extent.cx, extent.cy);
}

// Answering non-zero means no erase happens, because Paint fills the whole client rectangle
// itself.
void TLabel::WMEraseBkgnd(TMessage& Message) { Message.Result = 1; }

void TLabel::Paint() {
    TCanvas& canvas = *Canvas();
    // Filling with the parent's colour makes the label blend into what holds it; without a parent
    // it falls back to its own colour.
    canvas.Brush()->SetColor(Parent() ? Parent()->Color() : Color());
    canvas.Brush()->SetStyle(TBrushStyle::bsSolid);
    canvas.FillRect(ClientRect());
    canvas.Font()->Assign(Font());
    canvas.Brush()->SetStyle(TBrushStyle::bsClear);
    canvas.TextOut(0, 0, FCaption);
}

// ---- TButton -------------------------------------------------------------------------------------

TButton::TButton(TComponent* AOwner) : TCustomControl(AOwner) {
    SetBounds(0, 0, 75, 25);
    SetColor(clBtnFace);
}

void TButton::SetCaption(const WideString& Value) {
    if (Value == FCaption)
        return;
    FCaption = Value;
    Invalidate();
}

void TButton::Click() {
    // The form that holds the button: a modal one ends its showing with this result.
    TWinControl* parent = Parent();
    // The nearest TForm above the button counts, however deeply the button is nested.
    while (parent && !dynamic_cast<TForm*>(parent))
        parent = parent->Parent();
    // mrNone leaves the form's result alone. The result is set before the base Click runs any
    // handler.
    if (parent && FModalResult != mrNone)
        static_cast<TForm*>(parent)->SetModalResult(FModalResult);
    TCustomControl::Click();
}

void TButton::Paint() {
    TCanvas& canvas = *Canvas();
    const int w = Width();
    const int h = Height();
    canvas.Brush()->SetColor(Color());
    canvas.Brush()->SetStyle(TBrushStyle::bsSolid);
    canvas.FillRect(ClientRect());
    // The raised edge of a push button: two lines, light above and to the left, dark below and right.
    TRect edge = ClientRect();
    Frame3D(&canvas, edge, clBtnHighlight, cl3DDkShadow, 1);
    Frame3D(&canvas, edge, cl3DLight, clBtnShadow, 1);

    canvas.Font()->Assign(Font());
    canvas.Font()->SetColor(clBtnText);
    const TSize extent = canvas.TextExtent(FCaption);
    canvas.Brush()->SetStyle(TBrushStyle::bsClear);
    // Integer division centres the caption: a 75x25 button with text 35x13 draws it at (20, 6).
    canvas.TextOut((w - extent.cx) / 2, (h - extent.cy) / 2, FCaption);
}

}  // namespace vcl
