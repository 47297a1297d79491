// ComCtrls: the status bar with its panels.
#pragma once

#include "vcl/Controls.h"

#include <memory>
#include <vector>

namespace vcl {

class TStatusBar;

// One panel of a status bar: its text and width (the last panel takes the rest of the bar).
class TStatusPanel {
public:
    explicit TStatusPanel(TStatusBar* Owner) : FOwner(Owner) {}

    const WideString& Text() const { return FText; }
    void SetText(const WideString& Value);
    int Width() const { return FWidth; }
    void SetWidth(int Value);

private:
    TStatusBar* FOwner;
    WideString FText;
    int FWidth = 50;
};

class TStatusPanels {
public:
    explicit TStatusPanels(TStatusBar* Owner) : FOwner(Owner) {}

    // Appends a panel (empty, 50 wide) and returns it.
    TStatusPanel* Add();
    void Clear();
    int Count() const { return static_cast<int>(FItems.size()); }
    TStatusPanel* Items(int Index) const { return FItems.at(Index).get(); }

private:
    TStatusBar* FOwner;
    std::vector<std::unique_ptr<TStatusPanel>> FItems;
};

// The bar at the bottom of a form (alBottom, 19 high). Without panels it shows SimpleText.
class TStatusBar : public TCustomControl {
public:
    explicit TStatusBar(TComponent* AOwner);
    ~TStatusBar() override;

    TStatusPanels* Panels() const { return FPanels.get(); }
    const WideString& SimpleText() const { return FSimpleText; }
    void SetSimpleText(const WideString& Value);
    // The grip at the right end, drawn while the bar sits on a sizeable form that is not maximised.
    bool SizeGrip() const { return FSizeGrip; }
    void SetSizeGrip(bool Value);

    // The rectangle of panel Index in the bar's client area.
    TRect PanelRect(int Index) const;

protected:
    void Paint() override;

private:
    friend class TStatusPanel;
    bool GripShown() const;
    void PaintGrip();
    friend class TStatusPanels;

    std::unique_ptr<TStatusPanels> FPanels;
    WideString FSimpleText;
    bool FSizeGrip = true;
};

}  // namespace vcl
