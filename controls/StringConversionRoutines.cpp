/*
 * Turns doubles into decimal digit strings and display texts. DecimalForm rounds a value to a
 * digit string and an exponent, read as 0.digits × 10^Exponent, which GetDecimalForm exposes and
 * ValueText lays out as fixed or scientific text with the separator position kept apart.
 * GetValueText inserts the separator there, while GetValueCells drops it and shifts the point for
 * the segment display. GetEngineeringExponent, GetPrefixText and GetDigitsForResolution pick
 * powers of 1000 and their prefix letters for scaled display.
 */
#include "StringConversionRoutines.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <optional>

namespace controls {

// Indexed by the power of 1000 plus 4, from p (P -4) to E (P 6).
const std::array<char16_t, 11> PrefixTexts = {u'p', u'n', u'\u00B5', u'm', u' ', u'k', u'M', u'G', u'T', u'P', u'E'};

// Looked up by bit count; GetDigitsForResolution sends counts outside 0..64 to entry 64.
const std::array<std::int32_t, 65> DigitsForBits = {6,  1,  1,  1,  2,  2,  2,  3,  3,  3,  4,  4,  4,  4,  5,  5,  5,
                                                    6,  6,  6,  7,  7,  7,  7,  8,  8,  8,  9,  9,  9,  10, 10, 10, 10,
                                                    11, 11, 11, 12, 12, 12, 13, 13, 13, 13, 14, 14, 14, 15, 15, 15, 16,
                                                    16, 16, 16, 17, 17, 17, 18, 18, 18, 19, 19, 19, 19, 20};

namespace {

constexpr int kFormDigits = 18;

TDecimalForm DecimalForm(double X, int N, std::optional<int> D) {
    // Zero, infinities and NaN give the empty form, with no digits.
    if (X == 0 || !std::isfinite(X))
        return {};
    // The exact binary value rounded once to 18 significant digits: d.ddddddddddddddddde+XX.
    char buffer[40];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, std::fabs(X), std::chars_format::scientific, kFormDigits - 1);
    const std::string text(buffer, result.ptr);
    const auto e = text.find('e');
    // Drops the point: 1234.5 becomes "1.23450000000000000e+03", giving digits
    // "123450000000000000" and exponent 4.
    std::string digits = text.substr(0, 1) + text.substr(2, e - 2);
    int exponent = std::stoi(text.substr(e + 1)) + 1;

    long long k = N;
    if (D) {
        // With decimals, k is the count of significant digits that reach D places after the point;
        // a negative limit means the value lies wholly below that place and rounds to zero.
        const long long limit = static_cast<long long>(exponent) + *D;
        if (limit < 0)
            return {};
        k = std::min<long long>(limit, N);
    }
    if (k < 0)
        return {};
    if (k < kFormDigits) {
        // With k 0 only the first digit decides: 0.006 at 2 decimals has exponent -2 and limit 0,
        // and its '6' rounds up to digits "1" with exponent -1, i.e. 0.01.
        const bool roundUp = digits[static_cast<std::size_t>(k)] >= '5';
        digits.resize(static_cast<std::size_t>(k));
        if (roundUp) {
            // Half away from zero at the last kept digit: 9s that carry are dropped.
            while (!digits.empty() && digits.back() == '9')
                digits.pop_back();
            // All kept digits were 9s: 9.96 at 2 digits becomes "1" with exponent 2, i.e. 10.
            if (digits.empty()) {
                digits.assign(1, '1');
                ++exponent;
            } else {
                ++digits.back();
            }
        }
    }
    // Trailing zeros go, so an all-zero result is the empty form.
    while (!digits.empty() && digits.back() == '0')
        digits.pop_back();
    if (digits.empty())
        return {};
    return {X < 0, digits, exponent};
}

vcl::WideString DecimalText(long long N) {
    const std::string s = std::to_string(N);
    return vcl::WideString(s.begin(), s.end());
}

// The value text cut at its decimal separator: Text without it, Point the number of characters in
// front of it (npos: the text has none).
struct TValueText {
    std::string Text;
    std::size_t Point = std::string::npos;
};

TValueText ValueText(double Value, int Precision, int Decimals) {
    if (std::isinf(Value))
        return {Value < 0 ? "-INF" : "INF"};
    const int d = std::min(Decimals, kFormDigits);
    const TDecimalForm form = GetDecimalForm(Value, Precision, d);
    const std::string& digits = form.Digits;
    const int e = form.Exponent;
    TValueText t;
    if (form.Negative)
        t.Text = "-";

    // Scientific form when the integer part needs more digits than Precision: 123456 at precision
    // 4 and 2 decimals rounds to "1235" with e 6 and gives "1235E05", Point 1, the exponent padded
    // to d digits.
    if (!digits.empty() && e > Precision) {
        t.Text += digits[0];
        if (digits.size() > 1) {
            t.Point = t.Text.size();
            t.Text.append(digits, 1);
        }
        std::string exponent = std::to_string(e - 1);
        if (d <= 4 && static_cast<int>(exponent.size()) < d)
            exponent.insert(0, static_cast<std::size_t>(d) - exponent.size(), '0');
        t.Text += 'E' + exponent;
        return t;
    }

    // Fixed form: 1234.5 at precision 6 and 2 decimals gives digits "12345" with e 4, the text
    // "123450" and Point 4.
    const std::size_t integerDigits = e > 0 ? static_cast<std::size_t>(e) : 0;
    if (integerDigits == 0) {
        t.Text += '0';
    } else {
        t.Text.append(digits, 0, integerDigits);
        t.Text.append(integerDigits - std::min(integerDigits, digits.size()), '0');
    }
    if (d > 0) {
        std::string decimals;
        // A value below 0.1 gets -e zeros before its digits: 0.0123 at 4 decimals has e -1 and
        // gives "0" then "0123".
        if (e < 0)
            decimals.append(static_cast<std::size_t>(-e), '0');
        if (digits.size() > integerDigits)
            decimals.append(digits, integerDigits);
        decimals.resize(static_cast<std::size_t>(d), '0');
        t.Point = t.Text.size();
        t.Text += decimals;
    }
    return t;
}

}  // namespace

long double IntPower(long double Base, int N) {
    long double r = 1.0L;
    // Multiplies |N| times, then takes the reciprocal for negative N; N 0 gives 1.
    for (long long i = 0; i < std::llabs(N); ++i)
        r *= Base;
    return N < 0 ? 1.0L / r : r;
}

TDecimalForm GetDecimalForm(double X, int Digits) { return DecimalForm(X, Digits, std::nullopt); }

TDecimalForm GetDecimalForm(double X, int Digits, int Decimals) { return DecimalForm(X, Digits, Decimals); }

std::int32_t GetEngineeringExponent(std::int32_t A, std::int32_t B, double X) {
    // 10^-12 formed in extended precision lies above the double nearest to it, which so gives 0.
    static const long double bound = 1.0L / 1000000000000.0L;
    if (std::fabs(static_cast<long double>(X)) < bound)
        return 0;

    // The A rounded digits of X, read as an integer, times 10 to the power c give X.
    const std::int32_t c = GetDecimalForm(X, A).Exponent - A;
    const std::int32_t s = c + B;
    const std::int32_t r = (s - 300) % 3;  // sign of s - 300: ceiling below 300, floor from there
    return (s - r) / 3;
}

vcl::WideString GetPrefixText(std::int32_t P) {
    // P 0 gives empty text; outside -4..6 the exponent is written out, e.g. P -5 gives "e-15" and
    // P 7 "e+21".
    if (P >= -4 && P <= 6)
        return P == 0 ? vcl::WideString() : vcl::WideString(1, PrefixTexts[static_cast<std::size_t>(P + 4)]);
    const long long exponent = 3LL * P;
    return (P < -4 ? u"e" : u"e+") + DecimalText(exponent);
}

void GetDigitsForResolution(std::int32_t Bits, bool AutoPrefix, TDisplayDigits& R, double Value, double MinValue,
                            double MaxValue) {
    R.Digits = DigitsForBits[Bits >= 0 && Bits <= 64 ? static_cast<std::size_t>(Bits) : 64];
    const double m = std::max({std::fabs(MinValue), std::fabs(MaxValue), std::fabs(Value)});
    // k is the decimal exponent of the largest magnitude, 0 when all three are zero.
    const std::int32_t k =
        m == 0 ? 0
               : static_cast<std::int32_t>(std::floor(static_cast<double>(std::log10(static_cast<long double>(m)))));
    // e.g. Digits 4 and m 123456 give k 5, Power (5 - 4) / 3 + 1 = 1 and Decimals 4 - 6 + 3 = 1; m
    // 0.0005 gives k -4, Power -3 / 3 - 1 = -2 and Decimals 1, i.e. 500.0 × 1000^-2.
    if (R.Digits < k + 1)
        R.Power = (k - R.Digits) / 3 + 1;
    else if (k < 0)
        R.Power = (k + 1) / 3 - 1;
    else
        R.Power = 0;
    R.Decimals = R.Digits - (k + 1) + 3 * R.Power;
    if (AutoPrefix && Value != 0) {
        // f is the value's decimal exponent after scaling; three or more raises Power by whole
        // steps of 1000 and adds three decimals per step.
        const long double f = std::floor(std::log10(std::fabs(static_cast<long double>(Value)))) - 3.0L * R.Power;
        if (f >= 3) {
            const auto q = static_cast<std::int32_t>(f) / 3;
            R.Power += q;
            R.Decimals += 3 * q;
        }
    }
    R.ScaledValue = static_cast<double>(static_cast<long double>(Value) / IntPower(1000.0L, R.Power));
}

vcl::WideString GetValueText(double Value, int Precision, int Decimals, char16_t DecimalSeparator) {
    const TValueText t = ValueText(Value, Precision, Decimals);
    vcl::WideString text(t.Text.begin(), t.Text.end());
    if (t.Point != std::string::npos)
        text.insert(t.Point, 1, DecimalSeparator);
    return text;
}

vcl::AnsiString GetValueCells(double Value, int DigitCount, int DecimalCount, int ValuePower) {
    const int decimals = std::max(DecimalCount - ValuePower, 0);
    const int precision = std::clamp(DigitCount + ValuePower, 2, kFormDigits);
    TValueText t = ValueText(Value, precision, decimals);
    // e.g. 0.5 with DigitCount 4, DecimalCount 1 and ValuePower -2 formats at 3 decimals and
    // precision 2 as "0500" with Point 1; the point moves to 3, the leading zero goes, and "500"
    // shows as 50.0 in cells with one decimal.
    if (ValuePower < 0 && t.Point != std::string::npos) {
        // The point moves -ValuePower places right (it is gone when the text is too short for that),
        // and the zeros in front of it go, except the text's last character.
        const std::size_t point = t.Point + static_cast<std::size_t>(-ValuePower);
        const std::size_t stop = std::min(point, t.Text.size());
        const std::size_t first = t.Text[0] == '-' ? 1 : 0;
        std::size_t end = first;
        while (end < stop && t.Text[end] == '0')
            ++end;
        if (end == t.Text.size() && end > first)
            --end;
        t.Text.erase(first, end - first);
    }
    // The separator position is dropped, so the cells carry digits and signs only.
    return t.Text;
}

}  // namespace controls
