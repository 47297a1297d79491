// What the simulator's tests share: a clean library per test, an instrument opened the way the
// meter opens it, and a recorder of the events that the library reports.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "vorlix_hw.h"
#include "vorlix_hw_test.h"

struct RecordedEvent {
  uint32_t code;
  uint32_t value;
  std::thread::id thread;
  bool operator==(const RecordedEvent& other) const {
    return code == other.code && value == other.value;
  }
};

inline std::ostream& operator<<(std::ostream& os, const RecordedEvent& e) {
  return os << "{" << e.code << ", " << e.value << "}";
}

class EventRecorder {
 public:
  static void Callback(void* self, uint32_t code, uint32_t value) {
    static_cast<EventRecorder*>(self)->Add(code, value);
  }

  void Add(uint32_t code, uint32_t value) {
    {
      const std::lock_guard lock(mutex_);
      events_.push_back({code, value, std::this_thread::get_id()});
    }
    changed_.notify_all();
  }

  // Waits until at least `count` events arrived (the limit only keeps a broken build from hanging).
  std::vector<RecordedEvent> WaitFor(size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(20), [&] { return events_.size() >= count; });
    return events_;
  }

  std::vector<RecordedEvent> Events() {
    const std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<RecordedEvent> events_;
};

class Hx730Test : public ::testing::Test {
 protected:
  void SetUp() override {
    vorlix_hw_test_reset();
    unsetenv("VORLIX_HW_SIM");
  }

  void TearDown() override {
    vorlix_hw_fini();
    vorlix_hw_test_reset();
    unsetenv("VORLIX_HW_SIM");
  }

  // Initialises with the given simulation (nullptr: the variable unset) and opens the instrument
  // as the meter does; the handle, 0 when none was found.
  uint32_t Open(const char* simulation = nullptr) {
    if (simulation != nullptr) setenv("VORLIX_HW_SIM", simulation, 1);
    vorlix_hw_init();
    vorlix_hw_devicelist_update();
    handle = vorlix_hw_devicelistitem_open_oscilloscope(1, 19);
    return handle;
  }

  // Opens, sets the meter's figures and starts streaming with records made on demand.
  void StartManual(const char* simulation = nullptr, double frequency = 250000.0,
                   uint64_t length = 125000) {
    ASSERT_NE(Open(simulation), 0u);
    vorlix_hw_oscilloscope_set_measure_mode(handle, 1);
    vorlix_hw_object_set_event_callback(handle, &EventRecorder::Callback, &events);
    sampleFrequency = vorlix_hw_oscilloscope_set_sample_frequency(handle, frequency);
    recordLength = vorlix_hw_oscilloscope_set_record_length(handle, length);
    vorlix_hw_test_set_autostream(0);
    ASSERT_TRUE(vorlix_hw_oscilloscope_start(handle));
  }

  // Reads the oldest record whole; empty when the read did not deliver the record length.
  std::vector<int16_t> Read() {
    std::vector<int16_t> record(recordLength);
    void* buffers[1] = {record.data()};
    const uint64_t got = vorlix_hw_oscilloscope_get_data_raw(handle, buffers, 1, 0, recordLength);
    if (got != recordLength) record.clear();
    return record;
  }

  uint32_t handle = 0;
  double sampleFrequency = 0;
  uint64_t recordLength = 0;
  EventRecorder events;
};
