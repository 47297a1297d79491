/*
 * Tests the meter displays: the base TCustomMeterDisplay through TProbeDisplay, which logs what
 * the base class calls on it; the settings object; and TMeterDisplaySegment with its child
 * TMeterSegmentDisplay. The base tests cover construction defaults, the checks and nudges on
 * bounds, auto-ranging, minimum-size updates, the order of destruction and erase handling. The
 * Segment fixture puts a display on a form that has a window and checks how a value passes through
 * prefix choice and scaling into the child's value and text, how counts and resolution set the
 * child's cells, and how the display lays out, scales and paints. Painting is seen through
 * TDrawRecorder's logged draw calls and through a grabbed window image.
 */
#include "MeterDisplays.h"

#include "vcl/Forms.h"
#include "vcl/TestHooks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace controls;
using vcl::TRect;
using vcl::TSize;
using vcl::test::TDrawCall;
using vcl::test::TDrawRecorder;

// Stands for no value. TProbeDisplay starts with it, and the segment tests use it to clear a
// display between cases.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Converts a display's wide string to UTF-8, so gtest can print it and compare it with narrow
// literals.
std::string Utf8(const vcl::WideString& S) { return vcl::WideToUtf8(S); }

// ---- The base display ----------------------------------------------------------------------------

// Notes the order in which a display's parts are freed.
class TLoggedSettings : public TCustomMeterDisplaySettings {
public:
    // Appends "settings" to the shared log when destroyed, so the destruction test can place it
    // relative to the child's entry.
    TLoggedSettings(TCustomMeterDisplay* AOwner, std::vector<std::string>& Log)
        : TCustomMeterDisplaySettings(AOwner), FLog(Log) {}
    ~TLoggedSettings() override { FLog.push_back("settings"); }

private:
    std::vector<std::string>& FLog;
};

// Appends "child" when destroyed. The log is held by reference and must outlive the control.
class TLoggedChild : public vcl::TCustomControl {
public:
    TLoggedChild(vcl::TComponent* AOwner, std::vector<std::string>& Log) : vcl::TCustomControl(AOwner), FLog(Log) {}
    ~TLoggedChild() override { FLog.push_back("child"); }

private:
    std::vector<std::string>& FLog;
};

// The base class with a plain value and a log of what the base class calls on it.
class TProbeDisplay : public TCustomMeterDisplay {
public:
    explicit TProbeDisplay(vcl::TComponent* AOwner) : TCustomMeterDisplay(AOwner) {}
    // Puts logged settings into FSettings and adds a logged child that the display both owns and
    // parents, so deleting the display writes both entries to FreeLog.
    TProbeDisplay(vcl::TComponent* AOwner, std::vector<std::string>& FreeLog) : TCustomMeterDisplay(AOwner) {
        FSettings = new TLoggedSettings(this, FreeLog);
        (new TLoggedChild(this, FreeLog))->SetParent(this);
    }

    double Value() const override { return FValue; }
    // AdjustRange runs before the value is stored, so auto-range sees every value. Writes also
    // records the re-applications that the base class makes through this setter.
    void SetValue(double Value) override {
        AdjustRange(Value);
        Writes.push_back(Value);
        FValue = Value;
    }
    // Counts each repaint request and still passes it on to the base class.
    void Invalidate() override {
        ++Invalidations;
        TCustomMeterDisplay::Invalidate();
    }
    // Exposes the protected canvas to the font test.
    vcl::TCanvas* DisplayCanvas() const { return Canvas(); }

    std::vector<double> Writes;
    int MinSizeUpdates = 0;
    int Invalidations = 0;

protected:
    // Only counted: the tests check how often the base class asks for a new minimum size, not the
    // size itself.
    void UpdateMinSize() override { ++MinSizeUpdates; }

private:
    // NaN until the first SetValue. The SetMinMaxValue test relies on this to see no write.
    double FValue = kNaN;
};

TEST(CustomMeterDisplay, StartsTopAlignedBelowTheOthersAtItsMinimumSize) {
    TProbeDisplay display(nullptr);
    EXPECT_EQ(display.Top(), 10000);
    EXPECT_EQ(display.Align(), vcl::TAlign::alTop);
    EXPECT_EQ(display.Width(), 10);
    EXPECT_EQ(display.Height(), 10);
    EXPECT_EQ(display.Constraints()->MinWidth(), 10);
    EXPECT_EQ(display.Constraints()->MinHeight(), 10);
    EXPECT_TRUE(display.AutoRange());
    EXPECT_FALSE(display.AutoPrefix());
    EXPECT_EQ(display.Resolution(), 0);
    EXPECT_EQ(display.MinValue(), 0.0);
    EXPECT_EQ(display.MaxValue(), 0.0);
    EXPECT_EQ(display.Settings(), nullptr);

    vcl::TForm form(nullptr);
    auto* header = new vcl::TCustomControl(&form);
    header->SetBounds(0, 0, 50, 30);
    header->SetAlign(vcl::TAlign::alTop);
    header->SetParent(&form);
    auto* lined = new TProbeDisplay(&form);
    lined->SetParent(&form);
    // With alTop the display stacks under the 30-pixel-high header and takes the full width of the
    // form.
    EXPECT_EQ(lined->Top(), 30);
    EXPECT_EQ(lined->Width(), form.Width());
}

TEST(CustomMeterDisplay, MinimumSizeIsFirstComputedWhenTheWindowIsMade) {
    vcl::TForm form(nullptr);
    auto* display = new TProbeDisplay(&form);
    display->SetParent(&form);
    const int before = display->MinSizeUpdates;
    form.HandleNeeded();
    // Creating the window brings exactly one minimum-size update.
    EXPECT_EQ(display->MinSizeUpdates, before + 1);
}

TEST(CustomMeterDisplay, DestroyFreesTheChildControlsThenTheSettings) {
    std::vector<std::string> log;
    // The child control is freed before the settings object.
    delete new TProbeDisplay(nullptr, log);
    EXPECT_EQ(log, (std::vector<std::string>{"child", "settings"}));
}

TEST(CustomMeterDisplay, ABoundSetEqualToTheOtherIsNudgedInExtendedPrecision) {
    TProbeDisplay display(nullptr);
    // Setting the min equal to the max moves the max up by about 1e-12. In the negative case
    // below, setting the max equal to the min moves the min down instead, so the bound just
    // written keeps its value each time.
    display.SetMaxValue(5);
    display.SetMinValue(5);
    EXPECT_EQ(display.MinValue(), 5.0);
    EXPECT_GT(display.MaxValue(), 5.0);
    // Doubles near 5 lie 2^-50 (about 8.9e-16) apart, so the stored difference is within 1e-15 of
    // 1e-12.
    EXPECT_NEAR(display.MaxValue() - 5.0, 1e-12, 1e-15);

    TProbeDisplay negative(nullptr);
    negative.SetMinValue(-2);
    negative.SetMaxValue(-2);
    EXPECT_LT(negative.MinValue(), -2.0);
    EXPECT_NEAR(negative.MinValue() + 2.0, -1e-12, 1e-15);
    EXPECT_EQ(negative.MaxValue(), -2.0);

    // From about 16384 upward the nudge is less than half the spacing of doubles and is lost.
    TProbeDisplay large(nullptr);
    large.SetMaxValue(20000);
    large.SetMinValue(20000);
    EXPECT_EQ(large.MinValue(), 20000.0);
    // Doubles near 20000 lie 2^-38 (about 3.6e-12) apart, so 20000 + 1e-12 rounds back to 20000.
    EXPECT_EQ(large.MaxValue(), 20000.0);
}

TEST(CustomMeterDisplay, SetMinMaxValueReappliesTheValueOnlyForNewBoundsAndAValue) {
    TProbeDisplay display(nullptr);
    display.SetMinMaxValue(0, 0);  // the current bounds
    EXPECT_TRUE(display.Writes.empty());
    EXPECT_EQ(display.MinSizeUpdates, 0);
    EXPECT_EQ(display.Invalidations, 0);

    display.SetMinMaxValue(-1, 1);  // no value yet (NaN): no write
    EXPECT_EQ(display.MinValue(), -1.0);
    EXPECT_EQ(display.MaxValue(), 1.0);
    EXPECT_TRUE(display.Writes.empty());
    // New bounds bring one minimum-size update and one repaint.
    EXPECT_EQ(display.MinSizeUpdates, 1);
    EXPECT_EQ(display.Invalidations, 1);

    display.SetValue(0.5);
    display.Writes.clear();
    display.SetMinMaxValue(-2, 2);
    // The value is re-applied as two writes: NaN first, then the stored 0.5.
    ASSERT_EQ(display.Writes.size(), 2u);
    EXPECT_TRUE(std::isnan(display.Writes[0]));
    EXPECT_EQ(display.Writes[1], 0.5);
    EXPECT_EQ(display.MinSizeUpdates, 2);
}

TEST(CustomMeterDisplay, ANonNumberBoundIsAnInvalidOperationBeforeAnythingIsStored) {
    TProbeDisplay display(nullptr);
    display.SetMinMaxValue(-1, 1);
    display.SetValue(0.25);
    display.Writes.clear();
    const int updates = display.MinSizeUpdates;
    // Each setter refuses every non-finite bound, and so does the two-bound call when its other
    // side is valid. Afterwards the bounds, the writes and the minimum-size count are unchanged.
    for (double bad : {kNaN, HUGE_VAL, -HUGE_VAL}) {
        SCOPED_TRACE(testing::Message() << bad);
        EXPECT_THROW(display.SetMinValue(bad), vcl::EInvalidOp);
        EXPECT_THROW(display.SetMaxValue(bad), vcl::EInvalidOp);
        EXPECT_THROW(display.SetMinMaxValue(bad, 3), vcl::EInvalidOp);
        EXPECT_THROW(display.SetMinMaxValue(-3, bad), vcl::EInvalidOp);
    }
    EXPECT_EQ(display.MinValue(), -1.0);
    EXPECT_EQ(display.MaxValue(), 1.0);
    EXPECT_TRUE(display.Writes.empty());
    EXPECT_EQ(display.MinSizeUpdates, updates);
}

TEST(CustomMeterDisplay, AutoRangeOnlyEverWidensTheBounds) {
    TProbeDisplay display(nullptr);
    display.SetAutoRange(false);
    // With AutoRange off, values outside [0, 0] leave the bounds alone.
    display.SetValue(7);
    display.SetValue(-3);
    EXPECT_EQ(display.MinValue(), 0.0);
    EXPECT_EQ(display.MaxValue(), 0.0);

    // A value outside the bounds is taken in with the first widening (the bounds re-apply it).
    display.SetValue(kNaN);
    display.SetAutoRange(true);
    struct Step {
        double Value, Min, Max;
    } steps[] = {{7, 0, 7}, {-3, -3, 7}, {5, -3, 7}, {kNaN, -3, 7}, {HUGE_VAL, -3, 7}, {7, -3, 7}};
    // Trace: 7 raises the max from 0 to 7, -3 lowers the min, and 5 lies inside. NaN and infinity
    // never widen, and the bounds never shrink.
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << s.Value);
        display.SetValue(s.Value);
        EXPECT_EQ(display.MinValue(), s.Min);
        EXPECT_EQ(display.MaxValue(), s.Max);
    }
}

TEST(CustomMeterDisplay, AnUnchangedCaptionOrUnitDoesNothing) {
    TProbeDisplay display(nullptr);
    display.SetCaption(u"Voltage");
    display.SetValueUnit(u"Vrms");
    // Each changed text asks once for a new minimum size.
    EXPECT_EQ(display.MinSizeUpdates, 2);
    display.SetCaption(u"Voltage");
    display.SetValueUnit(u"Vrms");
    EXPECT_EQ(display.MinSizeUpdates, 2);
    display.SetCaption(u"voltage");  // case counts
    EXPECT_EQ(display.MinSizeUpdates, 3);
    EXPECT_EQ(display.Caption(), u"voltage");
}

TEST(CustomMeterDisplay, CanvasFaceFollowsTheParentsFontAndNothingElseOfIt) {
    vcl::TForm form(nullptr);
    form.Font()->SetName(u"DejaVu Serif");
    form.Font()->SetHeight(-30);
    auto* display = new TProbeDisplay(&form);
    display->DisplayCanvas()->Font()->SetHeight(-13);
    display->SetParent(&form);
    // The display keeps its own font height of -13 but takes the parent's face, and it follows
    // later changes of that face.
    EXPECT_EQ(display->DisplayCanvas()->Font()->Name(), u"DejaVu Serif");
    EXPECT_EQ(display->DisplayCanvas()->Font()->Height(), -13);
    form.Font()->SetName(u"DejaVu Sans Mono");
    EXPECT_EQ(display->DisplayCanvas()->Font()->Name(), u"DejaVu Sans Mono");
}

TEST(CustomMeterDisplay, EraseIsAnsweredWithoutErasing) {
    vcl::TForm form(nullptr);
    form.HandleNeeded();
    auto* display = new TProbeDisplay(&form);
    display->SetParent(&form);
    TDrawRecorder recorder;
    // A result of 1 reports the background as handled, and the repaint that follows records no
    // draw call.
    EXPECT_EQ(display->Perform(vcl::WM_ERASEBKGND, 0, 0), 1);
    display->Invalidate();
    display->Update();
    EXPECT_TRUE(recorder.Calls().empty());
}

TEST(MeterDisplaySettings, AChangedColourRepaintsTheDisplayAndFiresOnChange) {
    TProbeDisplay display(nullptr);
    TCustomMeterDisplaySettings settings(&display);
    EXPECT_EQ(settings.BackGroundColor(), vcl::clBlack);
    EXPECT_EQ(settings.DefaultColor(), vcl::clWhite);
    std::vector<vcl::TObject*> senders;
    settings.SetOnChange([&](vcl::TObject* Sender) { senders.push_back(Sender); });

    // Writing the current colours fires nothing and repaints nothing.
    settings.SetBackGroundColor(vcl::clBlack);
    settings.SetDefaultColor(vcl::clWhite);
    EXPECT_TRUE(senders.empty());
    EXPECT_EQ(display.Invalidations, 0);

    // Each real change fires OnChange with the settings as sender and invalidates the owning
    // display once.
    settings.SetBackGroundColor(0x202020);
    settings.SetDefaultColor(0x0000FF);
    EXPECT_EQ(senders, (std::vector<vcl::TObject*>{&settings, &settings}));
    EXPECT_EQ(display.Invalidations, 2);

    TCustomMeterDisplaySettings alone(nullptr);  // no display: only the event
    alone.SetBackGroundColor(1);
    EXPECT_EQ(alone.BackGroundColor(), 1);
}

// ---- The segment display -------------------------------------------------------------------------

// A display on a form with a window, "." as the decimal separator.
class Segment : public ::testing::Test {
protected:
    // Saves the global decimal separator and sets '.', so the expected texts hold whatever the
    // locale. The destructor puts the old separator back.
    Segment() : FOld(vcl::FormatSettings.DecimalSeparator) {
        vcl::FormatSettings.DecimalSeparator = u'.';
        // The form gets its window before the display is added, so the display's minimum size
        // comes from measured text rather than from the base class's 10 x 10.
        Form.HandleNeeded();
        Display = new TMeterDisplaySegment(&Form);
        Display->SetParent(&Form);
    }
    ~Segment() override { vcl::FormatSettings.DecimalSeparator = FOld; }

    void Setup(const vcl::WideString& Caption, const vcl::WideString& Unit, int Digits, int Decimals) {
        Display->SetCaption(Caption);
        Display->SetValueUnit(Unit);
        Display->SetDigitCount(Digits);
        Display->SetDecimalCount(Decimals);
    }
    TMeterSegmentDisplay& Child() { return *Display->SegmentDisplay(); }
    // Paints the display now and returns its drawing calls (also seen by a recorder already installed).
    std::vector<TDrawCall> Paint() {
        // Installs a recorder only when none is active, so a recorder that a test already
        // installed keeps seeing the calls too.
        std::optional<TDrawRecorder> own;
        if (!TDrawRecorder::Current())
            own.emplace();
        const TDrawRecorder& recorder = *TDrawRecorder::Current();
        // Only calls recorded after this point are returned.
        const std::size_t from = recorder.Calls().size();
        Display->Invalidate();
        Display->Update();
        std::vector<TDrawCall> out;
        // Keeps only the calls on the display's own canvas; the child draws on a canvas of its
        // own.
        for (std::size_t i = from; i < recorder.Calls().size(); ++i)
            if (recorder.Calls()[i].Canvas == Display->Canvas())
                out.push_back(recorder.Calls()[i]);
        return out;
    }
    // Returns left, top, right and bottom, for comparison with TRect literals.
    static TRect Bounds(const vcl::TControl& C) {
        return {C.Left(), C.Top(), C.Left() + C.Width(), C.Top() + C.Height()};
    }

    char16_t FOld;
    vcl::TForm Form{nullptr};
    TMeterDisplaySegment* Display = nullptr;
};

TEST_F(Segment, StartsWithAutomaticCountsAndTheValueZero) {
    TMeterDisplaySegment fresh(nullptr);
    TMeterSegmentDisplay& child = *fresh.SegmentDisplay();
    EXPECT_EQ(child.Parent(), &fresh);
    EXPECT_EQ(child.Owner(), &fresh);
    // -1 means automatic counts. With those and no resolution, the child gets 7 cells and 3
    // decimals.
    EXPECT_EQ(fresh.DigitCount(), -1);
    EXPECT_EQ(fresh.DecimalCount(), -1);
    EXPECT_EQ(fresh.Value(), 0.0);
    EXPECT_EQ(fresh.UnitFactor(), u"");
    EXPECT_EQ(fresh.DisplayColor(), vcl::clWhite);
    EXPECT_FALSE(fresh.ValueIsInt());
    ASSERT_NE(fresh.Settings(), nullptr);
    EXPECT_TRUE(fresh.Settings()->AutoDigitCount());
    EXPECT_EQ(child.DigitCount(), 7);
    EXPECT_EQ(child.DecimalCount(), 3);
    EXPECT_EQ(child.Space(), 6);
    EXPECT_EQ(child.Style(), TCharStyle::csNumbersOnly);
    // 0 with three decimals is 0.000. The decimal point takes no cell, so "0000" is right-aligned
    // in seven cells.
    EXPECT_EQ(child.Text(), "   0000");
    EXPECT_EQ(child.Constraints()->MinWidth(), 127);
    EXPECT_EQ(child.Constraints()->MinHeight(), 23);
    EXPECT_EQ(child.Width(), 128);
    EXPECT_EQ(child.Height(), 24);
    // The colours of the child: background, lit, dimmed and unlit.
    EXPECT_EQ(child.Color(), vcl::clBlack);
    EXPECT_EQ(child.OnColor(), vcl::clWhite);
    // 0x33 is a fifth of white's 0xFF in each channel.
    EXPECT_EQ(child.HalfColor(), 0x333333);
    EXPECT_EQ(child.OffColor(), vcl::clBlack);
    // No window: the minimum size stays that of the base class.
    EXPECT_EQ(fresh.Constraints()->MinWidth(), 10);
    EXPECT_EQ(fresh.Constraints()->MinHeight(), 10);
}

TEST_F(Segment, TheHX730DisplaysChooseTheirPrefixAndScale) {
    struct Case {
        const char16_t* Caption;
        const char16_t* Unit;
        int Decimals;
        double Value;
        double ChildValue;
        const char* Prefix;
        const char* Text;
    } cases[] = {
        {u"Voltage", u"Vrms", 1, 230.04, 230.04, "", "   2300"},
        {u"Voltage", u"Vrms", 1, 123456, 123.456, "k", "   1235"},
        {u"Voltage", u"Vrms", 1, 99999.94, 99999.94, "", " 999999"},
        {u"Frequency", u"Hz", 3, 50.0123, 50.0123, "", "  50012"},
        {u"Frequency", u"Hz", 3, 2500.5, 2.5005, "k", "   2501"},
        {u"Frequency", u"Hz", 3, 999.9, 999.9, "", " 999900"},
        {u"Impedance", u"\u2126", 1, 1.5e6, 1.5, "M", "     15"},
        {u"Impedance", u"\u2126", 1, 220.0, 220.0, "", "   2200"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << Utf8(c.Caption) << " " << c.Value);
        Setup(c.Caption, c.Unit, 6, c.Decimals);
        // The text is the child value rounded to Decimals places, without the point, right-aligned
        // in seven cells. For example, 123.456 with one decimal is 123.5, shown as "1235".
        Display->SetValue(c.Value);
        // The quotient is the extended-precision one stored as a double, not always the literal.
        EXPECT_DOUBLE_EQ(Child().Value(), c.ChildValue);
        EXPECT_EQ(Utf8(Display->UnitFactor()), c.Prefix);
        EXPECT_EQ(Child().Text(), c.Text);
        // Clears the display with NaN so that the next case's value is taken as new and not
        // skipped as a repeat.
        Display->SetValue(kNaN);
    }
}

TEST_F(Segment, AutomaticCountsWithIntegerValuesShowSevenDigitsWithoutDecimals) {
    Display->SetValueIsInt(true);
    // Integer values under automatic counts give 7 cells and no decimals. 999999 fits unscaled,
    // while 2500000 becomes 2500 with "k".
    EXPECT_EQ(Child().DigitCount(), 7);
    EXPECT_EQ(Child().DecimalCount(), 0);
    Display->SetValue(999999);
    EXPECT_EQ(Child().Value(), 999999.0);
    EXPECT_EQ(Display->UnitFactor(), u"");
    Display->SetValue(2500000);
    EXPECT_EQ(Child().Value(), 2500.0);
    EXPECT_EQ(Display->UnitFactor(), u"k");
}

TEST_F(Segment, AutoPrefixScalesEveryValueAndFallsBackToTheExponentText) {
    Setup(u"Current", u"A", 6, 3);
    Display->SetValue(0.0123);
    EXPECT_EQ(Display->UnitFactor(), u"");  // below the threshold: unscaled
    Display->SetAutoPrefix(true);           // the pipeline runs again at once
    // 0.0123 A becomes 12.3 with "m".
    EXPECT_EQ(Child().Value(), 12.3);
    EXPECT_EQ(Display->UnitFactor(), u"m");

    struct Case {
        double Value;
        double ChildValue;
        const char* Prefix;
    } cases[] = {
        {1e21, 1.0, "e+21"},  // power 7, past "E"
        {2.5e-12, 2.5, "p"},
        {-4700, -4.7, "k"},
        {5, 5, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Value);
        Display->SetValue(c.Value);
        EXPECT_EQ(Child().Value(), c.ChildValue);
        EXPECT_EQ(Utf8(Display->UnitFactor()), c.Prefix);
    }

    // With 7 integer cells the power drops by one: 2.5e-12 is 2500 e-15.
    Setup(u"Current", u"A", -1, -1);
    Display->SetValueIsInt(true);
    Display->SetValue(2.5e-12);
    EXPECT_EQ(Child().Value(), 2500.0);
    EXPECT_EQ(Utf8(Display->UnitFactor()), "e-15");
}

TEST_F(Segment, NaNShowsDashesWithoutPrefixAndTheNextNumberAlwaysRuns) {
    Setup(u"Voltage", u"Vrms", 6, 1);
    Display->SetValue(123456);
    Display->SetValue(kNaN);
    EXPECT_TRUE(std::isnan(Display->Value()));
    EXPECT_TRUE(std::isnan(Child().Value()));
    // NaN shows a dash in each of the seven cells.
    EXPECT_EQ(Child().Text(), "-------");
    EXPECT_EQ(Display->UnitFactor(), u"");
    {
        TDrawRecorder recorder;
        // A second NaN draws nothing.
        Display->SetValue(kNaN);
        EXPECT_TRUE(recorder.Calls().empty());
    }
    // With one decimal, 0 is 0.0 and shows in two cells.
    Display->SetValue(0.0);
    EXPECT_EQ(Child().Text(), "     00");
}

TEST_F(Segment, TheSameNumberAgainDoesNothing) {
    Setup(u"Voltage", u"Vrms", 6, 1);
    Display->SetValue(7.5);
    // Flushes pending paints of both controls, so the recorder below sees only what the repeated
    // setters cause.
    Display->Update();
    Child().Update();
    TDrawRecorder recorder;
    Display->SetValue(7.5);
    Display->SetDigitCount(6);
    Display->SetDecimalCount(1);
    Display->SetValueIsInt(false);
    Display->SetDisplayColor(vcl::clWhite);
    Display->SetAutoPrefix(false);
    Display->Update();
    Child().Update();
    EXPECT_TRUE(recorder.Calls().empty());
    // The first 7.5 widened the max from 0 through auto-range.
    EXPECT_EQ(Display->MaxValue(), 7.5);
}

TEST_F(Segment, InfinityReachesTheChildUnscaledWithoutPrefixOrWidening) {
    Setup(u"Voltage", u"Vrms", 6, 1);
    Display->SetValue(123456);
    Display->SetValue(HUGE_VAL);
    EXPECT_EQ(Child().Text(), "    INF");
    EXPECT_EQ(Display->UnitFactor(), u"");
    // Infinity leaves the max at 123456, the bound that the earlier value widened it to.
    EXPECT_EQ(Display->MaxValue(), 123456.0);
    Display->SetValue(-HUGE_VAL);
    EXPECT_EQ(Child().Text(), "   -INF");
}

TEST_F(Segment, ANewCountReappliesTheUnchangedValue) {
    Setup(u"Voltage", u"Vrms", 6, 1);
    Display->SetValue(3.14159);
    // Changing the count re-applies 3.14159. The child keeps the full value and, with two
    // decimals, shows 3.14 as "314".
    Display->SetDecimalCount(2);
    EXPECT_EQ(Child().DecimalCount(), 2);
    EXPECT_EQ(Child().Value(), 3.14159);
    EXPECT_EQ(Child().Text(), "    314");

    // Fewer integer cells: the same value now needs a prefix.
    Display->SetDecimalCount(1);
    Display->SetValue(12345.6);
    EXPECT_EQ(Display->UnitFactor(), u"");
    // 12345.6 with three decimals is 12345.600, eight digits for six cells, where one decimal
    // needed only six.
    Display->SetDecimalCount(3);
    EXPECT_EQ(Display->UnitFactor(), u"k");
    EXPECT_DOUBLE_EQ(Child().Value(), 12.3456);

    Display->SetValue(1e-20);
    Display->SetDigitCount(5);
    // AutoPrefix is off, so 1e-20 reaches the child unscaled, and a new digit count changes
    // neither value.
    EXPECT_EQ(Child().Value(), 1e-20);
    EXPECT_EQ(Display->Value(), 1e-20);
}

TEST_F(Segment, DigitCountSetsTheChildsCellsAndItsMinimumWidth) {
    Display->SetDigitCount(4);
    // The child gets one cell more than the digit count, so 4 gives 5 cells.
    EXPECT_EQ(Child().DigitCount(), 5);
    EXPECT_EQ(Child().Constraints()->MinWidth(), 89);
    Display->SetDigitCount(-1);  // automatic without a resolution
    EXPECT_EQ(Child().DigitCount(), 7);
    Display->SetDigitCount(-5);  // refused by the child
    EXPECT_EQ(Child().DigitCount(), 7);
    // 0 gives the child one cell.
    Display->SetDigitCount(0);
    EXPECT_EQ(Child().DigitCount(), 1);
}

TEST_F(Segment, ResolutionWritesAlwaysRunTheirRule) {
    Display->SetDecimalCount(-1);
    Child().SetDecimalCount(5);  // behind the display's back
    Display->SetResolution(0);   // unchanged, but the defaults come back
    EXPECT_EQ(Child().DecimalCount(), 3);
    Display->SetValueIsInt(true);
    // Integer values then set the decimals to 0.
    EXPECT_EQ(Child().DecimalCount(), 0);
}

TEST_F(Segment, AResolutionLetsThePipelineSetDigitsDecimalsAndPrefix) {
    Display->SetMinMaxValue(0, 100000);
    Display->SetResolution(16);
    Display->SetValue(12345.6);
    EXPECT_DOUBLE_EQ(Child().Value(), 12.3456);
    EXPECT_EQ(Display->UnitFactor(), u"k");
    EXPECT_EQ(Child().DigitCount(), 6);  // 5 digits, one cell more
    EXPECT_EQ(Child().DecimalCount(), 2);

    // A fixed digit count shifts the decimals by what it adds.
    Display->SetDigitCount(6);
    // A fixed count of 6 gives 7 cells, one more than the resolution chose, and the decimals rise
    // by the same one, from 2 to 3.
    EXPECT_EQ(Child().DigitCount(), 7);
    EXPECT_EQ(Child().DecimalCount(), 3);

    // Back to no resolution: the default counts, and the prefix stays until the next value.
    Display->SetDigitCount(-1);
    Display->SetResolution(0);
    EXPECT_EQ(Child().DigitCount(), 7);
    EXPECT_EQ(Child().DecimalCount(), 3);
    EXPECT_EQ(Display->UnitFactor(), u"k");
    Display->SetValue(12.5);
    EXPECT_EQ(Display->UnitFactor(), u"");
}

TEST_F(Segment, HalfColorDimsTheDisplayColourDownToTheBackground) {
    EXPECT_EQ(Child().HalfColor(), 0x333333);
    Display->Settings()->SetBackGroundColor(0x202020);
    Display->SetDisplayColor(0xFF0000);  // pure blue
    // The blue channel gets 0x33, a fifth of 0xFF. The two channels where the colour is 0 take the
    // background's 0x20.
    EXPECT_EQ(Child().HalfColor(), 0x332020);
    EXPECT_EQ(Child().OnColor(), 0xFF0000);
    EXPECT_EQ(Child().OffColor(), 0x202020);
    EXPECT_EQ(Child().Color(), 0x202020);
}

TEST_F(Segment, MinimumSizeComesFromTheMeasuredTextsAndTheChild) {
    int events = 0;
    // The event reports the display as its sender.
    Display->SetOnMinSizeChanged([&](vcl::TObject* Sender) {
        EXPECT_EQ(Sender, Display);
        ++events;
    });
    Setup(u"Voltage", u"Vrms", 6, 1);
    // DejaVu Sans Bold at 10 points: "Voltage" 56 x 15, "Vrms" 38 x 15, "M" 13 wide. The unit gets
    // 17 pixels more; the child is 127 x 23: 8 + 127 + 4 + 55 = 194 wide, 15 + 16 + 23 = 54 high.
    EXPECT_EQ(Display->Constraints()->MinWidth(), 194);
    EXPECT_EQ(Display->Constraints()->MinHeight(), 54);
    EXPECT_EQ(Display->Height(), 54);
    EXPECT_EQ(events, 1);

    // Neither the value nor its prefix changes it; a longer caption that outgrows the rest does.
    Display->SetValue(123456);
    Display->SetCaption(u"Voltage");
    EXPECT_EQ(events, 1);
    Display->SetCaption(u"Impedance of the line under load");
    EXPECT_GT(Display->Constraints()->MinWidth(), 194);
    EXPECT_EQ(events, 2);
}

TEST_F(Segment, PaintsAtScaleOneAtItsMinimumSize) {
    Setup(u"Voltage", u"Vrms", 6, 1);
    Display->SetValue(123456);
    Form.SetWidth(194);
    ASSERT_EQ(Bounds(*Display), (TRect{0, 0, 194, 54}));
    // At 194 x 54, its minimum size, the display paints at scale 1.
    EXPECT_EQ(Display->GetScale(), 1.0f);
    const auto calls = Paint();
    // Four calls land on the display's canvas: the background fill, the framed round rectangle,
    // the caption and the unit line. The digits are drawn by the child on its own canvas.
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].Kind, TDrawCall::TKind::FillRect);
    EXPECT_EQ(calls[0].Rect, (TRect{0, 0, 194, 54}));
    EXPECT_EQ(calls[1].Kind, TDrawCall::TKind::RoundRect);
    // The frame starts 4 pixels below the top edge.
    EXPECT_EQ(calls[1].Rect, (TRect{0, 4, 194, 54}));
    EXPECT_EQ(calls[1].Corner, (TSize{10, 10}));
    EXPECT_EQ(calls[1].PenColor, vcl::clWhite);
    EXPECT_EQ(calls[1].BrushColor, vcl::clBlack);
    EXPECT_EQ(calls[2].Kind, TDrawCall::TKind::TextOut);
    EXPECT_EQ(calls[2].Text, u"Voltage");
    EXPECT_EQ(calls[2].Rect.Left, 4);
    EXPECT_EQ(calls[2].Rect.Top, 8);
    EXPECT_EQ(calls[2].FontHeight, -13);
    EXPECT_EQ(calls[2].FontStyle, vcl::TFontStyles{vcl::TFontStyle::fsBold});
    EXPECT_EQ(calls[2].FontColor, vcl::clWhite);
    EXPECT_EQ(calls[2].BrushColor, vcl::clBlack);  // on the background
    // The unit line begins with the prefix "k" chosen for 123456.
    EXPECT_EQ(calls[3].Text, u"kVrms");
    // The unit line right of the child, its text centred on the child's height.
    EXPECT_EQ(calls[3].Rect.Left, 127 + 9);
    EXPECT_EQ(calls[3].Rect.Top, 15 + 12 + 4);
    // The child below the caption: 12 + the font's 13 pixels.
    EXPECT_EQ(Bounds(Child()), (TRect{4, 25, 4 + 127, 25 + 23}));
    EXPECT_EQ(Child().Space(), 6);
}

TEST_F(Segment, PaintsTwiceAsLargeAtTwiceItsMinimumSize) {
    Setup(u"Voltage", u"Vrms", 6, 1);
    Form.SetWidth(388);
    Display->SetHeight(108);
    // 388 x 108 is twice the minimum size in both directions.
    EXPECT_EQ(Display->GetScale(), 2.0f);
    const auto calls = Paint();
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[2].FontHeight, -27);  // 20 points
    EXPECT_EQ(calls[2].Rect.Left, 8);
    EXPECT_EQ(calls[2].Rect.Top, 12);
    // Both positions double their scale-1 values of 136 and 31.
    EXPECT_EQ(calls[3].Rect.Left, 2 * 136);
    EXPECT_EQ(calls[3].Rect.Top, 2 * 31);
    EXPECT_EQ(Bounds(Child()), (TRect{8, 47, 8 + 254, 47 + 46}));  // 20 + the font's 27 pixels
    EXPECT_EQ(Child().Space(), 12);
    EXPECT_EQ(Child().DigitWidth(), 26.0);  // the child's geometry follows its new size

    // Wider but not taller: the smaller ratio wins.
    Display->SetHeight(54);
    EXPECT_EQ(Display->GetScale(), 1.0f);
}

TEST_F(Segment, ScaleIsSinglePrecision) {
    Setup(u"Voltage", u"Vrms", 6, 1);
    // A minimum size that makes the width ratio exactly 1.3, stored in single precision as slightly less.
    Display->Constraints()->SetMinWidth(100);
    Display->Constraints()->SetMinHeight(50);
    Form.SetWidth(130);
    // The height ratio is 100 / 50 = 2, so the width ratio 130 / 100 sets the scale.
    Display->SetHeight(100);
    EXPECT_EQ(Display->GetScale(), 1.3f);
    const auto calls = Paint();
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[2].FontHeight, -16);                           // Floor(10 x scale) = 12 points, not 13
    EXPECT_EQ(calls[2].Rect.Left, 5);                              // Floor(5.2)
    EXPECT_EQ(Bounds(Child()), (TRect{5, 30, 5 + 165, 30 + 29}));  // Floor(10.4) + 4 + 16; 29.9; 165.1
    // The gap of 6 at scale 1 becomes Floor(7.8) = 7.
    EXPECT_EQ(Child().Space(), 7);
}

TEST_F(Segment, RegularRepaintsLeaveTheChildAlone) {
    Setup(u"Voltage", u"Vrms", 6, 1);
    Paint();
    Child().Update();
    TDrawRecorder recorder;
    // A second paint of the display makes the child draw nothing.
    Paint();
    Child().Update();
    EXPECT_TRUE(recorder.CallsOn(Child().Canvas()).empty());
}

TEST_F(Segment, ANewBackgroundRepaintsTheDisplayWhichRecoloursTheChild) {
    Setup(u"Voltage", u"Vrms", 6, 1);
    Paint();
    Child().Update();
    Display->Settings()->SetBackGroundColor(0x102030);
    EXPECT_EQ(Child().Color(), vcl::clBlack);  // not yet: the paint brings it
    const auto calls = Paint();
    EXPECT_EQ(calls[0].BrushColor, 0x102030);
    EXPECT_EQ(Child().Color(), 0x102030);
    EXPECT_EQ(Child().OffColor(), 0x102030);
    TDrawRecorder recorder;
    // The display's paint handed the new background to the child, so the child draws again.
    Child().Update();
    EXPECT_FALSE(recorder.CallsOn(Child().Canvas()).empty());
}

TEST_F(Segment, AShownDisplayDrawsItsFrameTextsAndDigits) {
    Setup(u"Voltage", u"Vrms", 6, 1);
    Display->SetValue(888.8);
    Form.SetWidth(194);
    Form.Show();
    // Pixels of the shown display, which is 194 x 54 at its minimum size.
    const vcl::test::TWindowImage image = vcl::test::GrabWindow(*Display);
    ASSERT_EQ(image.Width, 194);
    ASSERT_EQ(image.Height, 54);
    auto whiteIn = [&](TRect R) {
        int n = 0;
        for (int y = R.Top; y < R.Bottom; ++y)
            for (int x = R.Left; x < R.Right; ++x)
                n += image.Pixel(x, y) == vcl::clWhite;
        return n;
    };
    EXPECT_EQ(image.Pixel(0, 0), vcl::clBlack);    // above the frame
    EXPECT_EQ(image.Pixel(0, 4), vcl::clBlack);    // a rounded corner
    EXPECT_EQ(image.Pixel(97, 4), vcl::clWhite);   // the frame's top edge
    EXPECT_EQ(image.Pixel(97, 53), vcl::clWhite);  // and its bottom edge
    EXPECT_GT(whiteIn({4, 8, 60, 23}), 20);        // the caption
    EXPECT_GT(whiteIn({136, 31, 190, 46}), 20);    // the unit
    EXPECT_GT(whiteIn({4, 25, 131, 48}), 200);     // the digits 888.8
    // The caption's line has no white to the right of the caption; the unit text lies lower, from
    // 31.
    EXPECT_EQ(whiteIn({60, 8, 190, 23}), 0);
}

TEST_F(Segment, ChildDragEventsArriveAsTheDisplays) {
    bool accept = true;
    Child().DragOver(nullptr, 3, 4, vcl::TDragState::dsDragMove, accept);
    EXPECT_FALSE(accept);  // no handler on the display

    vcl::TObject* sender = nullptr;
    vcl::TObject source;
    std::vector<int> seen;
    // The child passes its drag events to the display's handlers with the display as sender and
    // the coordinates unchanged.
    Display->SetOnDragOver(
        [&](vcl::TObject* Sender, vcl::TObject* Source, int X, int Y, vcl::TDragState, bool& Accept) {
            sender = Sender;
            EXPECT_EQ(Source, &source);
            seen = {X, Y};
            Accept = true;
        });
    Display->SetOnDragDrop([&](vcl::TObject* Sender, vcl::TObject*, int X, int Y) {
        sender = Sender;
        seen = {X, Y, 0};
    });
    Child().DragOver(&source, 3, 4, vcl::TDragState::dsDragEnter, accept);
    EXPECT_TRUE(accept);
    EXPECT_EQ(sender, Display);
    EXPECT_EQ(seen, (std::vector<int>{3, 4}));  // relative to the child
    sender = nullptr;
    Child().DragDrop(&source, 5, 6);
    EXPECT_EQ(sender, Display);
    EXPECT_EQ(seen, (std::vector<int>{5, 6, 0}));
}

TEST_F(Segment, AutoDigitCountSwitchesOnlyTheDefaultAndTheAutomaticCounts) {
    TMeterDisplaySegmentSettings& settings = *Display->Settings();
    int changes = 0;
    settings.SetOnChange([&](vcl::TObject*) { ++changes; });
    // Switching the flag off fixes the automatic -1 counts at 6 and 3, and switching it on makes
    // them -1 again.
    settings.SetAutoDigitCount(false);
    EXPECT_EQ(Display->DigitCount(), 6);
    EXPECT_EQ(Display->DecimalCount(), 3);
    settings.SetAutoDigitCount(true);
    EXPECT_EQ(Display->DigitCount(), -1);
    EXPECT_EQ(Display->DecimalCount(), -1);
    EXPECT_EQ(changes, 2);

    // Counts set by hand survive both switches, but each switch still fires OnChange.
    Display->SetDigitCount(6);
    Display->SetDecimalCount(1);  // as HX730 sets its displays
    settings.SetAutoDigitCount(false);
    settings.SetAutoDigitCount(true);
    EXPECT_EQ(Display->DigitCount(), 6);
    EXPECT_EQ(Display->DecimalCount(), 1);
    EXPECT_EQ(changes, 4);
    // Setting the flag it already has fires nothing.
    settings.SetAutoDigitCount(true);
    EXPECT_EQ(changes, 4);
}

TEST_F(Segment, ADisplayShowingTheDefaultColourFollowsANewDefault) {
    TMeterDisplaySegmentSettings& settings = *Display->Settings();
    // The display still shows the default colour, so it takes the new default.
    settings.SetDefaultColor(0x0000FF);
    EXPECT_EQ(Display->DisplayColor(), 0x0000FF);
    EXPECT_EQ(Child().OnColor(), 0x0000FF);

    Display->SetDisplayColor(0x00FF00);
    // A display with a colour of its own keeps it when the default changes.
    settings.SetDefaultColor(0xFF0000);
    EXPECT_EQ(Display->DisplayColor(), 0x00FF00);
    EXPECT_EQ(settings.DefaultColor(), 0xFF0000);
}

TEST_F(Segment, AssignCopiesSegmentSettingsThroughTheDestinationsAccessors) {
    TMeterDisplaySegment other(nullptr);
    TMeterDisplaySegmentSettings& source = *other.Settings();
    source.SetBackGroundColor(0x101010);
    source.SetDefaultColor(0x00FFFF);
    source.SetAutoDigitCount(false);

    TMeterDisplaySegmentSettings& dest = *Display->Settings();
    int changes = 0;
    dest.SetOnChange([&](vcl::TObject*) { ++changes; });
    // Three properties bring three OnChange calls, because Assign writes through the setters.
    dest.Assign(&source);
    EXPECT_EQ(dest.BackGroundColor(), 0x101010);
    EXPECT_EQ(dest.DefaultColor(), 0x00FFFF);
    EXPECT_FALSE(dest.AutoDigitCount());
    EXPECT_EQ(changes, 3);
    // Through the accessors: the display followed the default colour and took the fixed counts.
    EXPECT_EQ(Display->DisplayColor(), 0x00FFFF);
    EXPECT_EQ(Display->DigitCount(), 6);
    EXPECT_EQ(Display->DecimalCount(), 3);
}

TEST_F(Segment, AssignIntoPlainSettingsFailsAtTheMissingFlagAfterTheColours) {
    TMeterDisplaySegmentSettings& source = *Display->Settings();
    source.SetBackGroundColor(0x101010);
    source.SetDefaultColor(0x00FFFF);
    TCustomMeterDisplaySettings plain(nullptr);
    // The plain settings lack the flag, so Assign throws there, after both colours are already
    // written.
    EXPECT_THROW(plain.Assign(&source), vcl::EReadError);
    EXPECT_EQ(plain.BackGroundColor(), 0x101010);
    EXPECT_EQ(plain.DefaultColor(), 0x00FFFF);

    vcl::TFont font;
    try {
        font.Assign(&source);
        FAIL() << "no assignment error";
    } catch (const vcl::EConvertError& e) {
        EXPECT_STREQ(e.what(), "Cannot assign a TMeterDisplaySegmentSettings to a TFont");
    }
    // The failed Assign left the font's colour at its default.
    EXPECT_EQ(font.Color(), vcl::clBlack);
}

}  // namespace
