/*
 * Tests the conversions from a double to display text. GetDecimalForm rounds a value to n
 * significant digits or to D decimals and returns a sign flag, a digit string and an exponent.
 * GetEngineeringExponent picks the power of 1000 for such a value, and GetPrefixText names that
 * power. DigitsForBits and GetDigitsForResolution size a display from a bit count and a value
 * range. GetValueText writes the final fixed-point or exponent text.
 */
#include "StringConversionRoutines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace controls;
using vcl::WideString;

// Sentinel for the D column: with this value, Form calls the two-argument GetDecimalForm, which
// has no decimal limit.
constexpr int kUnlimited = std::numeric_limits<int>::min();

// Lets one table mix calls with and without a decimal limit by routing on the sentinel.
TDecimalForm Form(double X, int N, int D) { return D == kUnlimited ? GetDecimalForm(X, N) : GetDecimalForm(X, N, D); }

// The value reads as 0.Digits times 10 to the Exponent, so 230.14 with D = 1 gives "2301" and 3,
// which is 0.2301e3 = 230.1. A result that rounds to zero is the default form, so -0.04 and
// -0.0004 lose their sign, while -0.0006 keeps the negative flag. With 999.9996 and D = 3 the
// carry gives "1" and 4, which is 1000.
TEST(DecimalForm, RoundsTheEighteenDigitFormHalfAwayFromZero) {
    struct Case {
        double X;
        int N, D;
        TDecimalForm Expected;
    } cases[] = {
        {230.14, 7, 1, {false, "2301", 3}},
        {0.05, 7, 1, {false, "1", 0}},
        {-0.04, 7, 1, {}},
        {999.9996, 7, 3, {false, "1", 4}},
        {50.0125, 7, 3, {false, "50013", 2}},  // binary value 50.01250000000000284...
        {2.675, 7, 2, {false, "267", 1}},      // binary value 2.67499999999999982...
        {0.125, 7, 2, {false, "13", 0}},       // exactly 125: the tie goes away from zero
        {-0.0, 7, 3, {}},
        {-0.0004, 7, 3, {}},
        {-0.0006, 7, 3, {true, "1", -2}},
        {0.0, 7, kUnlimited, {}},
        {230, 6, kUnlimited, {false, "23", 3}},
        {999999.5, 6, kUnlimited, {false, "1", 7}},
        {12345.678, 7, 3, {false, "1234568", 5}},
        {0.5, 7, 0, {false, "1", 1}},  // k = 0: a first digit of 5 gives 1 and E + 1
        {0.49, 7, 0, {}},
        {123456789, 7, 1, {false, "1234568", 9}},
        {1e300, 7, 3, {false, "1", 301}},
        {-2.5e-12, 6, kUnlimited, {true, "25", -11}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.X << " n=" << c.N << " D=" << c.D);
        EXPECT_EQ(Form(c.X, c.N, c.D), c.Expected);
    }
}

// 123456 + 1/8192 is exactly 123456.0001220703125, which needs 19 digits. Rounding once to 18 with
// ties to even keeps ...0312 because 2 is even, and lifts ...0937 to ...0938.
TEST(DecimalForm, EighteenDigitFormIsTheExactValueRoundedOnceTiesToEven) {
    // Both values have 19 significant digits in binary, the last a 5.
    EXPECT_EQ(GetDecimalForm(123456 + 1.0 / 8192, 18).Digits, "123456000122070312");  // ...0312|5
    EXPECT_EQ(GetDecimalForm(123456 + 3.0 / 8192, 18).Digits, "123456000366210938");  // ...0937|5
    // With more than 18 digits asked, the 18-digit form is kept whole.
    EXPECT_EQ(GetDecimalForm(0.1, 30).Digits, "100000000000000006");  // 0.1000000000000000055511...
}

// Uses 6 significant digits and the arguments 6 and 3 throughout. 999999.4 rounds to 999999 and
// stays at power 1, while 999999.5 rounds to 1.00000e6 and moves to power 2. Magnitudes below
// 1e-12, like zero, give 0.
TEST(EngineeringExponent, GivesThePowerOf1000ThatKeepsOneToThreeIntegerDigits) {
    struct Case {
        double X;
        int Expected;
    } cases[] = {
        {1, 0},
        {-230, 0},
        {999.4, 0},
        {999999.4, 1},
        {999999.5, 2},
        {-999999.5, 2},
        {1000, 1},
        {0.5, -1},
        {0.001, -1},
        {0.00099, -2},
        {2.5e-12, -4},
        {0, 0},
        {-0.0, 0},
        {9.9e-13, 0},
        {1e-12, 0},  // the double nearest to 1e-12 lies below the bound
        {1e-12 * (1 + 1e-15), -4},
        {1e304, 100},
        {123456, 1},
        {2500.5, 1},
        {0.0123, -1},
        {-1e-9, -3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.X);
        EXPECT_EQ(GetEngineeringExponent(6, 3, c.X), c.Expected);
    }
}

// The expected power comes from the decimal form: for 2.5e-12 the exponent is -11, so the leading
// digit sits at 10^-12 and floor(-12 / 3) = -4. Each mantissa is tried with both signs.
TEST(EngineeringExponent, IsTheFloorOfTheLeadingDigitPowerOverThree) {
    // For |x| from 1e-12 to below 1e303, k being the power of ten of the leading digit after
    // rounding to 6 significant digits.
    for (int k = -12; k < 303; ++k) {
        // 9.99999 and 9.999994 both round to 9.99999, just below a carry into the next power of
        // ten.
        for (double mantissa : {1.0, 2.5, 9.99999, 9.999994}) {
            const double x = mantissa * std::pow(10.0, k);
            if (k == -12 && mantissa == 1.0)
                continue;  // the double nearest to 1e-12 lies below the bound
            const TDecimalForm form = GetDecimalForm(x, 6);
            const int leading = form.Exponent - 1;
            const int expected = static_cast<int>(std::floor(leading / 3.0));
            ASSERT_EQ(GetEngineeringExponent(6, 3, x), expected) << x;
            ASSERT_EQ(GetEngineeringExponent(6, 3, -x), expected) << -x;
        }
    }
}

// With 1 significant digit and offset 0, s is the leading-digit power. The rule then switches from
// ceiling to floor at 300.
TEST(EngineeringExponent, OtherPlacesAndOffsetsFollowTheTruncatingRule) {
    // s = c + b; below 300 the ceiling of s / 3, from 300 on the floor.
    EXPECT_EQ(GetEngineeringExponent(1, 0, 5), 0);        // 5E+0, s = 0
    EXPECT_EQ(GetEngineeringExponent(1, 0, 50), 1);       // 5E+1, s = 1: ceiling
    EXPECT_EQ(GetEngineeringExponent(1, 0, 0.05), 0);     // 5E-2, s = -2: ceiling 0
    EXPECT_EQ(GetEngineeringExponent(1, 0, 5e301), 100);  // s = 301: floor
}

// Powers -4 to 6 map to single prefix letters and 0 maps to empty text. Outside that range the
// text is an exponent of three times the power, so -5 gives e-15 and 7 gives e+21.
TEST(PrefixText, NamesThePowersOf1000) {
    struct Case {
        int P;
        const char16_t* Expected;
    } cases[] = {
        {-4, u"p"}, {-3, u"n"},    {-2, u"\u00B5"}, {-1, u"m"},       {0, u""},
        {1, u"k"},  {2, u"M"},     {3, u"G"},       {4, u"T"},        {5, u"P"},
        {6, u"E"},  {-5, u"e-15"}, {7, u"e+21"},    {-100, u"e-300"}, {100, u"e+300"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "power " << c.P);
        EXPECT_EQ(GetPrefixText(c.P), WideString(c.Expected));
    }
}

// Entry b is the decimal digit count of 2^b, which is floor(b * log10 2) + 1. For example 2^10 =
// 1024 has 4 digits. Entry 0 is 6 rather than 1.
TEST(DigitsForBits, IsTheDigitCountOfTwoToTheBits) {
    EXPECT_EQ(DigitsForBits[0], 6);
    for (int b = 1; b <= 64; ++b) {
        SCOPED_TRACE(testing::Message() << b << " bits");
        EXPECT_EQ(DigitsForBits[b], static_cast<int>(std::floor(b * std::log10(2.0L))) + 1);
    }
    EXPECT_EQ(DigitsForBits[63], 19);
    EXPECT_EQ(DigitsForBits[64], 20);
}

// Checks the digit count, decimals, power and scaled value. With 16 bits there are 5 digits
// (65536). The maximum 100000 at power 1 scales to 100, which has 3 integer digits, leaving 5 - 3
// = 2 decimals. Bit counts of -1, 65 and 70 all give 20 digits.
TEST(DigitsForResolution, FitsTheDigitsAndPrefixToTheLargestMagnitudeAndTheBits) {
    struct Case {
        int Bits;
        bool AutoPrefix;
        double Value, Min, Max;
        TDisplayDigits Expected;
    } cases[] = {
        {12, false, 3.14159, 0, 10, {4, 2, 0, 3.14159}},
        {16, false, 12345.6, 0, 100000, {5, 2, 1, 12.3456}},
        {8, false, 0.25, 0, 0.5, {3, 0, -1, 250}},
        {8, false, 0.004, 0, 0.001, {3, 2, -1, 4}},
        {4, false, 0.3, 0, 0.5, {2, -1, -1, 300}},
        {0, false, 12345, 0, 10, {6, 1, 0, 12345}},
        {0, true, 12345, 0, 10, {6, 4, 1, 12.345}},
        {70, false, 1, 0, 1, {20, 19, 0, 1}},
        {12, false, 0, 0, 0, {4, 3, 0, 0}},
        {-1, false, 0, 0, 0, {20, 19, 0, 0}},
        {65, false, 0, 0, 0, {20, 19, 0, 0}},
        {0, false, -12345, -20000, 0, {6, 1, 0, -12345}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Bits << " bits, auto prefix " << c.AutoPrefix << ", " << c.Value << " in ["
                                        << c.Min << ", " << c.Max << "]");
        TDisplayDigits r;
        GetDigitsForResolution(c.Bits, c.AutoPrefix, r, c.Value, c.Min, c.Max);
        EXPECT_EQ(r.Digits, c.Expected.Digits);
        EXPECT_EQ(r.Decimals, c.Expected.Decimals);
        EXPECT_EQ(r.Power, c.Expected.Power);
        EXPECT_DOUBLE_EQ(r.ScaledValue, c.Expected.ScaledValue);
    }
}

// Values are fixed point with D decimals, capped at 18. Digits beyond the P significant digits are
// filled with zeros: 12345.678 at P = 7 gives 12345.680. Once the integer digits exceed P, the
// text becomes a mantissa with trailing zeros dropped plus an exponent padded to D digits, so
// 100000000 with D = 2 gives 1E08.
TEST(ValueText, IsFixedPointUnlessTheIntegerDigitsExceedThePrecision) {
    struct Case {
        double Value;
        int P, D;
        const char16_t* Expected;
    } cases[] = {
        {230.14, 7, 1, u"230.1"},
        {0.05, 7, 1, u"0.1"},
        {-0.04, 7, 1, u"0.0"},
        {50.0125, 7, 3, u"50.013"},
        {0.5, 7, 3, u"0.500"},
        {999.9996, 7, 3, u"1000.000"},
        {0.125, 7, 2, u"0.13"},
        {12345.678, 7, 3, u"12345.680"},
        {-0.0, 7, 3, u"0.000"},
        {-0.0004, 7, 3, u"0.000"},
        {-0.0006, 7, 3, u"-0.001"},
        {0.0, 7, 3, u"0.000"},
        {-99999.96, 7, 1, u"-100000.0"},
        {12345678.9, 7, 1, u"1.234568E7"},
        {123456789, 7, 1, u"1.234568E8"},
        {123456789, 7, 3, u"1.234568E008"},
        {100000000, 7, 2, u"1E08"},
        {-123456789, 7, 0, u"-1.234568E8"},
        {1234567, 7, 0, u"1234567"},
        {0.0012346, 4, 6, u"0.001235"},
        {12.3456, 9, 1, u"12.3"},
        {7, 7, 0, u"7"},
        {0.5, 7, 0, u"1"},
        {1e-30, 7, 25, u"0.000000000000000000"},    // at most 18 decimals
        {1.6e-18, 7, 25, u"0.000000000000000002"},  // rounded at the 18th decimal
        {HUGE_VAL, 7, 1, u"INF"},
        {-HUGE_VAL, 7, 1, u"-INF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Value << " P=" << c.P << " D=" << c.D);
        EXPECT_EQ(GetValueText(c.Value, c.P, c.D, u'.'), WideString(c.Expected));
    }
}

// The separator replaces the dot in both the fixed-point and the exponent form.
TEST(ValueText, UsesTheGivenDecimalSeparator) {
    EXPECT_EQ(GetValueText(230.14, 7, 1, u','), u"230,1");
    EXPECT_EQ(GetValueText(12345678.9, 7, 1, u','), u"1,234568E7");
}

}  // namespace
