/*
 * Paints TPanel. Paint frames the client rectangle with the outer bevel, then the inner one inside
 * it, fills what is left with the panel colour and centres the caption on top. Frame3D does the
 * framing one pixel ring per step and shrinks the caller's rectangle, so each later bevel and the
 * fill start where the last frame ended. Each setter stores its value and invalidates only when
 * the value changes.
 */
#include "vcl/ExtCtrls.h"

namespace vcl {

// The brush's colour and style are saved and restored, so the caller's brush is unchanged
// afterwards.
void Frame3D(TCanvas* Canvas, TRect& Rect, TColor TopColor, TColor BottomColor, int Width) {
    TBrush& brush = *Canvas->Brush();
    const TColor oldColor = brush.Color();
    const TBrushStyle oldStyle = brush.Style();
    brush.SetStyle(TBrushStyle::bsSolid);
    // Stops after Width rings or once the rectangle has no area: a 2×2 rectangle with Width 3
    // takes one ring and is left at zero size.
    for (; Width > 0 && Rect.Width() > 0 && Rect.Height() > 0; --Width) {
        const TRect r = Rect;
        // Left and top in the top colour; right and bottom (with both far corners) in the bottom colour.
        brush.SetColor(TopColor);
        Canvas->FillRect({r.Left, r.Top, r.Left + 1, r.Bottom});
        Canvas->FillRect({r.Left, r.Top, r.Right - 1, r.Top + 1});
        brush.SetColor(BottomColor);
        Canvas->FillRect({r.Right - 1, r.Top, r.Right, r.Bottom});
        Canvas->FillRect({r.Left, r.Bottom - 1, r.Right, r.Bottom});
        Rect = TRect{r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom - 1};
    }
    brush.SetColor(oldColor);
    brush.SetStyle(oldStyle);
}

namespace {

// A raised bevel is light above and left, shadowed below and right; a lowered one the other way.
void BevelColors(TBevelCut Bevel, TColor& Top, TColor& Bottom) {
    Top = Bevel == TBevelCut::bvLowered ? clBtnShadow : clBtnHighlight;
    Bottom = Bevel == TBevelCut::bvLowered ? clBtnHighlight : clBtnShadow;
}

}  // namespace

// Button-face colour and 185×41 bounds; the fields give a raised outer bevel of width 1 and no
// inner bevel.
TPanel::TPanel(TComponent* AOwner) : TCustomControl(AOwner) {
    SetColor(clBtnFace);
    SetBounds(0, 0, 185, 41);
}

void TPanel::SetBevelInner(TBevelCut Value) {
    if (Value == FBevelInner)
        return;
    FBevelInner = Value;
    Invalidate();
}

void TPanel::SetBevelOuter(TBevelCut Value) {
    if (Value == FBevelOuter)
        return;
    FBevelOuter = Value;
    Invalidate();
}

void TPanel::SetBevelWidth(int Value) {
    if (Value == FBevelWidth)
        return;
    FBevelWidth = Value;
    Invalidate();
}

void TPanel::SetCaption(const WideString& Value) {
    if (Value == FCaption)
        return;
    FCaption = Value;
    Invalidate();
}

void TPanel::CreateWnd() {
    TCustomControl::CreateWnd();
    Resize();
}

void TPanel::Paint() {
    TCanvas& canvas = *Canvas();
    TRect rect = ClientRect();
    TColor top = clBtnHighlight;
    TColor bottom = clBtnShadow;
    if (FBevelOuter != TBevelCut::bvNone) {
        BevelColors(FBevelOuter, top, bottom);
        // BevelColors gives a space bevel the raised colours; both are then replaced by the panel
        // colour, so the bevel takes room but shows no edge.
        if (FBevelOuter == TBevelCut::bvSpace)
            top = bottom = Color();
        Frame3D(&canvas, rect, top, bottom, FBevelWidth);
    }
    if (FBevelInner != TBevelCut::bvNone) {
        BevelColors(FBevelInner, top, bottom);
        if (FBevelInner == TBevelCut::bvSpace)
            top = bottom = Color();
        Frame3D(&canvas, rect, top, bottom, FBevelWidth);
    }
    // The fill covers only what the frames left, so the bevels drawn above stay visible.
    canvas.Brush()->SetStyle(TBrushStyle::bsSolid);
    canvas.Brush()->SetColor(Color());
    canvas.FillRect(rect);
    if (!FCaption.empty()) {
        canvas.Font()->Assign(Font());
        // A clear brush draws the text without a background box; the solid style is put back
        // afterwards.
        canvas.Brush()->SetStyle(TBrushStyle::bsClear);
        const TSize extent = canvas.TextExtent(FCaption);
        // Integer halves: a 100-pixel-wide area with a 41-pixel caption starts the text at Left +
        // 29.
        canvas.TextOut(rect.Left + (rect.Width() - extent.cx) / 2, rect.Top + (rect.Height() - extent.cy) / 2,
                       FCaption);
        canvas.Brush()->SetStyle(TBrushStyle::bsSolid);
    }
}

}  // namespace vcl
