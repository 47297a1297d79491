#include "Waveform.h"

#include <algorithm>
#include <cmath>

namespace vorlix::hw {
namespace {

constexpr double kTwoPi = 6.283185307179586476925286766559;

// Volts to a raw sample with bit 0 clear (rounded to the nearest even step, so no bias), kept in
// the channel's range.
int16_t ToRaw(double volts) {
  const double steps = 2.0 * std::nearbyint(volts * kRawPerVolt / 2.0);
  return static_cast<int16_t>(std::clamp(steps, -32768.0, 32766.0));
}

}  // namespace

Waveform::Waveform(const SimConfig& config, double sampleFrequency)
    : amplitude_(config.vrms * std::sqrt(2.0)),
      cyclesPerSample_(config.frequency / sampleFrequency),
      loadFactor_(kReferenceOhms / (kReferenceOhms + config.impedance)),
      noise_(config.noise),
      random_(0x48583733),
      gauss_(0.0, 1.0) {}

void Waveform::Fill(int16_t* out, uint64_t n, uint64_t first) {
  // The sine's phase in periods at the record's first sample; at sample i it is base + i * c.
  const double c = cyclesPerSample_;
  const double base = std::fmod(static_cast<double>(first) * c, 1.0);
  const double period = 1.0 / c;

  // The marker goes a twentieth of a period before the positive peak nearest the record's middle
  // (where the phase is a whole number and a quarter), if that keeps it 1.25 periods and a sample
  // from both ends. The line is loaded for that peak's half-wave, from the zero crossing before
  // it to the one after, so only that peak drops and the sine stays continuous.
  const double cycle = std::round(base + n / 2.0 * c - 0.25);
  const double peak = (cycle + 0.25 - base) / c;
  const double marker = std::round(peak - period / 20.0);
  const double margin = 1.25 * period + 1.0;
  const bool marked = marker > margin && marker + margin < static_cast<double>(n);
  uint64_t loadBegin = 0, loadEnd = 0;
  if (marked) {
    loadBegin = static_cast<uint64_t>(std::ceil((cycle - base) / c));
    loadEnd = static_cast<uint64_t>(std::ceil((cycle + 0.5 - base) / c));
  }

  for (uint64_t i = 0; i < n; ++i) {
    double volts = amplitude_ * std::sin(kTwoPi * (base + static_cast<double>(i) * c));
    if (i >= loadBegin && i < loadEnd) volts *= loadFactor_;
    if (noise_ > 0) volts += noise_ * gauss_(random_);
    out[i] = ToRaw(volts);
  }
  if (marked) out[static_cast<uint64_t>(marker)] |= 1;
}

}  // namespace vorlix::hw
