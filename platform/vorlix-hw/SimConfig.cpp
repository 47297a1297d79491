/*
 * Reads the simulated instrument's settings from VORLIX_HW_SIM. The text is either the word none,
 * which leaves the device absent, or comma-separated setting=value items. ParseSimConfig starts
 * from the SimConfig defaults and overrides only the settings given. Any bad item rejects the
 * whole text, and LoadSimConfig then prints why and keeps the defaults.
 */
#include "SimConfig.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace vorlix::hw {
namespace {

std::string_view Trim(std::string_view s) {
  // Only spaces and tabs are trimmed, so a newline stays part of a value and makes it invalid.
  const auto space = [](char c) { return c == ' ' || c == '\t'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

std::string Quoted(std::string_view s) {
  std::string quoted(1, '"');
  quoted.append(s).push_back('"');
  return quoted;
}

// A finite number of at least 0 (above 0 when `positive`).
bool ParseNumber(std::string_view key, std::string_view text, bool positive, double* out,
                 std::string* error) {
  double value = 0;
  // The whole text must be consumed and no plus sign is accepted, so "50Hz" and "+50" fail. "inf"
  // and "nan" parse but are rejected as not finite.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value) || value < 0 ||
      (positive && value == 0)) {
    *error = Quoted(key) +
             (positive ? " needs a number above 0" : " needs a number of at least 0") + ", not " +
             Quoted(text);
    return false;
  }
  *out = value;
  return true;
}

bool ParseCount(std::string_view key, std::string_view text, uint64_t* out, std::string* error) {
  uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // An unsigned parse rejects a minus sign, and a value beyond 64 bits fails as out of range.
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) {
    *error = Quoted(key) + " needs a whole number of records, not " + Quoted(text);
    return false;
  }
  *out = value;
  return true;
}

}  // namespace

std::optional<SimConfig> ParseSimConfig(std::string_view text, std::string* error) {
  SimConfig config;
  text = Trim(text);
  // none counts only as the whole text; inside a list it is an unknown setting.
  if (text == "none") {
    config.present = false;
    return config;
  }
  while (!text.empty()) {
    const size_t comma = text.find(',');
    const std::string_view item = Trim(text.substr(0, comma));
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    // Empty items are skipped, so a trailing comma is accepted and empty text gives the defaults.
    if (item.empty()) continue;
    const size_t equals = item.find('=');
    if (equals == std::string_view::npos) {
      *error = Quoted(item) + " is not of the form setting=value";
      return std::nullopt;
    }
    // A later item overrides an earlier one; e.g. "freq=50,freq=60" gives 60.
    const std::string_view key = Trim(item.substr(0, equals));
    const std::string_view value = Trim(item.substr(equals + 1));
    bool ok;
    if (key == "vrms") {
      ok = ParseNumber(key, value, false, &config.vrms, error);
    } else if (key == "freq") {
      ok = ParseNumber(key, value, true, &config.frequency, error);
    } else if (key == "impedance") {
      ok = ParseNumber(key, value, false, &config.impedance, error);
    } else if (key == "noise") {
      ok = ParseNumber(key, value, false, &config.noise, error);
    } else if (key == "removed_after") {
      // A count of 0 leaves the event off, since Instrument::Deliver acts only on a non-zero
      // count.
      ok = ParseCount(key, value, &config.removedAfter, error);
    } else if (key == "overflow_after") {
      ok = ParseCount(key, value, &config.overflowAfter, error);
    } else {
      *error = "unknown setting " + Quoted(key) +
               " (known: vrms, freq, impedance, noise, removed_after, overflow_after; or none "
               "alone)";
      ok = false;
    }
    if (!ok) return std::nullopt;
  }
  return config;
}

SimConfig LoadSimConfig() {
  const char* text = std::getenv("VORLIX_HW_SIM");
  // An unset variable gives the defaults without a message.
  if (text == nullptr) return SimConfig();
  std::string error;
  if (auto config = ParseSimConfig(text, &error)) return *config;
  std::fprintf(stderr,
               "libvorlix-hw: ignoring VORLIX_HW_SIM=\"%s\": %s; the simulated HX730 keeps its "
               "defaults (vrms=230,freq=50,impedance=0.5,noise=0)\n",
               text, error.c_str());
  return SimConfig();
}

}  // namespace vorlix::hw
