// The simulated signal, record by record as the meter receives it at 250 kHz in records of half a
// second: length, marker and bit 0, RMS, frequency and noise of the sine, a stream without gaps,
// and the meter's impedance measurement reading back the configured impedance.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <vector>

#include "Hx730Fixture.h"

namespace {

constexpr double kVoltsPerStep = 400.0 / 32768.0;
constexpr uint64_t kRecord = 125000;
constexpr double kRate = 250000.0;

struct Signal {
  const char* simulation;  // nullptr: VORLIX_HW_SIM unset
  double vrms, frequency, impedance, noise;
};

void PrintTo(const Signal& s, std::ostream* os) { *os << (s.simulation ? s.simulation : "unset"); }

class SignalTest : public Hx730Test, public ::testing::WithParamInterface<Signal> {
 protected:
  void SetUp() override {
    Hx730Test::SetUp();
    StartManual(GetParam().simulation, kRate, kRecord);
    ASSERT_EQ(vorlix_hw_test_produce_records(kRecords), kRecords);
    for (uint32_t i = 0; i < kRecords; ++i) records.push_back(Read());
  }

  static std::vector<uint64_t> Markers(const std::vector<int16_t>& record) {
    std::vector<uint64_t> markers;
    for (uint64_t i = 0; i < record.size(); ++i) {
      if (record[i] & 1) markers.push_back(i);
    }
    return markers;
  }

  // The records one after the other, bit 0 cleared, in volts.
  std::vector<double> Stream() const {
    std::vector<double> volts;
    for (const auto& r : records) {
      for (int16_t x : r) volts.push_back((x & ~1) * kVoltsPerStep);
    }
    return volts;
  }

  // Rising edges with the meter's hysteresis: armed at -10 V, an edge at 0 V or above.
  static std::vector<uint64_t> Edges(const std::vector<double>& volts) {
    std::vector<uint64_t> edges;
    bool armed = false;
    for (uint64_t i = 0; i < volts.size(); ++i) {
      if (armed && volts[i] >= 0) {
        edges.push_back(i);
        armed = false;
      } else if (!armed && volts[i] <= -10.0 + kVoltsPerStep / 2) {
        armed = true;
      }
    }
    return edges;
  }

  static constexpr uint32_t kRecords = 3;
  std::vector<std::vector<int16_t>> records;
};

TEST_P(SignalTest, EveryRecordIsWholeWithOneMarkerAlittleBeforeAPositivePeak) {
  const double period = kRate / GetParam().frequency;
  for (const auto& record : records) {
    ASSERT_EQ(record.size(), kRecord);
    const std::vector<uint64_t> markers = Markers(record);
    ASSERT_EQ(markers.size(), 1u) << "bit 0 is clear in every sample but one";
    const uint64_t p = markers[0];
    EXPECT_GT(p, 1.25 * period);
    EXPECT_LT(p, kRecord - 1.25 * period);
    // The highest sample of the next half period comes a little after the marker.
    const auto begin = record.begin() + static_cast<std::ptrdiff_t>(p);
    const auto top = std::max_element(begin, begin + static_cast<std::ptrdiff_t>(period / 2),
                                      [](int16_t a, int16_t b) { return (a & ~1) < (b & ~1); });
    EXPECT_GT(top - begin, 0);
    EXPECT_LT(top - begin, period / 10);
  }
}

TEST_P(SignalTest, TheStreamIsASineOfTheConfiguredFrequencyWithoutGaps) {
  const std::vector<uint64_t> edges = Edges(Stream());
  const double period = kRate / GetParam().frequency;
  ASSERT_GE(edges.size(), 3 * kRecord / period - 2);
  const double measured =
      (edges.size() - 1) * kRate / static_cast<double>(edges.back() - edges.front());
  EXPECT_NEAR(measured, GetParam().frequency, 1e-4 * GetParam().frequency);
  // Also across the records' boundaries every period has its length.
  for (size_t k = 1; k < edges.size(); ++k) {
    EXPECT_NEAR(static_cast<double>(edges[k] - edges[k - 1]), period, 2 + 40 * GetParam().noise)
        << "period ending at " << edges[k];
  }
}

TEST_P(SignalTest, TheRmsValueOfUnloadedPeriodsIsTheConfiguredOneAndTheNoiseAsSet) {
  const std::vector<double> volts = Stream();
  const std::vector<uint64_t> edges = Edges(volts);
  std::vector<uint64_t> markers;
  for (uint32_t r = 0; r < kRecords; ++r) {
    for (uint64_t m : Markers(records[r])) markers.push_back(r * kRecord + m);
  }
  double squares = 0;
  uint64_t count = 0;
  for (size_t k = 1; k < edges.size(); ++k) {
    const bool loaded = std::any_of(markers.begin(), markers.end(),
                                    [&](uint64_t m) { return m >= edges[k - 1] && m < edges[k]; });
    if (loaded) continue;
    for (uint64_t i = edges[k - 1]; i < edges[k]; ++i) squares += volts[i] * volts[i];
    count += edges[k] - edges[k - 1];
  }
  const Signal& s = GetParam();
  EXPECT_NEAR(std::sqrt(squares / count), std::hypot(s.vrms, s.noise), 2e-4 * s.vrms + 0.01);

  // The noise shows in the second differences, which the smooth sine barely has.
  double d2 = 0;
  for (size_t i = 2; i < volts.size(); ++i) {
    const double d = volts[i] - 2 * volts[i - 1] + volts[i - 2];
    d2 += d * d;
  }
  const double noise = std::sqrt(d2 / (volts.size() - 2) / 6);
  if (s.noise > 0) {
    EXPECT_NEAR(noise, s.noise, 0.1 * s.noise);
  } else {
    EXPECT_LT(noise, 0.01) << "only the rounding to raw steps";
  }
}

// The meter's impedance measurement on one record (marker, three 41-sample peak means one period
// apart, against 220 ohms) in single precision as the meter does it; NaN when its gate fails.
double MeterImpedance(const std::vector<int16_t>& raw, double frequency) {
  const uint64_t n = raw.size();
  uint64_t p = n;
  for (uint64_t i = 0; i < n; ++i) {
    if (raw[i] & 1) {
      p = i;
      break;
    }
  }
  std::vector<float> volts(n);
  for (uint64_t i = 0; i < n; ++i) {
    volts[i] = static_cast<float>(raw[i] & ~1) * static_cast<float>(kVoltsPerStep);
  }
  const auto T = static_cast<int64_t>(std::nearbyint(kRate / frequency));
  const auto M = static_cast<int64_t>(std::nearbyint(kRate / frequency * 1.25f));
  const auto pos = static_cast<int64_t>(p);
  if (!(p < n && M < pos && pos < static_cast<int64_t>(n) - M)) return NAN;
  float means[3];
  const int64_t starts[3] = {pos - T, pos, pos + T};
  for (int w = 0; w < 3; ++w) {
    const int64_t end = std::min<int64_t>(starts[w] + 1000, static_cast<int64_t>(n));
    int64_t top = starts[w];
    float best = -400.0f;
    for (int64_t i = starts[w]; i < end; ++i) {
      if (volts[i] > best) {
        best = volts[i];
        top = i;
      }
    }
    float sum = 0;
    for (int64_t i = top - 20; i <= top + 20; ++i) sum += volts[i];
    means[w] = sum / 41.0f;
  }
  return ((means[0] + means[2]) / 2.0f - means[1]) / (means[1] / 220.0);
}

TEST_P(SignalTest, TheMetersImpedanceMeasurementReadsBackTheConfiguredImpedance) {
  const std::vector<uint64_t> edges = Edges(Stream());
  const double frequency =
      (edges.size() - 1) * kRate / static_cast<double>(edges.back() - edges.front());
  // Without noise the rounding to raw steps alone moves the peak means: a few milliohms.
  double smoothed = NAN;
  for (const auto& record : records) {
    const double z = MeterImpedance(record, frequency);
    ASSERT_FALSE(std::isnan(z)) << "the marker passes the meter's gate";
    EXPECT_NEAR(z, GetParam().impedance, 0.02 + 0.5 * GetParam().noise) << "one record";
    smoothed = std::isnan(smoothed) ? z : 0.8 * smoothed + 0.2 * z;
  }
  EXPECT_NEAR(smoothed, GetParam().impedance, 0.02 + 0.3 * GetParam().noise);
}

INSTANTIATE_TEST_SUITE_P(
    Figures, SignalTest,
    ::testing::Values(Signal{nullptr, 230, 50, 0.5, 0},
                      Signal{"vrms=120,freq=60,impedance=0.8", 120, 60, 0.8, 0},
                      Signal{"freq=48,impedance=3", 230, 48, 3.0, 0},
                      Signal{"freq=62,impedance=0", 230, 62, 0.0, 0},
                      Signal{"vrms=240,freq=50.5,impedance=12.5", 240, 50.5, 12.5, 0},
                      Signal{"noise=0.1", 230, 50, 0.5, 0.1},
                      Signal{"vrms=120,freq=60,impedance=0.8,noise=0.1", 120, 60, 0.8, 0.1}),
    [](const auto& info) { return "Figures" + std::to_string(info.index); });

using ShortRecordTest = Hx730Test;

TEST_F(ShortRecordTest, ARecordTooShortForTheMarginsHasNoMarker) {
  // 10,000 samples at 250 kHz are two periods of 50 Hz: no place 1.25 periods from both ends.
  StartManual(nullptr, kRate, 10000);
  ASSERT_EQ(vorlix_hw_test_produce_records(2), 2u);
  for (int r = 0; r < 2; ++r) {
    const std::vector<int16_t> record = Read();
    ASSERT_EQ(record.size(), 10000u);
    EXPECT_TRUE(std::none_of(record.begin(), record.end(), [](int16_t x) { return x & 1; }));
  }
}

TEST_F(ShortRecordTest, AVoltageBeyondTheRangeIsClippedAtItsEnds) {
  StartManual("vrms=400", kRate, 10000);
  ASSERT_EQ(vorlix_hw_test_produce_records(1), 1u);
  const std::vector<int16_t> record = Read();
  EXPECT_EQ(*std::min_element(record.begin(), record.end()), -32768);
  EXPECT_EQ(*std::max_element(record.begin(), record.end()), 32766);
}

}  // namespace
