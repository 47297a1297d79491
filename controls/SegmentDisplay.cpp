/*
 * Builds the table from character bytes to segment patterns and the polygons of one cell, then
 * drives TSegmentDisplay and TValueSegmentDisplay with them. Layout setters and Resize call
 * CalculateSizes, which fixes the cell width and rebuilds the polygons that Paint, SetCells and
 * CellLeft all read. Paint redraws every cell, while SetCells draws only the segments that differ
 * between the old and the new text. FText is kept exactly DigitCount characters long, which the
 * cell loops rely on when they index it. TValueSegmentDisplay turns its value into cell text
 * through GetValueCells and can hold that formatting back between BeginUpdateValueText and
 * EndUpdateValueText.
 */
#include "SegmentDisplay.h"

#include "StringConversionRoutines.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <utility>

namespace controls {

using vcl::AnsiString;
using vcl::TColor;
using vcl::TPoint;

namespace {

// Bytes not listed stay 0 and so show as blank cells; e.g. '1' gives 0x06, lighting segments 1 and
// 2 (upper and lower right), and '8' gives 0x7F, all seven.
constexpr std::array<std::uint8_t, 256> MakeSegmentPatterns() {
    std::array<std::uint8_t, 256> table{};
    const std::pair<const char*, std::uint8_t> entries[] = {
        {"-", 0x40},  {"0O", 0x3F}, {"1Il", 0x06}, {"2", 0x5B},  {"3", 0x4F},  {"4", 0x66},  {"5Ss", 0x6D},
        {"6", 0x7D},  {"7", 0x07},  {"8", 0x7F},   {"9", 0x6F},  {"Aa", 0x77}, {"Bb", 0x7C}, {"C", 0x39},
        {"c", 0x58},  {"Dd", 0x5E}, {"Ee", 0x79},  {"Ff", 0x71}, {"Gg", 0x3D}, {"H", 0x76},  {"h", 0x74},
        {"i", 0x04},  {"Jj", 0x0E}, {"L", 0x38},   {"N", 0x37},  {"n", 0x54},  {"o", 0x5C},  {"Pp", 0x73},
        {"Rr", 0x50}, {"Tt", 0x78}, {"U", 0x3E},   {"u", 0x1C},
    };
    for (const auto& [chars, pattern] : entries)
        for (const char* c = chars; *c; ++c)
            table[static_cast<unsigned char>(*c)] = pattern;
    return table;
}

// The class library's shr on a 32-bit integer: a logical shift.
constexpr std::int32_t Shr(std::int32_t Value, int Bits) {
    // Going through unsigned means a negative Value gives a large positive result rather than a
    // sign-extended one.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(Value) >> Bits);
}

int RoundInt(long double X) { return static_cast<int>(vcl::Round(X)); }

// A longer text loses its leftmost characters, a shorter one gets spaces in front.
AnsiString FitText(const AnsiString& S, std::size_t Length) {
    // Keeps the rightmost Length characters: "12345" fitted to 3 cells becomes "345", and "7"
    // becomes "  7".
    if (S.size() >= Length)
        return S.substr(S.size() - Length);
    return AnsiString(Length - S.size(), ' ') + S;
}

}  // namespace

const std::array<std::uint8_t, 256> SegmentPatterns = MakeSegmentPatterns();

void BuildSegmentPolygons(TSegmentPolygons& Polygons, int W, int H, int T, double R) {
    // With the call from CalculateSizes (R 0.15) and H 120, T = round(0.12 × 0.15 × 120 × 0.5) =
    // round(1.08) = 1; a computed 3 is lowered to 2.
    if (T < 1) {
        T = RoundInt(0.12L * R * H * 0.5L);
        if (T < 1)
            T = 1;
        else if (T == 3)
            T = 2;
    }
    // e is the gap measured along the 45-degree mitre between neighbouring segments, about T times
    // the square root of 2.
    const int e = RoundInt(std::sqrt(2.0L) * T);
    int S = std::min(RoundInt(static_cast<long double>(H) * R * 0.5L), RoundInt(static_cast<long double>(W) * R));
    if (S < 2)
        S = 2;
    // e.g. S 10 with e 1 becomes 11, and S 9 with e 2 becomes 8.
    S = (S & ~1) | (e & 1);  // the thickness takes the parity of the diagonal gap

    // Trace for W 60, H 120, T 1, e 1, S 9: h 1, t 1, u 5, v 5, o 60 (the vertical middle), w 56
    // and B 64 (the top and bottom rows of the middle bar), z 0.
    const int h = Shr(e + 1, 1);
    const int t = Shr(e + 2, 1);
    const int u = Shr(S - 1, 1) + t;
    const int v = u - (e - T);
    const int o = Shr(H, 1);
    const int w = o - Shr(S - 1, 1);
    const int B = Shr(S, 1) + o;
    // With an even e the middle bar's pointed ends are two rows high (o and o + 1), with an odd e
    // a single row.
    const int z = (e % 2 == 0) ? 1 : 0;

    Polygons[0] = {{h, 0}, {W - 1 - h, 0}, {W - h - S, S - 1}, {h + S - 1, S - 1}};
    // All points are in cell coordinates, and DrawSegments adds the cell's offset; the vertical
    // segments end at w - T - 1 and start again at B + T + 1, leaving T clear rows on each side of
    // the middle bar.
    Polygons[1] = {{W - 1, h}, {W - 1, o - h}, {W - 1 - v, w - T - 1}, {W - S, w - T - 1}, {W - S, S - 1 + h}};
    Polygons[2] = {{W - 1, t + o}, {W - 1, H - 1 - h}, {W - S, H - h - S}, {W - S, B + T + 1}, {W - 1 - v, B + T + 1}};
    Polygons[3] = {{h + S - 1, H - S}, {W - h - S, H - S}, {W - 1 - h, H - 1}, {h, H - 1}};
    Polygons[4] = {{0, t + o}, {v, B + T + 1}, {S - 1, B + T + 1}, {S - 1, H - h - S}, {0, H - 1 - h}};
    Polygons[5] = {{0, h}, {S - 1, S - 1 + h}, {S - 1, w - T - 1}, {v, w - T - 1}, {0, o - h}};
    Polygons[6] = {{t, o},         {u, w}, {W - 1 - u, w}, {W - 1 - t, o}, {W - 1 - t, o + z},
                   {W - 1 - u, B}, {u, B}, {t, o + z}};
}

// ---- TSegmentDisplay -----------------------------------------------------------------------------

TSegmentDisplay::TSegmentDisplay(vcl::TComponent* AOwner) : vcl::TCustomControl(AOwner) { SetColor(vcl::clBlack); }

// Counts of zero or below are ignored. Refitting FText keeps its length equal to the count: a
// larger count pads spaces at the left, a smaller one drops the leftmost characters.
void TSegmentDisplay::SetDigitCount(int Value) {
    if (Value == FDigitCount || Value <= 0)
        return;
    FDigitCount = Value;
    FText = FitText(FText, static_cast<std::size_t>(Value));
    // The handler runs before CalculateSizes, so DigitWidth and the polygons still reflect the old
    // count there.
    if (FOnDigitCountChanged)
        FOnDigitCountChanged(this);
    CalculateSizes();
    Invalidate();
}

void TSegmentDisplay::SetDecimalCount(int Value) {
    if (Value == FDecimalCount)
        return;
    FDecimalCount = Value;
    CalculateSizes();
    Invalidate();
}

void TSegmentDisplay::SetSpace(int Value) {
    if (Value == FSpace)
        return;
    FSpace = Value;
    CalculateSizes();
    Invalidate();
}

void TSegmentDisplay::SetGroupSpace(int Value) {
    if (Value == FGroupSpace)
        return;
    FGroupSpace = Value;
    CalculateSizes();
    Invalidate();
}

void TSegmentDisplay::SetOnColor(TColor Value) {
    if (Value == FOnColor)
        return;
    FOnColor = Value;
    // Colours only affect painting, so with no window handle there is nothing to invalidate; the
    // next Paint uses the new colour.
    if (HandleAllocated())
        Invalidate();
}

void TSegmentDisplay::SetOffColor(TColor Value) {
    if (Value == FOffColor)
        return;
    FOffColor = Value;
    if (HandleAllocated())
        Invalidate();
}

void TSegmentDisplay::SetHalfColor(TColor Value) {
    if (Value == FHalfColor)
        return;
    FHalfColor = Value;
    if (HandleAllocated())
        Invalidate();
}

void TSegmentDisplay::SetText(const AnsiString& Value) {
    AnsiString s = Value;
    // Only the first separator is removed; the dot itself comes from DecimalCount, not from the
    // text.
    const AnsiString separator = vcl::WideToAnsi(vcl::WideString(1, vcl::FormatSettings.DecimalSeparator));
    if (const auto i = s.find(separator); i != AnsiString::npos)
        s.erase(i, separator.size());
    SetCells(s);
}

void TSegmentDisplay::SetCells(const AnsiString& Cells) {
    // FText.size() equals DigitCount, so this fits the text to the cells.
    const AnsiString s = FitText(Cells, FText.size());
    if (s == FText)
        return;
    // Without a window handle the new text is only stored, and the next Paint shows it in full.
    if (HandleAllocated()) {
        // Only the segments that change are drawn, straight on the canvas; the rest stays as painted.
        const TColor lit = LitColor();
        for (int i = 0; i < FDigitCount; ++i) {
            // Cell i counts from the right while the text reads from the left, so cell 0 shows the
            // last character.
            const auto position = static_cast<std::size_t>(FDigitCount - 1 - i);
            if (s[position] == FText[position])
                continue;
            DrawSegments(SegmentPatterns[static_cast<unsigned char>(s[position])],
                         SegmentPatterns[static_cast<unsigned char>(FText[position])], Canvas(), CellLeft(i), 0, lit,
                         FOffColor, FSegment7Points);
        }
    }
    // Assigned only after drawing because the loop compares against the old FText.
    FText = s;
}

void TSegmentDisplay::CalculateSizes() {
    const int groupSpace = EffectiveGroupSpace();
    int groups = 0;
    if (Grouping()) {
        // Counts the gaps between groups of three: 8 digits with 2 decimals give (8 - 2 - 1) / 3 =
        // 1 gap in the integer part plus (2 - 1) / 3 + 1 = 1 at the point, 2 in all.
        groups = (FDigitCount - FDecimalCount - 1) / 3;
        if (FDecimalCount > 0)
            groups += (FDecimalCount - 1) / 3 + 1;
    }
    // The width left after all spaces and group gaps, shared among the cells; kept fractional so
    // that CellLeft rounds each cell's position once rather than adding up rounded widths.
    FDigitWidth = static_cast<double>(
        static_cast<long double>(Width() - FSpace * (FDigitCount - 1) - groupSpace * groups) / FDigitCount);
    // The polygons use the rounded width and the full height; T -1 makes BuildSegmentPolygons
    // compute the gap itself.
    BuildSegmentPolygons(FSegment7Points, RoundInt(FDigitWidth), Height(), -1, 0.15);
}

int TSegmentDisplay::CellLeft(int I) const {
    // Groups of three run away from the decimal point in both directions.
    const int m = (300 - FDecimalCount) % 3;
    // The 300 keeps the left operand of % positive, so m is -DecimalCount modulo 3 for counts up
    // to 300; with 2 decimals m is 1, so one gap lies left of cells 0 and 1 from cell 2 on, and a
    // second from cell 5 on.
    return Width() - RoundInt(static_cast<long double>(I + 1) * FDigitWidth + static_cast<long double>(I) * FSpace) -
           ((I + m) / 3) * EffectiveGroupSpace();
}

void TSegmentDisplay::Paint() {
    const TColor lit = LitColor();
    for (int i = 0; i < FDigitCount; ++i) {
        const std::uint8_t pattern =
            SegmentPatterns[static_cast<unsigned char>(FText[static_cast<std::size_t>(FDigitCount - 1 - i)])];
        // Passing ~pattern as the old pattern lights exactly the pattern's segments and paints all
        // others unlit; bit 7 is never read because DrawSegments stops at segment 6.
        DrawSegments(pattern, static_cast<std::uint8_t>(~pattern), Canvas(), CellLeft(i), 0, lit, FOffColor,
                     FSegment7Points);
    }
    DrawDecimalPoint(FDecimalCount, lit);
}

void TSegmentDisplay::Resize() {
    vcl::TCustomControl::Resize();
    CalculateSizes();
    Invalidate();
}

void TSegmentDisplay::CMEnabledChanged(vcl::TMessage& Message) {
    vcl::TCustomControl::CMEnabledChanged(Message);
    // The lit colour switches between OnColor and HalfColor with Enabled, so the whole control
    // repaints.
    Invalidate();
}

void TSegmentDisplay::DrawSegments(std::uint8_t New, std::uint8_t Old, vcl::TCanvas* Canvas, int X, int Y, TColor Lit,
                                   TColor Unlit, const TSegmentPolygons& Polygons) {
    // Brush and pen get the same colour so that outline and fill match.
    auto draw = [&](std::uint8_t mask, TColor colour) {
        Canvas->Brush()->SetColor(colour);
        Canvas->Pen()->SetColor(colour);
        for (int n = 0; n < 7; ++n) {
            if (!(mask & (1u << n)) || Polygons[n].empty())
                continue;
            TPointArray moved = Polygons[n];
            for (TPoint& p : moved) {
                p.X += X;
                p.Y += Y;
            }
            Canvas->Polygon(moved);
        }
    };
    // Segments lit in both patterns or in neither are skipped, which is what lets SetCells leave
    // unchanged segments as painted.
    draw(static_cast<std::uint8_t>(New & ~Old), Lit);
    draw(static_cast<std::uint8_t>(Old & ~New), Unlit);
}

void TSegmentDisplay::DrawDecimalPoint(int N, TColor Colour) {
    if (N <= 0 || !HandleAllocated())
        return;
    vcl::TCanvas* canvas = Canvas();
    canvas->Brush()->SetStyle(vcl::TBrushStyle::bsSolid);
    canvas->Pen()->SetColor(Colour);
    canvas->Brush()->SetColor(Colour);
    const int groups = Grouping() && FDecimalCount > 0 ? (FDecimalCount - 1) / 3 + 1 : 0;
    const int groupSpace = EffectiveGroupSpace();
    // x0 lies N cell widths and N spaces left of the right edge, less the group gaps the decimals
    // take plus half of one, so the dot falls in the gap in front of the decimal cells.
    const int x0 = Width() - RoundInt(static_cast<long double>(N) * (FSpace + static_cast<long double>(FDigitWidth))) -
                   groupSpace * groups + groupSpace / 2;
    // The dot's diameter d is Space less a margin q on each side, set on the bottom edge: Space 10
    // gives q 2 and d 6, an ellipse from x0 + 2 to x0 + 8 over the bottom 6 rows.
    const int q = static_cast<int>(std::floor(FSpace / 8.0L)) + 1;
    const int d = FSpace - 2 * q;
    canvas->Ellipse(x0 + q, Height() - d, x0 + q + d, Height());
}

// ---- TValueSegmentDisplay ------------------------------------------------------------------------

void TValueSegmentDisplay::SetValue(double Value) {
    // NaN first, so that it is never compared as a number.
    const bool newNaN = std::isnan(Value);
    const bool oldNaN = std::isnan(FValue);
    if (newNaN && oldNaN)
        return;
    // Equal numbers, like NaN following NaN, leave the text alone.
    if (!newNaN && !oldNaN && Value == FValue)
        return;
    FValue = Value;
    UpdateValueText();
}

void TValueSegmentDisplay::SetValuePower(std::int8_t Value) {
    if (Value == FValuePower)
        return;
    FValuePower = Value;
    UpdateValueText();
}

void TValueSegmentDisplay::SetDigitCount(int Value) {
    TSegmentDisplay::SetDigitCount(Value);
    // UpdateValueText runs even when the base setter refused or ignored the count.
    UpdateValueText();
}

void TValueSegmentDisplay::SetDecimalCount(int Value) {
    TSegmentDisplay::SetDecimalCount(Value);
    UpdateValueText();
}

// Calls nest; only the End that brings the count back to zero formats, and only if a change came
// in meanwhile.
void TValueSegmentDisplay::BeginUpdateValueText() { ++FUpdateCountValueText; }

void TValueSegmentDisplay::EndUpdateValueText() {
    --FUpdateCountValueText;
    if (FUpdateCountValueText == 0 && FUpdateNeededValueText)
        UpdateValueText();
}

void TValueSegmentDisplay::UpdateValueText() {
    if (FUpdateCountValueText != 0) {
        FUpdateNeededValueText = true;
        return;
    }
    FUpdateNeededValueText = false;
    if (std::isnan(FValue)) {
        // SetCells fits the 15 dashes to the cells, keeping the rightmost DigitCount of them or
        // padding spaces in front.
        SetCells("---------------");
        return;
    }
    // GetValueCells returns the text without a separator, as SetCells expects.
    SetCells(GetValueCells(FValue, DigitCount(), DecimalCount(), FValuePower));
}

}  // namespace controls
