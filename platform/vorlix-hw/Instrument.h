// The one simulated HX730: its place in the device list, its settings, and its stream of records
// made in real time by a thread of its own.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "SimConfig.h"
#include "Waveform.h"
#include "vorlix_hw.h"

namespace vorlix::hw {

class Instrument {
 public:
  static constexpr uint32_t kHandle = 0x730001;
  static constexpr size_t kQueueCapacity = 8;
  static constexpr double kDefaultSampleFrequency = 1e6;
  static constexpr uint64_t kDefaultRecordLength = 5000;
  static constexpr uint64_t kMaxRecordLength = uint64_t{1} << 22;

  static Instrument& Get();
  ~Instrument();

  void Init();
  void Fini();

  void UpdateDeviceList();
  uint32_t Open(uint32_t idKind, uint32_t id);
  void RemoveUnusedDevices();

  uint32_t Name(uint32_t handle, char* buffer, uint32_t length);
  uint32_t SerialNumber(uint32_t handle);
  uint64_t DriverVersion(uint32_t handle);
  uint64_t FirmwareVersion(uint32_t handle);

  uint32_t SetMeasureMode(uint32_t handle, uint32_t mode);
  bool SetEventCallback(uint32_t handle, vorlix_hw_event_callback callback, void* userData);
  double SetSampleFrequency(uint32_t handle, double frequency);
  uint64_t SetRecordLength(uint32_t handle, uint64_t length);
  bool Io(uint32_t handle, uint32_t request, const void* input, uint32_t inputSize);
  bool Start(uint32_t handle);
  uint64_t GetDataRaw(uint32_t handle, void** buffers, uint16_t channelCount, uint64_t first,
                      uint64_t count);

  double Range(uint32_t handle, uint16_t channel);
  bool RawValueRange(uint32_t handle, uint16_t channel, int64_t* minimum, int64_t* zero,
                     int64_t* maximum);
  bool RangeMaxReachable(uint32_t handle, uint16_t channel);

  // Test control.
  void Reset();
  void SetAutostream(bool on);
  uint32_t ProduceRecords(uint32_t count);
  bool QueueRecord(const int16_t* samples, uint64_t length, uint64_t reportedCount);
  uint32_t QueuedRecords();
  bool FireEvent(uint32_t code, uint32_t value);

 private:
  struct Record {
    std::vector<int16_t> samples;
    std::optional<uint64_t> reportedCount;  // a scripted count that a read reports
  };

  Instrument() = default;
  bool IsOpen(uint32_t handle) const;  // with mutex_ held
  void StopStreaming();                // joins the thread; never from the thread itself
  void Clear();                        // back to the state after loading, with mutex_ held
  Record MakeRecord(uint64_t number, uint64_t length);
  bool Deliver(Record record);  // false when streaming has ended
  void StreamLoop(uint64_t length, double sampleFrequency);

  std::mutex mutex_;
  std::condition_variable wake_;  // ends the thread's wait for its next record
  SimConfig config_;
  bool initialised_ = false;
  bool listed_ = false;
  bool open_ = false;
  bool removed_ = false;  // unplugged: not found again until the next init
  double sampleFrequency_ = kDefaultSampleFrequency;
  uint64_t recordLength_ = kDefaultRecordLength;
  vorlix_hw_event_callback callback_ = nullptr;
  void* userData_ = nullptr;
  bool autostream_ = true;
  bool streaming_ = false;
  bool stopRequested_ = false;
  uint64_t recordsMade_ = 0;            // records of the current stream made ready
  std::unique_ptr<Waveform> waveform_;  // used only by the one producer of the stream
  std::deque<Record> queue_;
  std::thread thread_;
};

}  // namespace vorlix::hw
