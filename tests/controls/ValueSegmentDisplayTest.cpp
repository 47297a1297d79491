/*
 * Tests TValueSegmentDisplay, which formats its value through the value-text rules, removes the
 * decimal separator and right-aligns the result in its cells. NaN shows dashes. A value equal to
 * the current one is not formatted again. The value power shifts the decimals and the separator
 * before leading zeros are dropped. Begin/EndUpdateValueText keep a nesting count that defers
 * formatting until it returns to zero. On a window, a new value repaints only the cells whose
 * characters changed.
 */
#include "SegmentDisplay.h"

#include "vcl/Forms.h"
#include "vcl/TestHooks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <type_traits>

namespace {

using namespace controls;
using vcl::test::TDrawCall;
using vcl::test::TDrawRecorder;

// The meter display used in the last test inherits all the value-display behaviour checked here.
static_assert(std::is_base_of_v<TValueSegmentDisplay, TMeterSegmentDisplay>);
static_assert(std::is_base_of_v<TSegmentDisplay, TValueSegmentDisplay>);

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// One blank per cell, the marker Scribble writes so that a later reformat can be detected.
constexpr const char* kBlank = "       ";

// A 7-cell value display with "." as the decimal separator.
class ValueDisplay : public ::testing::Test {
protected:
    // FormatSettings is shared by the whole process, so the fixture saves the separator here and
    // the destructor restores it. The separator test switches it to a comma.
    ValueDisplay() : FOld(vcl::FormatSettings.DecimalSeparator) {
        vcl::FormatSettings.DecimalSeparator = u'.';
        Display.SetDigitCount(7);
    }
    ~ValueDisplay() override { vcl::FormatSettings.DecimalSeparator = FOld; }

    // Blanks the cells behind the display's back, so that a later formatting shows.
    void Scribble() { Display.SetText(kBlank); }

    char16_t FOld;
    TValueSegmentDisplay Display{nullptr};
};

// The text without its separator is cut to the last 7 characters. "1.234568E7" becomes "1234568E7"
// and shows as "34568E7". The "-100000.0" case loses its sign the same way.
TEST_F(ValueDisplay, ShowsTheValueTextWithoutItsSeparator) {
    struct Case {
        int Decimals;
        double Value;
        const char* Text;
    } cases[] = {
        {1, 230.14, "   2301"},     {1, 0.05, "     01"},     {1, -0.04, "     00"},    {3, 50.0125, "  50013"},
        {3, 0.5, "   0500"},        {3, 999.9996, "1000000"}, {1, kNaN, "-------"},     {3, 0.0, "   0000"},
        {1, -99999.96, "1000000"},   // -100000.0: the sign is cut off
        {1, 12345678.9, "34568E7"},  // 1.234568E7
        {3, -0.0004, "   0000"},    {3, -0.0006, "  -0001"},  {1, HUGE_VAL, "    INF"}, {1, -HUGE_VAL, "   -INF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Value << " with " << c.Decimals << " decimals");
        Display.SetDecimalCount(c.Decimals);
        Display.SetValue(c.Value);
        EXPECT_EQ(Display.Text(), c.Text);
        // Needed because setting the current value again formats nothing.
        Display.SetValue(1.25);  // so that the next value is always new
    }
}

// The formatted decimals are the decimal count minus the power: 3 - (-3) = 6 turns 0.0012346 into
// 0.001235. The separator then moves back by the power, giving 0001.235, and the leading zeros are
// dropped, giving 1235 in the cells.
TEST_F(ValueDisplay, ValuePowerShiftsTheDecimalsAndDropsLeadingZeros) {
    struct Case {
        int Decimals;
        int Power;
        double Value;
        const char* Text;
    } cases[] = {
        {3, -3, 0.0012346, "   1235"},  // 0.001235 -> 0001.235 -> 1.235, the value in thousandths
        {3, 2, 12.3456, "    123"},     // 12.3 behind the dot: the value in hundreds
        {3, -3, -0.0012346, "  -1235"},
        {3, -3, 0.0, "    000"},        // 0.000000 -> 0000.000 -> .000: the run takes every zero
        {1, -3, 0.5, "   5000"},        // 0.5000 -> 0500.0 -> 500.0
        {3, -5, 0.0012346, " 120000"},  // P = 2: 0.00120000 -> 000120.000 -> 120.000
        {0, -5, 0.0012346, "    120"},  // 0.00120 -> 000120, too short for the separator -> 120
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Value << " with " << c.Decimals << " decimals, power " << c.Power);
        Display.SetDecimalCount(c.Decimals);
        Display.SetValuePower(static_cast<std::int8_t>(c.Power));
        Display.SetValue(c.Value);
        EXPECT_EQ(Display.Text(), c.Text);
        Display.SetValue(1.25);
    }
}

TEST_F(ValueDisplay, ShiftDropsTheZerosBeforeTheMovedSeparator) {
    // D = 3 + 1 = 4 decimals, P = 6: 0.0013 -> 00.013 -> .013, the last character always stays.
    Display.SetDecimalCount(3);
    Display.SetValuePower(-1);
    Display.SetValue(0.0013);
    EXPECT_EQ(Display.Text(), "    013");
    Display.SetDecimalCount(0);  // D = 1: 0.0 -> 00 (too short to move the separator) -> 0
    Display.SetValue(0.0);
    EXPECT_EQ(Display.Text(), "      0");
}

// The equality check treats -0.0 as equal to 0.0 and NaN as equal to NaN, so neither repeat
// reformats.
TEST_F(ValueDisplay, UnchangedValueFormatsNothing) {
    Display.SetValue(1.5);
    Scribble();
    Display.SetValue(1.5);
    EXPECT_EQ(Display.Text(), kBlank);

    Display.SetValue(0.0);
    Scribble();
    Display.SetValue(-0.0);  // equal to 0.0
    EXPECT_EQ(Display.Text(), kBlank);

    Display.SetValue(kNaN);
    EXPECT_EQ(Display.Text(), "-------");
    Scribble();
    Display.SetValue(kNaN);
    EXPECT_EQ(Display.Text(), kBlank);

    Display.SetValue(0.0);  // a number after NaN always formats
    EXPECT_EQ(Display.Text(), "      0");
}

// Digit and decimal count writes reformat the current value on every call, even when the count is
// unchanged or the digit count 0 is refused. An unchanged value power does not reformat.
TEST_F(ValueDisplay, CountWritesFormatAgainEvenWhenRefusedOrUnchanged) {
    Display.SetDecimalCount(3);
    Display.SetValue(2.5);
    struct Case {
        const char* Name;
        void (*Write)(TValueSegmentDisplay&);
    } cases[] = {
        {"the same digit count", [](TValueSegmentDisplay& d) { d.SetDigitCount(7); }},
        {"a refused digit count", [](TValueSegmentDisplay& d) { d.SetDigitCount(0); }},
        {"the same decimal count", [](TValueSegmentDisplay& d) { d.SetDecimalCount(3); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Scribble();
        c.Write(Display);
        EXPECT_EQ(Display.Text(), "   2500");
    }
    Scribble();
    Display.SetValuePower(0);  // unchanged: nothing
    EXPECT_EQ(Display.Text(), kBlank);
}

TEST_F(ValueDisplay, DecimalSeparatorFollowsTheUserNumberFormat) {
    vcl::FormatSettings.DecimalSeparator = u',';
    Display.SetDecimalCount(1);
    Display.SetValue(230.14);
    EXPECT_EQ(Display.Text(), "   2301");
}

// Changes made while updates are open are only shown when the outermost End brings the count back
// to zero. That End uses the latest value, 3.0, and decimal count, 2, giving "300". An End with no
// change in between formats nothing.
TEST_F(ValueDisplay, OpenUpdatesDeferTheFormattingToTheLastEnd) {
    Display.SetDecimalCount(1);
    Display.SetValue(1.0);
    Display.BeginUpdateValueText();
    Display.BeginUpdateValueText();
    Display.SetValue(2.0);
    Display.SetDecimalCount(2);
    Display.SetValue(3.0);
    EXPECT_EQ(Display.Text(), "     10");
    Display.EndUpdateValueText();
    EXPECT_EQ(Display.Text(), "     10");
    Display.EndUpdateValueText();
    EXPECT_EQ(Display.Text(), "    300");

    Scribble();
    Display.BeginUpdateValueText();
    Display.EndUpdateValueText();  // nothing was outdated
    EXPECT_EQ(Display.Text(), kBlank);
}

// An End without a Begin drives the count negative and defers formatting. Once the count is back
// at zero, the next change formats immediately.
TEST_F(ValueDisplay, UnmatchedEndKeepsFormattingDeferredUntilTheCountIsZeroAgain) {
    Display.SetValue(1.0);
    Display.EndUpdateValueText();  // count -1
    Display.SetValue(2.0);
    EXPECT_EQ(Display.Text(), "      1");
    Display.BeginUpdateValueText();  // back to 0, but Begin does not format
    EXPECT_EQ(Display.Text(), "      1");
    Display.SetValue(3.0);
    EXPECT_EQ(Display.Text(), "      3");
}

// A negative decimal count rounds to whole units, so 12345.6 shows as 12346. The recorded drawing
// is checked for ellipse calls, which would mark a painted dot.
TEST_F(ValueDisplay, NegativeDecimalCountFormatsWholeUnitsWithoutADot) {
    vcl::TForm form(nullptr);
    form.HandleNeeded();
    auto* d = new TValueSegmentDisplay(&form);
    d->SetParent(&form);
    d->SetDigitCount(7);
    d->SetBounds(0, 0, 127, 23);
    d->SetDecimalCount(-2);
    d->SetValue(12345.6);
    EXPECT_EQ(d->Text(), "  12346");
    TDrawRecorder recorder;
    d->Update();
    for (const TDrawCall& call : recorder.Calls())
        EXPECT_NE(call.Kind, TDrawCall::TKind::Ellipse);
}

TEST_F(ValueDisplay, NewValueOnAWindowRedrawsOnlyTheChangedCells) {
    vcl::TForm form(nullptr);
    form.HandleNeeded();
    auto* d = new TMeterSegmentDisplay(&form);
    d->SetParent(&form);
    d->SetDigitCount(7);
    d->SetSpace(6);
    d->SetDecimalCount(3);
    d->SetBounds(0, 0, 127, 23);
    d->SetValue(0.5);
    d->Update();
    // Recording starts after the first paint, so only the repaint caused by 0.51 is captured.
    TDrawRecorder recorder;
    d->SetValue(0.51);  // 0500 -> 0510: cell 1 only, segments a, d, e and f
    EXPECT_EQ(d->Text(), "   0510");
    const auto calls = recorder.CallsOn(d->Canvas());
    // Changing 0 to 1 switches off segments a, d, e and f of that one cell, so there are exactly
    // four draws, each in the off color.
    ASSERT_EQ(calls.size(), 4u);
    for (const TDrawCall& call : calls)
        EXPECT_EQ(call.BrushColor, d->OffColor());
}

}  // namespace
