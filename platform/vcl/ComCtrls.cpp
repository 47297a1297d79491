/*
 * Draws a status bar that shows either SimpleText across the whole bar or, once it has panels,
 * each panel's text in a sunken frame; SimpleText is not drawn while any panel exists. Panels are
 * owned by the collection through unique_ptr and keep a pointer back to the bar, so every text or
 * width change, Add and Clear repaints the whole bar. Paint asks PanelRect for each panel's place,
 * summing the widths again on every paint.
 */
#include "vcl/ComCtrls.h"

#include "vcl/ExtCtrls.h"
#include "vcl/Forms.h"

#include <algorithm>

namespace vcl {

namespace {
// Space between two panels, and above the panels.
constexpr int PanelGap = 2;
constexpr int TopBorder = 2;
}  // namespace

void TStatusPanel::SetText(const WideString& Value) {
    if (Value == FText)
        return;
    FText = Value;
    FOwner->Invalidate();
}

void TStatusPanel::SetWidth(int Value) {
    if (Value == FWidth)
        return;
    FWidth = Value;
    FOwner->Invalidate();
}

TStatusPanel* TStatusPanels::Add() {
    FItems.push_back(std::make_unique<TStatusPanel>(FOwner));
    FOwner->Invalidate();
    return FItems.back().get();
}

void TStatusPanels::Clear() {
    // Pointers handed out earlier by Add or Items no longer point to panels after this.
    FItems.clear();
    FOwner->Invalidate();
}

TStatusBar::TStatusBar(TComponent* AOwner) : TCustomControl(AOwner), FPanels(std::make_unique<TStatusPanels>(this)) {
    SetColor(clBtnFace);
    SetBounds(0, 0, 185, 19);
    SetAlign(TAlign::alBottom);
}

TStatusBar::~TStatusBar() = default;

void TStatusBar::SetSimpleText(const WideString& Value) {
    if (Value == FSimpleText)
        return;
    FSimpleText = Value;
    Invalidate();
}

void TStatusBar::SetSizeGrip(bool Value) {
    if (Value == FSizeGrip)
        return;
    FSizeGrip = Value;
    Invalidate();
}

bool TStatusBar::GripShown() const {
    const auto* form = dynamic_cast<const TForm*>(Parent());
    return FSizeGrip && form &&
           (form->BorderStyle() == TFormBorderStyle::bsSizeable ||
            form->BorderStyle() == TFormBorderStyle::bsSizeToolWin) &&
           form->WindowState() != TWindowState::wsMaximized;
}

// Widths 50 and 80 and a third panel on a 300 wide bar give 0–48, 50–128 and 130–298; negative
// widths count as 0, and an Index at or past Count makes Items throw std::out_of_range.
TRect TStatusBar::PanelRect(int Index) const {
    // Each panel ends where the widths so far add up to; the last one reaches the end of the bar.
    int left = 0;
    for (int i = 0; i < Index; ++i)
        left += std::max(FPanels->Items(i)->Width(), 0);
    int right = Index == FPanels->Count() - 1 ? Width() : left + std::max(FPanels->Items(Index)->Width(), 0);
    // The gap comes off the right edge; when earlier panels already pass the bar's width, the
    // panel shrinks to nothing instead of turning inside out.
    right = std::max(right - PanelGap, left);
    return TRect{left, TopBorder, right, Height()};
}

void TStatusBar::Paint() {
    TCanvas& canvas = *Canvas();
    canvas.Brush()->SetStyle(TBrushStyle::bsSolid);
    canvas.Brush()->SetColor(Color());
    canvas.FillRect(ClientRect());
    canvas.Font()->Assign(Font());
    // Text starts 2 pixels in and is centred vertically: a 17 high panel with 13 high text puts it
    // 2 below the panel's top; the clear brush keeps the text from filling a background, and the
    // solid brush is restored for the fills that follow.
    auto drawText = [&](const TRect& Inner, const WideString& Text) {
        if (Text.empty())
            return;
        const TSize extent = canvas.TextExtent(Text);
        canvas.Brush()->SetStyle(TBrushStyle::bsClear);
        canvas.TextOut(Inner.Left + 2, Inner.Top + (Inner.Height() - extent.cy) / 2, Text);
        canvas.Brush()->SetStyle(TBrushStyle::bsSolid);
    };
    if (FPanels->Count() == 0) {
        drawText(TRect{0, TopBorder, Width(), Height()}, FSimpleText);
        if (GripShown())
            PaintGrip();
        return;
    }
    // Each panel is a sunken field of its own.
    for (int i = 0; i < FPanels->Count(); ++i) {
        TRect rect = PanelRect(i);
        Frame3D(&canvas, rect, clBtnShadow, clBtnHighlight, 1);
        drawText(rect, FPanels->Items(i)->Text());
    }
    if (GripShown())
        PaintGrip();
}

void TStatusBar::PaintGrip() {
    // Diagonal ridges towards the bottom right corner: one light line, then two shadowed ones, then a gap.
    TCanvas& canvas = *Canvas();
    const int size = std::min(Height() - TopBorder, 12);
    for (int d = 0; d < size; ++d) {
        // For d = 0, 4, 8 nothing is drawn, d = 1, 5, 9 are light and the others shadowed.
        const int phase = d % 4;
        if (phase == 0)
            continue;
        canvas.Brush()->SetColor(phase == 1 ? clBtnHighlight : clBtnShadow);
        // Diagonal d has d + 1 pixels, from (Width-1-d, Height-1) up to (Width-1, Height-1-d).
        for (int i = 0; i <= d; ++i) {
            const int x = Width() - 1 - (d - i);
            const int y = Height() - 1 - i;
            canvas.FillRect({x, y, x + 1, y + 1});
        }
    }
    canvas.Brush()->SetColor(Color());
}

}  // namespace vcl
