// ExtCtrls: panels.
#pragma once

#include "vcl/Controls.h"

namespace vcl {

enum class TBevelCut { bvNone, bvLowered, bvRaised, bvSpace };

// A container with a caption and bevels: the outer bevel on its edge, the inner one BevelWidth
// further in. Its caption is drawn centred in its font.
class TPanel : public TCustomControl {
public:
    explicit TPanel(TComponent* AOwner);

    TBevelCut BevelInner() const { return FBevelInner; }
    void SetBevelInner(TBevelCut Value);
    TBevelCut BevelOuter() const { return FBevelOuter; }
    void SetBevelOuter(TBevelCut Value);
    int BevelWidth() const { return FBevelWidth; }
    void SetBevelWidth(int Value);
    const WideString& Caption() const { return FCaption; }
    void SetCaption(const WideString& Value);

protected:
    void Paint() override;
    // The window is made with the panel's size, which OnResize hears of too.
    void CreateWnd() override;

private:
    TBevelCut FBevelInner = TBevelCut::bvNone;
    TBevelCut FBevelOuter = TBevelCut::bvRaised;
    int FBevelWidth = 1;
    WideString FCaption;
};

// Draws a 3D frame inside Rect: the top and left edges in TopColor, the bottom and right ones in
// BottomColor, Width pixels thick; Rect shrinks by the frame.
void Frame3D(TCanvas* Canvas, TRect& Rect, TColor TopColor, TColor BottomColor, int Width);

}  // namespace vcl
