/*
 * Implements the meter displays declared in the header: the shared caption, unit, bounds and
 * flags, a settings object that repaints its display, and a seven-segment display that shows a
 * scaled value with an SI prefix. A value written to TMeterDisplaySegment::SetValue first widens
 * the bounds through AdjustRange. It then either follows the resolution branch or is scaled by
 * powers of 1000, and the result sets the child's value, its cell counts and the prefix text. Most
 * setters that change how a value is shown rerun that pipeline by making the stored value look
 * new. Sizes flow upward: the child's cell count sets its constraints, those set the display's
 * minimum size, and Paint scales every position from that minimum.
 */
#include "MeterDisplays.h"

#include "Routines.h"
#include "StringConversionRoutines.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace controls {

namespace {

// Marks no value; storing it in FValue before a SetValue call makes any value look new, so the
// pipeline runs in full.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The bound nudge, added in extended precision and stored as a double.
double Nudged(double Bound, long double Delta) { return static_cast<double>(static_cast<long double>(Bound) + Delta); }

// The bounds are compared before they are stored: a NaN is an invalid operation, and an infinity
// has no magnitude for the resolution branch to derive digits from.
void CheckBound(double Bound) {
    // SetMinMaxValue checks both bounds before storing either, so a throw leaves the old range
    // intact.
    if (!std::isfinite(Bound))
        throw vcl::EInvalidOp();
}

// Rounds toward minus infinity before converting, so 12.7 gives 12 and -0.5 gives -1; every scaled
// pixel and font size in Paint goes through it.
int Floor(long double X) { return static_cast<int>(std::floor(X)); }

}  // namespace

// ---- TCustomMeterDisplaySettings -----------------------------------------------------------------

TCustomMeterDisplaySettings::TCustomMeterDisplaySettings(TCustomMeterDisplay* AOwner) : FDisplay(AOwner) {}

const vcl::TPropertyList& TCustomMeterDisplaySettings::ClassProperties() {
    using T = TCustomMeterDisplaySettings;
    // Built once, on the first call, and chained to the base list, so the base class's properties
    // come first when settings are assigned.
    static const vcl::TPropertyList list(
        &TAssignablePersistent::ClassProperties(),
        {vcl::Published("BackGroundColor", &T::BackGroundColor, &T::SetBackGroundColor),
         vcl::Published("DefaultColor", &T::DefaultColor, &T::SetDefaultColor)});
    return list;
}

void TCustomMeterDisplaySettings::SetBackGroundColor(TColor Value) {
    if (Value == FBackgroundColor)
        return;
    FBackgroundColor = Value;
    // Settings may exist without a display; then only OnChange is fired.
    if (FDisplay)
        FDisplay->Invalidate();
    DoChange();
}

void TCustomMeterDisplaySettings::SetDefaultColor(TColor Value) {
    if (Value == FDefaultColor)
        return;
    FDefaultColor = Value;
    if (FDisplay)
        FDisplay->Invalidate();
    DoChange();
}

void TCustomMeterDisplaySettings::DoChange() {
    if (FOnChange)
        FOnChange(this);
}

// ---- TCustomMeterDisplay -------------------------------------------------------------------------

TCustomMeterDisplay::TCustomMeterDisplay(vcl::TComponent* AOwner) : vcl::TCustomControl(AOwner) {
    SetTop(10000);
    SetAlign(vcl::TAlign::alTop);
    SetHeight(10);
    SetWidth(10);
    // This 10 by 10 minimum holds until a descendant's UpdateMinSize replaces it with sizes
    // measured from the texts.
    Constraints()->SetMinHeight(10);
    Constraints()->SetMinWidth(10);
    FAutoRange = true;
}

TCustomMeterDisplay::~TCustomMeterDisplay() {
    // The child controls and the window go first, as in the inherited destructor, so that the
    // settings outlive everything that may still look at them.
    while (ControlCount() > 0)
        delete Controls(ControlCount() - 1);
    DestroyHandle();
    delete FSettings;
    FSettings = nullptr;
}

void TCustomMeterDisplay::SetAutoRange(bool Value) {
    if (Value == FAutoRange)
        return;
    FAutoRange = Value;
}

void TCustomMeterDisplay::SetCaption(const WideString& Value) {
    if (Value == FCaption)
        return;
    FCaption = Value;
    // Caption and unit both enter the minimum-size measurement, so each change remeasures; the
    // repaint waits for a window.
    UpdateMinSize();
    if (HandleAllocated())
        Invalidate();
}

void TCustomMeterDisplay::SetValueUnit(const WideString& Value) {
    if (Value == FValueUnit)
        return;
    FValueUnit = Value;
    UpdateMinSize();
    if (HandleAllocated())
        Invalidate();
}

// Holds no value of its own; the calls made from SetMinMaxValue reach the descendant's override.
void TCustomMeterDisplay::SetValue(double) {}

void TCustomMeterDisplay::SetMinValue(double Value) {
    CheckBound(Value);
    // Example: with a maximum of 5, SetMinValue(5) stores the range 5 to 5.000000000001 instead of
    // an empty one.
    if (Value == FMaxValue)
        SetMinMaxValue(Value, Nudged(FMaxValue, 1e-12L));
    else
        SetMinMaxValue(Value, FMaxValue);
}

void TCustomMeterDisplay::SetMaxValue(double Value) {
    CheckBound(Value);
    if (Value == FMinValue)
        SetMinMaxValue(Nudged(FMinValue, -1e-12L), Value);
    else
        SetMinMaxValue(FMinValue, Value);
}

void TCustomMeterDisplay::SetMinMaxValue(double dMin, double dMax) {
    CheckBound(dMin);
    CheckBound(dMax);
    // Both bounds are stored before the value is rerun, so the descendant's pipeline sees them
    // together.
    if (dMin == FMinValue && dMax == FMaxValue)
        return;
    FMinValue = dMin;
    FMaxValue = dMax;
    // The descendant's value is read before the NaN write below overwrites it.
    const double value = Value();
    if (!std::isnan(value)) {
        // Twice through the descendant's pipeline, so that it runs for the new bounds.
        SetValue(kNaN);
        SetValue(value);
    }
    UpdateMinSize();
    Invalidate();
}

void TCustomMeterDisplay::SetResolution(int Value) {
    if (Value == FResolution)
        return;
    FResolution = Value;
}

void TCustomMeterDisplay::SetAutoPrefix(bool Value) {
    if (Value == FAutoPrefix)
        return;
    FAutoPrefix = Value;
}

void TCustomMeterDisplay::UpdateMinSize() {}

void TCustomMeterDisplay::AdjustRange(double Value) {
    // No widening while AutoRange is off, and NaN or infinity never reaches the bounds, where
    // CheckBound would throw. Example: bounds 0..10 with a value of 12 become 0..12; a value of -3
    // then gives -3..12.
    if (!FAutoRange || !std::isfinite(Value))
        return;
    // Bounds are only ever widened.
    if (Value > FMaxValue)
        SetMaxValue(Value);
    else if (Value < FMinValue)
        SetMinValue(Value);
}

void TCustomMeterDisplay::CreateWnd() {
    vcl::TCustomControl::CreateWnd();
    // UpdateMinSize returns early without a window, so the size is first computed here.
    UpdateMinSize();
}

void TCustomMeterDisplay::CMParentFontChanged(vcl::TMessage& Message) {
    vcl::TCustomControl::CMParentFontChanged(Message);
    Canvas()->Font()->SetName(Font()->Name());
}

// ---- TMeterDisplaySegmentSettings ----------------------------------------------------------------

TMeterDisplaySegmentSettings::TMeterDisplaySegmentSettings(TCustomMeterDisplay* AOwner)
    : TCustomMeterDisplaySettings(AOwner) {
    // Matches the automatic counts of -1 that the display's constructor sets.
    FAutoDigitCount = true;
}

const vcl::TPropertyList& TMeterDisplaySegmentSettings::ClassProperties() {
    using T = TMeterDisplaySegmentSettings;
    static const vcl::TPropertyList list(&TCustomMeterDisplaySettings::ClassProperties(),
                                         {vcl::Published("AutoDigitCount", &T::AutoDigitCount, &T::SetAutoDigitCount)});
    return list;
}

TMeterDisplaySegment* TMeterDisplaySegmentSettings::Segment() const {
    // Null when there is no display or it is another kind; every caller checks.
    return dynamic_cast<TMeterDisplaySegment*>(FDisplay);
}

void TMeterDisplaySegmentSettings::SetAutoDigitCount(bool Value) {
    if (Value == FAutoDigitCount)
        return;
    FAutoDigitCount = Value;
    if (TMeterDisplaySegment* display = Segment()) {
        // Only the default fixed counts and the automatic ones are switched; others stay.
        if (Value && display->DigitCount() == 6 && display->DecimalCount() == 3) {
            // Example: switching on with counts 6 and 3 makes both -1; switching on with 8 and 2
            // leaves them as they are.
            display->SetDigitCount(-1);
            display->SetDecimalCount(-1);
        } else if (!Value && display->DigitCount() == -1 && display->DecimalCount() == -1) {
            display->SetDigitCount(6);
            display->SetDecimalCount(3);
        }
    }
    // OnChange fires even when no display is attached or the counts stayed.
    DoChange();
}

void TMeterDisplaySegmentSettings::SetDefaultColor(TColor Value) {
    // A display that still shows the default colour follows the new one.
    if (TMeterDisplaySegment* display = Segment(); display && DefaultColor() == display->DisplayColor())
        display->SetDisplayColor(Value);
    // The check above compares against the old default, so the base setter, which stores the new
    // one, has to come after it.
    TCustomMeterDisplaySettings::SetDefaultColor(Value);
}

// ---- TMeterDisplaySegment ------------------------------------------------------------------------

TMeterDisplaySegment::TMeterDisplaySegment(vcl::TComponent* AOwner) : TCustomMeterDisplay(AOwner) {
    FDigitCount = -1;
    FDecimalCount = -1;
    // The settings must exist before SetDisplayColor below, because UpdateColors reads their
    // background colour.
    FSettings = new TMeterDisplaySegmentSettings(this);

    FSegmentDisplay = new TMeterSegmentDisplay(this);
    FSegmentDisplay->SetParent(this);
    FSegmentDisplay->SetStyle(TCharStyle::csNumbersOnly);
    // Seven cells with three decimals match the automatic counts: six digits plus the extra cell,
    // and three decimals.
    FSegmentDisplay->SetDigitCount(7);
    FSegmentDisplay->SetDecimalCount(3);
    FSegmentDisplay->SetSpace(6);
    // Drag events over the child reach the display's own drag handling.
    FSegmentDisplay->SetOnDragOver([this](vcl::TObject* Sender, vcl::TObject* Source, int X, int Y,
                                          vcl::TDragState State,
                                          bool& Accept) { ChildDragOver(Sender, Source, X, Y, State, Accept); });
    FSegmentDisplay->SetOnDragDrop(
        [this](vcl::TObject* Sender, vcl::TObject* Source, int X, int Y) { ChildDragDrop(Sender, Source, X, Y); });
    FSegmentDisplay->SetValue(0.0);

    SetDisplayColor(vcl::clWhite);
    UpdateSegmentConstraints();
    // The child starts one pixel above its minimum; Paint later gives it its scaled size.
    FSegmentDisplay->SetWidth(FSegmentDisplay->Constraints()->MinWidth() + 1);
    FSegmentDisplay->SetHeight(FSegmentDisplay->Constraints()->MinHeight() + 1);
}

void TMeterDisplaySegment::SetValue(double Value) {
    // Widening runs before the unchanged check and may itself rerun the pipeline through
    // SetMinMaxValue, writing NaN and then the old value; this call then continues with its own
    // value.
    AdjustRange(Value);
    // NaN first, so that it is never compared as a number.
    const bool newNaN = std::isnan(Value);
    const bool oldNaN = std::isnan(FValue);
    if (newNaN && oldNaN)
        return;
    if (!newNaN && !oldNaN && Value == FValue)
        return;
    FValue = Value;

    WideString prefix;
    if (newNaN || std::isinf(Value)) {
        // Dashes for no value; an infinity shows as INF, without a prefix.
        FSegmentDisplay->SetValue(Value);
    } else if (Resolution() != 0 && FDecimalCount == -1) {
        TDisplayDigits r;
        GetDigitsForResolution(Resolution(), AutoPrefix(), r, Value, MinValue(), MaxValue());
        FSegmentDisplay->SetValue(r.ScaledValue);
        if (FDigitCount == -1)
            ApplyDigitCount(r.Digits);
        // With a fixed DigitCount the spare cells go to decimals. Example: DigitCount 6, r.Digits
        // 4 and r.Decimals 1 give 6 - 4 + 1 = 3 decimals.
        if (FValueIsInt)
            ApplyDecimalCount(0);
        else if (FDigitCount == -1)
            ApplyDecimalCount(r.Decimals);
        else
            ApplyDecimalCount(FDigitCount - r.Digits + r.Decimals);
        // The prefix follows the power chosen with the resolution digits.
        prefix = GetPrefixText(r.Power);
    } else {
        // k: the child's cells before its decimals, less one.
        const int k = FSegmentDisplay->DigitCount() - FSegmentDisplay->DecimalCount() - 1;
        // Example: the default child with 7 cells and 3 decimals gives k = 3, so without
        // AutoPrefix a prefix is only chosen from a magnitude of 1000.
        double v = Value;
        if (AutoPrefix() || std::fabs(v) >= static_cast<double>(IntPower(10.0L, k))) {
            // (3 - k) / 3 is integer division: 0 for k = 3, 1 for k = 0 and -1 for k = 6, shifting
            // the exponent by whole thousands.
            const int p = GetEngineeringExponent(6, 3, v) + (3 - k) / 3;
            v = static_cast<double>(static_cast<long double>(v) / IntPower(1000.0L, p));
            prefix = GetPrefixText(p);
        }
        FSegmentDisplay->SetValue(v);
    }

    // An empty prefix (no value, infinity or an unscaled value) also counts as a change, which
    // removes an old prefix and remeasures the unit width.
    if (prefix != FUnitFactor) {
        FUnitFactor = prefix;
        UpdateMinSize();
        Invalidate();
    }
}

void TMeterDisplaySegment::ReapplyValue() {
    // The pipeline once more with the unchanged value, as if it were written anew.
    const double value = FValue;
    // Nothing to redo without a value; counts already applied to the child stay.
    if (std::isnan(value))
        return;
    FValue = kNaN;
    SetValue(value);
}

void TMeterDisplaySegment::SetDigitCount(int Value) {
    if (Value == FDigitCount)
        return;
    // A fixed count goes to the child at once; ReapplyValue then recomputes the decimals and the
    // prefix.
    FDigitCount = Value;
    if (Value != -1)
        ApplyDigitCount(Value);
    else if (Resolution() == 0)
        ApplyDigitCount(6);
    // With a resolution the automatic count is left for the value pipeline.
    ReapplyValue();
}

void TMeterDisplaySegment::SetDecimalCount(int Value) {
    if (Value == FDecimalCount)
        return;
    FDecimalCount = Value;
    // Without a resolution, automatic decimals are 0 for integers and 3 otherwise; with a
    // resolution the pipeline sets them.
    if (Value != -1)
        ApplyDecimalCount(Value);
    else if (FValueIsInt)
        ApplyDecimalCount(0);
    else if (Resolution() == 0)
        ApplyDecimalCount(3);
    ReapplyValue();
}

void TMeterDisplaySegment::SetResolution(int Value) {
    // Runs in full even for the current resolution.
    TCustomMeterDisplay::SetResolution(Value);
    if (Resolution() == 0) {
        // The prefix and the child's value stay until the next value is written.
        ApplyDefaultDecimals();
        if (FDigitCount == -1)
            ApplyDigitCount(6);
    } else {
        // A nonzero resolution takes effect through the pipeline, which only uses it while
        // DecimalCount is automatic.
        ReapplyValue();
    }
}

void TMeterDisplaySegment::SetAutoPrefix(bool Value) {
    // Compared before the base setter stores the new flag.
    const bool changed = Value != AutoPrefix();
    TCustomMeterDisplay::SetAutoPrefix(Value);
    if (!changed)
        return;
    const double value = this->Value();
    // Clearing FValue forces the pipeline; a stored NaN stays NaN, as NaN after NaN returns early.
    FValue = kNaN;
    SetValue(value);
}

void TMeterDisplaySegment::SetValueIsInt(bool Value) {
    if (Value == FValueIsInt)
        return;
    FValueIsInt = Value;
    // Decimals are applied directly first, so they change even when there is no value to rerun.
    ApplyDefaultDecimals();
    ReapplyValue();
}

void TMeterDisplaySegment::SetDisplayColor(TColor Value) {
    if (Value == FDisplayColor)
        return;
    FDisplayColor = Value;
    UpdateColors();
    Invalidate();
}

void TMeterDisplaySegment::ApplyDigitCount(int N) {
    // Example: DigitCount 6 means 7 child cells; an unchanged cell count skips the constraint
    // update and the repaint.
    if (FSegmentDisplay->DigitCount() == N + 1)
        return;
    FSegmentDisplay->SetDigitCount(N + 1);
    UpdateSegmentConstraints();
    Invalidate();
}

void TMeterDisplaySegment::ApplyDecimalCount(int N) {
    if (FSegmentDisplay->DecimalCount() == N)
        return;
    FSegmentDisplay->SetDecimalCount(N);
    UpdateSegmentConstraints();
    Invalidate();
}

void TMeterDisplaySegment::ApplyDefaultDecimals() {
    if (FDecimalCount != -1)
        ApplyDecimalCount(FDecimalCount);
    else
        ApplyDecimalCount(FValueIsInt ? 0 : 3);
}

void TMeterDisplaySegment::UpdateSegmentConstraints() {
    // 13 pixels a cell and 6 between cells at scale 1, 23 high.
    const int cells = FSegmentDisplay->DigitCount();
    // Example: 7 cells give 19 * 7 - 6 = 127 pixels, that is 7 × 13 plus 6 × 6.
    const int minWidth = 19 * cells - 6;
    FSegmentDisplay->Constraints()->SetMinWidth(minWidth);
    FSegmentDisplay->Constraints()->SetMinHeight(23);
    // The width only grows here; a wider child keeps its width until Paint resizes it.
    if (FSegmentDisplay->Width() < minWidth)
        FSegmentDisplay->SetWidth(minWidth);
    UpdateMinSize();
    Invalidate();
}

void TMeterDisplaySegment::UpdateColors() {
    const TColor background = FSettings->BackGroundColor();
    FSegmentDisplay->SetColor(background);
    FSegmentDisplay->SetOnColor(FDisplayColor);
    // The half colour is recomputed from the lit colour and the background each time, so it
    // follows changes to either.
    FSegmentDisplay->SetHalfColor(ScaleColorWithFloor(FSegmentDisplay->OnColor(), background, 0.2));
    // Unlit segments vanish into the background.
    FSegmentDisplay->SetOffColor(background);
}

void TMeterDisplaySegment::UpdateMinSize() {
    TCustomMeterDisplay::UpdateMinSize();
    // Text can only be measured once there is a window; CreateWnd calls this again then.
    if (!HandleAllocated())
        return;
    vcl::TCanvas* canvas = Canvas();
    // Bold at size 10 matches the font that Paint uses at scale 1.
    canvas->Font()->SetStyle({vcl::TFontStyle::fsBold});
    canvas->Font()->SetSize(10);
    const vcl::TSize c = canvas->TextExtent(Caption());
    vcl::TSize u = canvas->TextExtent(ValueUnit());
    const vcl::TSize m = canvas->TextExtent(u"M");
    // The unit width gets a gap of 1.25 widths of "M", rounded up.
    u.cx += static_cast<int>(std::ceil(1.25L * m.cx));

    const int minH = FSegmentDisplay->Constraints()->MinHeight();
    const int minW = FSegmentDisplay->Constraints()->MinWidth();
    int h;
    // Example: caption and unit 15 high with the child's 23 give FUnitPos.cy = 15 + 12 + 4 = 31
    // and a height of 15 + 16 + 23 = 54, centring the unit beside the digits.
    if (minH > u.cy) {
        FUnitPos.cy = c.cy + 12 + static_cast<int>(vcl::Round((minH - u.cy) / 2.0L));
        h = c.cy + 16 + minH;
    } else {
        FUnitPos.cy = c.cy + 12;
        h = c.cy + 16 + u.cy;
    }
    FUnitPos.cx = minW + 9;
    // Example: minW 127, unit 40 and caption 60 wide give 8 + max(127 + 4 + 40, 60) = 179.
    const int w = 8 + std::max(minW + 4 + u.cx, c.cx);

    // OnMinSizeChanged fires only when a constraint actually changes.
    if (Constraints()->MinWidth() == w && Constraints()->MinHeight() == h)
        return;
    Constraints()->SetMinWidth(w);
    Constraints()->SetMinHeight(h);
    if (FOnMinSizeChanged)
        FOnMinSizeChanged(this);
}

float TMeterDisplaySegment::GetScale() const {
    const int minHeight = Constraints()->MinHeight();
    const int minWidth = Constraints()->MinWidth();
    if (minHeight == 0 || minWidth == 0)
        return 1.0f;
    // Example: a minimum of 179 × 54 and a size of 537 × 108 give ratios 2 and 3, so the scale is
    // 2 and the layout keeps its proportions.
    const float a = static_cast<float>(static_cast<long double>(Height()) / minHeight);
    const float b = static_cast<float>(static_cast<long double>(Width()) / minWidth);
    return a < b ? a : b;
}

void TMeterDisplaySegment::Paint() {
    if (!HandleAllocated())
        return;
    // Every product with the scale starts from its single-precision value.
    const long double s = GetScale();
    const WideString unitLine = FUnitFactor + ValueUnit();
    const TColor background = FSettings->BackGroundColor();
    vcl::TCanvas* canvas = Canvas();

    canvas->Pen()->SetStyle(vcl::TPenStyle::psSolid);
    canvas->Pen()->SetColor(FDisplayColor);
    canvas->Brush()->SetStyle(vcl::TBrushStyle::bsSolid);
    canvas->Brush()->SetColor(background);
    // The whole area is filled here, because background erasing is suppressed.
    canvas->FillRect({0, 0, Width(), Height()});

    canvas->Font()->SetColor(FDisplayColor);
    canvas->Font()->SetStyle({vcl::TFontStyle::fsBold});
    canvas->Font()->SetSize(Floor(10 * s));

    // The child is moved, sized and spaced only where it differs, so that regular repaints leave
    // its digits alone.
    TMeterSegmentDisplay* child = FSegmentDisplay;
    const int minH = child->Constraints()->MinHeight();
    const int minW = child->Constraints()->MinWidth();
    bool changed = false;
    auto setIfDiffers = [&](int current, int wanted, auto setter) {
        if (current == wanted)
            return;
        (child->*setter)(wanted);
        changed = true;
    };
    // The top uses the height of the scaled font just set, so the font size has to be set before
    // this line.
    setIfDiffers(child->Top(), Floor(8 * s) + 4 - canvas->Font()->Height(), &TMeterSegmentDisplay::SetTop);
    setIfDiffers(child->Left(), Floor(4 * s), &TMeterSegmentDisplay::SetLeft);
    setIfDiffers(child->Height(), Floor(minH * s), &TMeterSegmentDisplay::SetHeight);
    setIfDiffers(child->Width(), Floor(minW * s), &TMeterSegmentDisplay::SetWidth);
    if (child->Space() != Floor(6 * s)) {
        child->SetSpace(Floor(6 * s));
        changed = true;
    }
    // A new background reaches the child here.
    if (child->OnColor() != FDisplayColor || child->Color() != background) {
        UpdateColors();
        changed = true;
    }

    // The frame starts at y = 4 and, unlike the texts and the child, is not scaled.
    canvas->RoundRect(0, 4, Width(), Height(), 10, 10);
    canvas->TextOut(Floor(4 * s), Floor(4 * s) + 4, Caption());
    // FUnitPos from UpdateMinSize is in unscaled pixels, so it is scaled here like the child.
    canvas->TextOut(Floor(FUnitPos.cx * s), Floor(FUnitPos.cy * s), unitLine);

    if (changed) {
        // Runs after every setter above, so the child measures with its final size, spacing and
        // colours.
        child->CalculateSizes();
        child->Invalidate();
    }
}

// The child, as Sender, is not passed on; the display's own DragOver is called.
void TMeterDisplaySegment::ChildDragOver(vcl::TObject*, vcl::TObject* Source, int X, int Y, vcl::TDragState State,
                                         bool& Accept) {
    // The child's coordinates are passed on as they are.
    DragOver(Source, X, Y, State, Accept);
}

void TMeterDisplaySegment::ChildDragDrop(vcl::TObject*, vcl::TObject* Source, int X, int Y) { DragDrop(Source, X, Y); }

}  // namespace controls
