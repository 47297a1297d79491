// Standard controls: labels and push buttons.
#pragma once

#include "vcl/Controls.h"

namespace vcl {

// The mouse pointer's shape over a control.
using TCursor = int;
constexpr TCursor crDefault = 0;
constexpr TCursor crHandPoint = -21;

// A line of text in the label's font on its parent's colour. While AutoSize is set (the default)
// the label takes the size of its text whenever the text or the font changes.
class TLabel : public TCustomControl {
public:
    explicit TLabel(TComponent* AOwner);

    const WideString& Caption() const { return FCaption; }
    void SetCaption(const WideString& Value);
    bool AutoSize() const { return FAutoSize; }
    void SetAutoSize(bool Value);
    TCursor Cursor() const { return FCursor; }
    void SetCursor(TCursor Value);

protected:
    void Paint() override;
    // The whole label is painted by Paint, background included.
    void WMEraseBkgnd(TMessage& Message) override;
    void FontChanged() override;
    void CreateWnd() override;

private:
    void AdjustBounds();
    void ApplyCursor();

    WideString FCaption;
    bool FAutoSize = true;
    TCursor FCursor = crDefault;
};

// A push button with its caption in the middle. Click (also the user's) first hands ModalResult to
// the form that holds the button, then fires OnClick.
class TButton : public TCustomControl {
public:
    explicit TButton(TComponent* AOwner);

    const WideString& Caption() const { return FCaption; }
    void SetCaption(const WideString& Value);
    TModalResult ModalResult() const { return FModalResult; }
    void SetModalResult(TModalResult Value) { FModalResult = Value; }

    void Click() override;

protected:
    void Paint() override;

private:
    WideString FCaption;
    TModalResult FModalResult = mrNone;
};

}  // namespace vcl
