// Meter displays: a caption, a number and a unit with its SI prefix inside a rounded frame, and the
// settings object that each display owns.
#pragma once

#include "CustomComponents.h"
#include "SegmentDisplay.h"

#include "vcl/Controls.h"
#include "vcl/Graphics.h"
#include "vcl/SysUtils.h"
#include "vcl/Types.h"

namespace controls {

using vcl::TColor;
using vcl::TNotifyEvent;
using vcl::WideString;

class TCustomMeterDisplay;
class TMeterDisplaySegment;

// Background and default display colour of a meter display. A change repaints the display and
// fires OnChange; writing the stored colour does nothing.
class TCustomMeterDisplaySettings : public TAssignablePersistent {
public:
    // AOwner is the display these settings belong to (not owned); it may be null.
    explicit TCustomMeterDisplaySettings(TCustomMeterDisplay* AOwner);

    TColor BackGroundColor() const { return FBackgroundColor; }
    void SetBackGroundColor(TColor Value);
    TColor DefaultColor() const { return FDefaultColor; }
    virtual void SetDefaultColor(TColor Value);

    const TNotifyEvent& OnChange() const { return FOnChange; }
    void SetOnChange(TNotifyEvent Value) { FOnChange = std::move(Value); }

    // Published: BackGroundColor, DefaultColor.
    const vcl::TPropertyList& PublishedProperties() const override { return ClassProperties(); }
    static const vcl::TPropertyList& ClassProperties();

protected:
    void DoChange();

    TCustomMeterDisplay* FDisplay;

private:
    TColor FBackgroundColor = vcl::clBlack;
    TColor FDefaultColor = vcl::clWhite;
    TNotifyEvent FOnChange;
};

// What every meter display shares: caption and unit texts, the value bounds with their automatic
// widening, the flags that a descendant's value pipeline reads, the owned settings and the
// minimum-size event. Created top-aligned with a large Top, so that a display given a parent lines
// up below the top-aligned controls already there. Descendants hold the value and draw it.
class TCustomMeterDisplay : public vcl::TCustomControl {
public:
    explicit TCustomMeterDisplay(vcl::TComponent* AOwner);
    ~TCustomMeterDisplay() override;

    bool AutoRange() const { return FAutoRange; }
    virtual void SetAutoRange(bool Value);
    const WideString& Caption() const { return FCaption; }
    void SetCaption(const WideString& Value);
    const WideString& ValueUnit() const { return FValueUnit; }
    virtual void SetValueUnit(const WideString& Value);
    // NaN is no value.
    virtual double Value() const = 0;
    virtual void SetValue(double Value);

    // The bounds are finite numbers. Handing a NaN (or an infinity) to these accessors or to
    // SetMinMaxValue raises vcl::EInvalidOp before anything is stored. A bound set equal to the
    // other one is nudged 1e-12 away from it (lost from about 16384 upward).
    double MinValue() const { return FMinValue; }
    void SetMinValue(double Value);
    double MaxValue() const { return FMaxValue; }
    void SetMaxValue(double Value);
    // Stores new bounds and runs the value pipeline again for them (by writing NaN and then the
    // former value) unless there is no value; nothing for the current bounds.
    virtual void SetMinMaxValue(double dMin, double dMax);

    // Resolution of the value in bits; 0 is none.
    int Resolution() const { return FResolution; }
    virtual void SetResolution(int Value);
    // Always choose an SI prefix.
    bool AutoPrefix() const { return FAutoPrefix; }
    virtual void SetAutoPrefix(bool Value);

    TCustomMeterDisplaySettings* Settings() const { return FSettings; }

    // Fired by a descendant when its minimum size changed.
    const TNotifyEvent& OnMinSizeChanged() const { return FOnMinSizeChanged; }
    void SetOnMinSizeChanged(TNotifyEvent Value) { FOnMinSizeChanged = std::move(Value); }

protected:
    // Recomputes the minimum size from the texts; nothing here.
    virtual void UpdateMinSize();
    // Widens the bounds to Value (a descendant's value writer calls it first).
    void AdjustRange(double Value);

    // The minimum size depends on text measured with the window's canvas.
    void CreateWnd() override;
    void Paint() override {}
    // Only the face of the canvas font follows the parent's font.
    void CMParentFontChanged(vcl::TMessage& Message) override;
    // The display paints its whole area itself.
    void WMEraseBkgnd(vcl::TMessage& Message) override { Message.Result = 1; }

    TCustomMeterDisplaySettings* FSettings = nullptr;  // owned; made by the descendant
    TNotifyEvent FOnMinSizeChanged;

private:
    double FMinValue = 0.0;
    double FMaxValue = 0.0;
    int FResolution = 0;
    WideString FCaption;
    WideString FValueUnit;
    bool FAutoPrefix = false;
    bool FAutoRange = true;
};

// The settings of a TMeterDisplaySegment: AutoDigitCount switches the display between the fixed
// counts 6 and 3 and automatic counts, and a display that shows the default colour follows a new one.
class TMeterDisplaySegmentSettings : public TCustomMeterDisplaySettings {
public:
    explicit TMeterDisplaySegmentSettings(TCustomMeterDisplay* AOwner);

    bool AutoDigitCount() const { return FAutoDigitCount; }
    void SetAutoDigitCount(bool Value);
    void SetDefaultColor(TColor Value) override;

    // Published: BackGroundColor, DefaultColor, AutoDigitCount.
    const vcl::TPropertyList& PublishedProperties() const override { return ClassProperties(); }
    static const vcl::TPropertyList& ClassProperties();

private:
    TMeterDisplaySegment* Segment() const;

    bool FAutoDigitCount = true;
};

// The meter display of HX730: a bold caption at the top left, a seven-segment number below it and,
// right of the number, the unit with its SI prefix, all scaled with the display's size. The value
// pipeline picks the prefix, scales the value and sets the child's counts.
class TMeterDisplaySegment : public TCustomMeterDisplay {
public:
    explicit TMeterDisplaySegment(vcl::TComponent* AOwner);

    double Value() const override { return FValue; }
    // The value pipeline. An unchanged value (NaN after NaN included) does nothing. An infinite
    // value reaches the child unscaled (it shows INF), has no prefix and does not widen the bounds.
    void SetValue(double Value) override;
    void SetResolution(int Value) override;
    void SetAutoPrefix(bool Value) override;

    // The values are integers: automatic decimals are 0.
    bool ValueIsInt() const { return FValueIsInt; }
    void SetValueIsInt(bool Value);
    // Frame, caption, unit and lit segments.
    TColor DisplayColor() const { return FDisplayColor; }
    void SetDisplayColor(TColor Value);
    // -1 is automatic; the child has one cell more than DigitCount.
    int DigitCount() const { return FDigitCount; }
    void SetDigitCount(int Value);
    // -1 is automatic.
    int DecimalCount() const { return FDecimalCount; }
    void SetDecimalCount(int Value);

    TMeterDisplaySegmentSettings* Settings() const { return static_cast<TMeterDisplaySegmentSettings*>(FSettings); }
    // The seven-segment child, which the display places, sizes and colours.
    TMeterSegmentDisplay* SegmentDisplay() const { return FSegmentDisplay; }
    // The prefix text drawn in front of ValueUnit.
    const WideString& UnitFactor() const { return FUnitFactor; }

    // How much larger than its minimum size the display is: the smaller of the two ratios, in
    // single precision; 1 while there is no minimum size.
    float GetScale() const;

protected:
    void Paint() override;
    void UpdateMinSize() override;

private:
    void ReapplyValue();
    void ApplyDigitCount(int N);
    void ApplyDecimalCount(int N);
    void ApplyDefaultDecimals();
    void UpdateSegmentConstraints();
    void UpdateColors();
    void ChildDragOver(vcl::TObject* Sender, vcl::TObject* Source, int X, int Y, vcl::TDragState State, bool& Accept);
    void ChildDragDrop(vcl::TObject* Sender, vcl::TObject* Source, int X, int Y);

    TMeterSegmentDisplay* FSegmentDisplay = nullptr;
    bool FValueIsInt = false;
    int FDecimalCount = -1;
    int FDigitCount = -1;
    double FValue = 0.0;
    WideString FUnitFactor;
    vcl::TSize FUnitPos;
    // Zero until the constructor writes white through the accessor, which colours the child.
    TColor FDisplayColor = vcl::clBlack;
};

}  // namespace controls
