// ProcessData: one record of raw samples to the true-RMS voltage, the frequency and the impedance.
// Every pass over the samples is one call of the math library; the loop here runs once per rising
// edge. Nothing is allocated per record.
#include "MainForm.h"

#include "Libraries.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace meter {

namespace {

constexpr float LowEdgeLevel = -10.0f;  // volts; the high level is 0 V
constexpr float LowestImpedanceFrequency = 48.0f;
constexpr float HighestImpedanceFrequency = 62.0f;
constexpr float MarkerMargin = 1.25f;  // periods between the marker and either end of the record
constexpr std::int64_t PeakWindowLength = 1000;
constexpr std::int64_t PeakHalfWidth = 20;  // a peak is averaged with this many samples on each side
constexpr std::uint32_t PeakSampleCount = 2 * PeakHalfWidth + 1;
constexpr float PeakSampleDivisor = PeakSampleCount;
constexpr float OuterPeakDivisor = 2.0f;
constexpr double ReferenceResistance = 220.0;
constexpr long double OldWeight = 0.8L;
constexpr long double NewWeight = 0.2L;

// A level as a raw sample: zero plus the level's raw steps. A level beyond the raw range (-10 V
// below the bottom of a small range) is held at the range's end instead of wrapping around, so the
// low level stays below the high one and arms the search only at the bottom of the range.
std::int16_t RawLevel(std::int64_t Zero, std::int64_t Steps) {
    const long double level = static_cast<long double>(Zero) + static_cast<long double>(Steps);
    return static_cast<std::int16_t>(std::clamp<long double>(level, std::numeric_limits<std::int16_t>::min(),
                                                             std::numeric_limits<std::int16_t>::max()));
}

// The class library's error for Dividend / 0.
[[noreturn]] void RaiseDivisionError(long double Dividend) {
    if (Dividend == 0 || std::isnan(Dividend))
        throw vcl::EInvalidOp();
    throw vcl::EZeroDivide();
}

}  // namespace

void TForm1::ProcessData() {
    const std::uint32_t n = RecordLength();
    // A record of another length is dropped and changes nothing.
    if (Libraries.hw_oscilloscope_get_data_raw(FHandle, FDataPtr.data(), 1, 0, n) != n)
        return;

    const std::uint32_t marker = TakeMarker();
    const TRawScale scale = ConvertToVolts();
    ShowVoltageAndFrequency(MeasurePeriods(scale));
    MeasureImpedance(marker, scale.Range);
    FDisplayResistance->SetValue(FResistance);
}

std::uint32_t TForm1::TakeMarker() {
    // The marker is the first sample with bit 0 set (none: it stays 0 or is n or more); bit 0 is no
    // part of the measurement, so it is cleared in every sample.
    const std::uint32_t n = RecordLength();
    auto* raw = reinterpret_cast<std::uint16_t*>(FDataRaw.data());
    std::uint32_t marker = 0;
    Libraries.m_bit_mask_test_u16(raw, n, 1, 1, &marker);
    Libraries.m_bit_mask_set_u16(raw, raw, n, 1, 0);
    return marker;
}

TForm1::TRawScale TForm1::ConvertToVolts() {
    TRawScale r;
    r.Range = Libraries.hw_oscilloscope_channel_get_range(FHandle, 0);
    std::int64_t minimum = 0;
    std::int64_t maximum = 0;
    Libraries.hw_oscilloscope_channel_get_data_raw_value_range(FHandle, 0, &minimum, &r.Zero, &maximum);
    if (Libraries.hw_oscilloscope_channel_is_range_max_reachable(FHandle, 0))
        ++maximum;
    const long double steps = static_cast<long double>(maximum) - static_cast<long double>(r.Zero);
    if (steps == 0)
        RaiseDivisionError(r.Range);
    r.Scale = r.Range / steps;
    const double offset = -static_cast<long double>(r.Zero) * r.Scale;
    Libraries.m_convert_i16f32(FDataRaw.data(), FData.data(), RecordLength(), r.Scale, offset);
    return r;
}

TForm1::TPeriodSums TForm1::MeasurePeriods(const TRawScale& Scale) {
    const std::uint32_t n = RecordLength();
    // Edge levels in raw steps.
    if (Scale.Scale == 0 || std::isnan(Scale.Scale))
        RaiseDivisionError(LowEdgeLevel);
    const std::int16_t low = RawLevel(Scale.Zero, RoundChecked(LowEdgeLevel / static_cast<long double>(Scale.Scale)));
    const std::int16_t high = RawLevel(Scale.Zero, RoundChecked(0.0L / Scale.Scale));

    // Every rising edge closes the period opened by the one before, which may lie in an earlier record.
    TPeriodSums sums;
    std::uint32_t pos = 0;
    for (;;) {
        Libraries.m_trigger_edge_rising_i16(FDataRaw.data(), n, low, high, &pos, &FTriggerState);
        if (pos >= n)
            break;
        const std::uint32_t e = pos;
        if (FTriggerPos != NoEdge) {
            AddSquaresSinceLastEdge(e);
            const std::int64_t d = std::int64_t{e} - FTriggerPos;
            sums.Rms = sums.Rms + std::sqrt(FVoltageSquareSum / static_cast<long double>(d));
            sums.Frequency = sums.Frequency + 1.0L / (static_cast<long double>(d) / FSampleRate);
            ++sums.Count;
        }
        FVoltageSquareSum = 0.0;
        FTriggerPos = static_cast<std::int32_t>(e);
    }

    // The open period goes on in the next record.
    if (FTriggerPos != NoEdge) {
        AddSquaresSinceLastEdge(n);
        const std::int64_t carried = std::int64_t{FTriggerPos} - n;
        if (carried > NoEdge) {
            FTriggerPos = static_cast<std::int32_t>(carried);
        } else {
            // An edge some 2^31 samples back no longer fits: forget it, as if none had been seen.
            FTriggerPos = NoEdge;
            FVoltageSquareSum = 0.0;
        }
    }
    return sums;
}

void TForm1::AddSquaresSinceLastEdge(std::uint32_t End) {
    const auto s = static_cast<std::uint32_t>(std::max<std::int32_t>(FTriggerPos, 0));
    Libraries.m_square_sum_f32(FData.data() + s, End - s, &FVoltageSquareSum);
}

void TForm1::ShowVoltageAndFrequency(const TPeriodSums& Sums) {
    const double NaN = std::numeric_limits<double>::quiet_NaN();
    if (Sums.Count > 0) {
        FFrequency = Sums.Frequency / static_cast<long double>(Sums.Count);
        FDisplayVoltage->SetValue(Sums.Rms / static_cast<long double>(Sums.Count));
        FDisplayFrequency->SetValue(Sums.Frequency / static_cast<long double>(Sums.Count));
    } else {
        FDisplayVoltage->SetValue(NaN);
        FDisplayFrequency->SetValue(NaN);
        FFrequency = NaN;
        FResistance = NaN;
    }
}

void TForm1::MeasureImpedance(std::uint32_t Marker, double Range) {
    // The drop of the marker's peak below the mean of the peaks one period before and after it,
    // against the current that the marker's peak drives through the reference resistance.
    const std::uint32_t n = RecordLength();
    if (Marker >= n || std::isnan(FFrequency) || FFrequency < LowestImpedanceFrequency ||
        FFrequency > HighestImpedanceFrequency)
        return;
    const std::int64_t M = RoundChecked(FSampleRate / static_cast<long double>(FFrequency) * MarkerMargin);
    if (!(M < Marker && Marker < std::int64_t{n} - M))
        return;
    const std::int64_t T = RoundChecked(FSampleRate / static_cast<long double>(FFrequency));
    const std::int64_t starts[3] = {std::int64_t{Marker} - T, Marker, std::int64_t{Marker} + T};
    float A[3];
    for (int k = 0; k < 3; ++k) {
        const std::optional<float> mean = PeakMean(starts[k], Range);
        if (!mean)
            return;
        A[k] = *mean;
    }
    const long double drop = (static_cast<long double>(A[0]) + A[2]) / OuterPeakDivisor - A[1];
    const long double current = A[1] / static_cast<long double>(ReferenceResistance);
    if (current == 0)
        RaiseDivisionError(drop);
    const double Z = drop / current;
    if (std::isnan(FResistance))
        FResistance = Z;
    else
        FResistance = OldWeight * FResistance + NewWeight * Z;
}

std::optional<float> TForm1::PeakMean(std::int64_t Start, double Range) {
    const std::uint32_t n = RecordLength();
    const std::int64_t end = Start + PeakWindowLength < n ? Start + PeakWindowLength : n;
    auto index = static_cast<std::uint32_t>(Start);
    auto peak = static_cast<float>(-Range);
    Libraries.m_index_max_f32(FData.data(), static_cast<std::uint32_t>(end), &index, &peak);
    const std::int64_t i = index;
    // The mean must stay inside the record; near an end this record gives no impedance.
    if (i < PeakHalfWidth || i + PeakHalfWidth >= n)
        return std::nullopt;
    float sum = 0.0f;
    Libraries.m_sum_f32(FData.data() + (i - PeakHalfWidth), PeakSampleCount, &sum);
    return static_cast<float>(sum / static_cast<long double>(PeakSampleDivisor));
}

}  // namespace meter
