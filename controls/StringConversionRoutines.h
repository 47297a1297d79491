// Number texts of the displays: the decimal form of a value rounded for display, the engineering
// exponent and SI prefix of a value, the digits that suit a resolution in bits, and the value text
// of the seven-segment value displays. No other unit formats digits or prefixes.
#pragma once

#include "vcl/SysUtils.h"

#include <array>
#include <cstdint>
#include <string>

namespace controls {

// The prefix characters of the powers of 1000 from -4 to 6; the space stands for no prefix.
extern const std::array<char16_t, 11> PrefixTexts;

// The significant decimal digits that b bits carry, floor(b log10 2) + 1, for b from 0 to 64;
// entry 0 (no resolution given) is 6.
extern const std::array<std::int32_t, 65> DigitsForBits;

struct TDisplayDigits {
    std::int32_t Digits = 0;    // significant decimal digits of the resolution
    std::int32_t Decimals = 0;  // decimals to show for the scaled value; may be negative
    std::int32_t Power = 0;     // power of 1000 of the SI prefix
    double ScaledValue = 0.0;   // the value divided by 1000 to the power Power
};

// A value as +-0.d1d2d3... x 10^Exponent. Digits holds 0 to 18 characters "0" to "9" whose first and
// last are not "0"; no digits stands for zero, which is never negative.
struct TDecimalForm {
    bool Negative = false;
    std::string Digits;
    int Exponent = 0;
    friend bool operator==(const TDecimalForm&, const TDecimalForm&) = default;
};

// Base to the integer power N, exact in extended precision as far as the format holds it; a negative
// N gives the reciprocal of the positive power.
long double IntPower(long double Base, int N);

// X (a finite number) rounded for display: its exact binary value rounded once to 18 significant
// digits (ties to even), then kept to at most Digits significant digits and, in the second form, to
// no digit below the Decimals-th decimal, rounding half away from zero at the last kept digit.
TDecimalForm GetDecimalForm(double X, int Digits);
TDecimalForm GetDecimalForm(double X, int Digits, int Decimals);

// The power of 1000 for X (a number) with A digit places (at least 1) and an offset of B decimal
// places; 0 for |X| below 10^-12. With A = 6 and B = 3: x / 1000^result keeps 1 to 3 integer digits.
std::int32_t GetEngineeringExponent(std::int32_t A, std::int32_t B, double X);

// The SI prefix of the power of 1000 P: "p" to "E", empty for 0, and "e" or "e+" with the decimal
// exponent outside -4 to 6.
vcl::WideString GetPrefixText(std::int32_t P);

// Digits, decimals, prefix power and scaled value for a value measured with Bits of resolution
// (0: none; outside 0 to 64 counts as 64) between MinValue and MaxValue. All arguments are numbers.
void GetDigitsForResolution(std::int32_t Bits, bool AutoPrefix, TDisplayDigits& R, double Value, double MinValue,
                            double MaxValue);

// The fixed-point text of Value (not NaN) with Precision significant digits and Decimals (0 or more;
// at most 18 are shown) decimals: "INF" or "-INF" for infinities, the exponent form ("1.234568E8")
// when the value has more integer digits than Precision, else the integer part and, for Decimals
// above 0, DecimalSeparator and exactly that many decimals. A value that rounds to zero has no sign.
vcl::WideString GetValueText(double Value, int Precision, int Decimals, char16_t DecimalSeparator);

// What the cells of a value display with DigitCount cells and DecimalCount decimals show of Value
// (not NaN): its value text without the decimal separator, whose place the display marks with its
// point. The cells show Value times 10^-ValuePower; a negative ValuePower also drops the zeros in
// front of the point.
vcl::AnsiString GetValueCells(double Value, int DigitCount, int DecimalCount, int ValuePower);

}  // namespace controls
