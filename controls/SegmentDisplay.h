// Seven-segment display controls: a row of cells showing an 8-bit text, and the displays that show
// a floating-point value on it.
#pragma once

#include "vcl/Controls.h"
#include "vcl/SysUtils.h"

#include <array>
#include <cstdint>
#include <vector>

namespace controls {

using TPointArray = std::vector<vcl::TPoint>;
// One polygon per segment, a to g: top, upper right, lower right, bottom, lower left, upper left, middle.
using TSegmentPolygons = std::array<TPointArray, 7>;

enum class TCharStyle { csAll, csNumbersOnly };  // only csNumbersOnly groups cells

// The lit segments of every character byte: bit n lights segment n; 0 is a blank cell.
extern const std::array<std::uint8_t, 256> SegmentPatterns;

// Fills the 7 polygons of a cell W wide and H high with its top left corner at (0, 0). T is the gap
// between segments (below 1: computed from H), R the thickness ratio.
void BuildSegmentPolygons(TSegmentPolygons& Polygons, int W, int H, int T, double R);

// A row of DigitCount seven-segment cells, right-aligned, one per character of Text; lit segments in
// OnColor (HalfColor while disabled), unlit ones in OffColor, and a dot before the DecimalCount
// rightmost cells. A new Text redraws only the segments that change, straight on the canvas.
class TSegmentDisplay : public vcl::TCustomControl {
public:
    explicit TSegmentDisplay(vcl::TComponent* AOwner);

    int DigitCount() const { return FDigitCount; }
    virtual void SetDigitCount(int Value);
    int Space() const { return FSpace; }
    virtual void SetSpace(int Value);
    int GroupSpace() const { return FGroupSpace; }
    virtual void SetGroupSpace(int Value);
    int DecimalCount() const { return FDecimalCount; }
    virtual void SetDecimalCount(int Value);
    vcl::TColor OnColor() const { return FOnColor; }
    void SetOnColor(vcl::TColor Value);
    vcl::TColor OffColor() const { return FOffColor; }
    void SetOffColor(vcl::TColor Value);
    vcl::TColor HalfColor() const { return FHalfColor; }
    void SetHalfColor(vcl::TColor Value);
    const vcl::AnsiString& Text() const { return FText; }
    void SetText(const vcl::AnsiString& Value);
    TCharStyle Style() const { return FStyle; }
    // Stored only: the layout follows at the next CalculateSizes and paint.
    void SetStyle(TCharStyle Value) { FStyle = Value; }
    const vcl::TNotifyEvent& OnDigitCountChanged() const { return FOnDigitCountChanged; }
    void SetOnDigitCountChanged(vcl::TNotifyEvent Value) { FOnDigitCountChanged = std::move(Value); }

    // The cell width and the segment polygons from the control's size and layout; no repaint.
    void CalculateSizes();
    double DigitWidth() const { return FDigitWidth; }
    const TSegmentPolygons& SegmentPolygons() const { return FSegment7Points; }
    // The left edge of cell I, counted from the right.
    int CellLeft(int I) const;

protected:
    void Paint() override;
    void Resize() override;
    void CMEnabledChanged(vcl::TMessage& Message) override;

    // Writes Cells, which hold no decimal separator, to Text: fits them to the cells and draws the
    // segments that change.
    void SetCells(const vcl::AnsiString& Cells);
    void DrawSegments(std::uint8_t New, std::uint8_t Old, vcl::TCanvas* Canvas, int X, int Y, vcl::TColor Lit,
                      vcl::TColor Unlit, const TSegmentPolygons& Polygons);
    void DrawDecimalPoint(int N, vcl::TColor Colour);

private:
    bool Grouping() const { return FStyle == TCharStyle::csNumbersOnly && FGroupSpace > 0; }
    int EffectiveGroupSpace() const { return Grouping() ? FGroupSpace : 0; }
    vcl::TColor LitColor() const { return Enabled() ? FOnColor : FHalfColor; }

    TSegmentPolygons FSegment7Points;
    int FDigitCount = 1;
    double FDigitWidth = 0.0;
    int FSpace = 10;
    int FGroupSpace = 0;
    int FDecimalCount = 0;
    vcl::AnsiString FText = "0";
    TCharStyle FStyle = TCharStyle::csNumbersOnly;
    vcl::TColor FOnColor = 0x00D0D0;
    vcl::TColor FOffColor = 0x002020;
    vcl::TColor FHalfColor = 0x002020;
    vcl::TNotifyEvent FOnDigitCountChanged;
};

// A segment display that shows Value as fixed-point text with DecimalCount decimals (dashes for NaN),
// shifted by ValuePower decimal places.
class TValueSegmentDisplay : public TSegmentDisplay {
public:
    using TSegmentDisplay::TSegmentDisplay;

    double Value() const { return FValue; }
    void SetValue(double Value);
    std::int8_t ValuePower() const { return FValuePower; }
    void SetValuePower(std::int8_t Value);
    // Both re-format the value, also when the count is refused or unchanged.
    void SetDigitCount(int Value) override;
    void SetDecimalCount(int Value) override;

    // While updates are open, changes only mark the text as outdated; the last End formats once.
    void BeginUpdateValueText();
    void EndUpdateValueText();

private:
    void UpdateValueText();

    double FValue = 0.0;
    std::int8_t FValuePower = 0;
    int FUpdateCountValueText = 0;
    bool FUpdateNeededValueText = false;
};

// The seven-segment child of the meter display.
class TMeterSegmentDisplay : public TValueSegmentDisplay {
public:
    using TValueSegmentDisplay::TValueSegmentDisplay;
};

}  // namespace controls
