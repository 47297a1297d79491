// The signal of the simulated instrument: a mains sine as raw samples of channel 0, with one
// marker sample per record and the line loaded around it.
#pragma once

#include <cstdint>
#include <random>

#include "SimConfig.h"

namespace vorlix::hw {

// Channel 0: 400 V full scale over 32768 raw steps, 0 V at raw 0.
constexpr double kRangeVolts = 400.0;
constexpr double kRawPerVolt = 32768.0 / kRangeVolts;

// The meter measures the line's impedance against this load.
constexpr double kReferenceOhms = 220.0;

class Waveform {
 public:
  Waveform(const SimConfig& config, double sampleFrequency);

  // Fills the record of n samples that starts at sample `first` of the stream, so consecutive
  // records continue the same sine without a gap.
  void Fill(int16_t* out, uint64_t n, uint64_t first);

 private:
  double amplitude_;        // volts at the sine's peak
  double cyclesPerSample_;  // periods per sample
  double loadFactor_;       // how far the loaded peak drops: 220 / (220 + Z)
  double noise_;
  std::mt19937_64 random_;
  std::normal_distribution<double> gauss_;
};

}  // namespace vorlix::hw
