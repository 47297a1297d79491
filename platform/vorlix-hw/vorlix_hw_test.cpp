// The test control interface; like every export, it lets no exception out.
#include "vorlix_hw_test.h"

#include "CallLog.h"
#include "Instrument.h"

namespace {

using vorlix::hw::Calls;
using vorlix::hw::Instrument;

// Works like Export without recording, so calls to the test controls never show up in the call log
// or call counts.
template <typename Result, typename Body>
Result Guard(Result failed, Body body) noexcept {
  try {
    return body();
  } catch (...) {
    return failed;
  }
}

}  // namespace

extern "C" {

// If the instrument's Reset throws, Guard returns early and the call log is not cleared.
void vorlix_hw_test_reset(void) {
  Guard(0, [] {
    Instrument::Get().Reset();
    Calls().Clear();
    return 0;
  });
}

uint64_t vorlix_hw_test_call_count(const char* operation) {
  // A null name is answered with 0 before the log is searched.
  if (operation == nullptr) return 0;
  return Guard<uint64_t>(0, [&] { return Calls().Count(operation); });
}

uint32_t vorlix_hw_test_call_log_size(void) {
  return Guard<uint32_t>(0, [] { return Calls().Size(); });
}

uint8_t vorlix_hw_test_call_log_entry(uint32_t i, vorlix_hw_test_call* call) {
  // A null destination is rejected before the log is read.
  if (call == nullptr) return 0;
  return Guard<uint8_t>(0, [&] { return Calls().Entry(i, call); });
}

void vorlix_hw_test_set_autostream(uint8_t on) {
  Guard(0, [&] {
    // Any non-zero byte turns automatic streaming on.
    Instrument::Get().SetAutostream(on != 0);
    return 0;
  });
}

uint32_t vorlix_hw_test_produce_records(uint32_t count) {
  return Guard<uint32_t>(0, [&] { return Instrument::Get().ProduceRecords(count); });
}

uint8_t vorlix_hw_test_queue_record(const int16_t* samples, uint64_t length,
                                    uint64_t reported_count) {
  // Null samples are allowed only for an empty record, so a zero-length record can be queued
  // without a buffer.
  if (samples == nullptr && length > 0) return 0;
  return Guard<uint8_t>(
      0, [&] { return Instrument::Get().QueueRecord(samples, length, reported_count); });
}

uint32_t vorlix_hw_test_queued_records(void) {
  return Guard<uint32_t>(0, [] { return Instrument::Get().QueuedRecords(); });
}

uint8_t vorlix_hw_test_fire_event(uint32_t code, uint32_t value) {
  return Guard<uint8_t>(0, [&] { return Instrument::Get().FireEvent(code, value); });
}

}  // extern "C"
