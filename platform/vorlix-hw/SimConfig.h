// The figures of the simulated instrument, set by the environment variable VORLIX_HW_SIM.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorlix::hw {

struct SimConfig {
  bool present = true;         // false: "none", no instrument is found
  double vrms = 230.0;         // volts RMS of the mains sine
  double frequency = 50.0;     // Hz
  double impedance = 0.5;      // ohms of the line, as the meter measures it against 220 ohms
  double noise = 0.0;          // volts RMS of Gaussian noise added to every sample
  uint64_t removedAfter = 0;   // records after which the instrument is removed; 0 = never
  uint64_t overflowAfter = 0;  // records after which the data overflow; 0 = never
};

// The settings in text: "none", or "setting=value" items separated by commas. A malformed text
// gives nullopt and the reason in *error.
std::optional<SimConfig> ParseSimConfig(std::string_view text, std::string* error);

// Reads VORLIX_HW_SIM; a malformed value is reported on standard error and gives the defaults.
SimConfig LoadSimConfig();

}  // namespace vorlix::hw
