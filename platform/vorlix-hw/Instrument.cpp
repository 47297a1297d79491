/*
 * Simulates one instrument as a singleton driven by the library's exports. Init loads the
 * simulation settings, UpdateDeviceList lists the device when it is present, and Open hands out
 * the one fixed handle; the handle-taking getters and setters answer only while it is open. Start
 * begins a stream whose records are made either by StreamLoop on a thread of its own or, with
 * autostream off, by ProduceRecords. Deliver queues each record and reports it through the event
 * callback, and GetDataRaw pops one record per read. All state sits under mutex_, which is
 * released around callbacks and thread joins.
 */
#include "Instrument.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <utility>

namespace vorlix::hw {
namespace {

constexpr char kName[] = "HX730";
constexpr uint32_t kSerialNumber = 17305;
// A requested frequency is rounded to the nearest whole divider of this clock; e.g. 3e6 gives
// divider 33, so about 3.0303 MHz.
constexpr double kClock = 100e6;  // Hz; the sample frequency is this divided by a whole number
constexpr double kMinDivider = 10, kMaxDivider = 100e6;

constexpr uint64_t Version(uint64_t major, uint64_t minor, uint64_t release, uint64_t build) {
  return major << 48 | minor << 32 | release << 16 | build;
}

struct Event {
  uint32_t code;
  uint32_t value;
};

}  // namespace

Instrument& Instrument::Get() {
  static Instrument instrument;
  return instrument;
}

Instrument::~Instrument() { StopStreaming(); }

// The stream is stopped before the lock is taken, because StopStreaming locks mutex_ itself and
// joins a thread that needs it.
void Instrument::Init() {
  const SimConfig config = LoadSimConfig();
  StopStreaming();
  const std::lock_guard lock(mutex_);
  Clear();
  config_ = config;
  initialised_ = true;
}

void Instrument::Fini() {
  StopStreaming();
  const std::lock_guard lock(mutex_);
  Clear();
}

// Leaves autostream_, streaming_ and thread_ alone, so callers stop the stream first; clearing
// removed_ lets a removed device be listed again.
void Instrument::Clear() {
  config_ = SimConfig();
  initialised_ = listed_ = open_ = removed_ = false;
  sampleFrequency_ = kDefaultSampleFrequency;
  recordLength_ = kDefaultRecordLength;
  callback_ = nullptr;
  userData_ = nullptr;
  queue_.clear();
  waveform_.reset();
}

void Instrument::UpdateDeviceList() {
  const std::lock_guard lock(mutex_);
  // Listing needs an Init, a device that VORLIX_HW_SIM did not set to none, and no removal since
  // that Init.
  if (initialised_ && config_.present && !removed_) listed_ = true;
}

uint32_t Instrument::Open(uint32_t idKind, uint32_t id) {
  const std::lock_guard lock(mutex_);
  // Only a product lookup of the HX730 id succeeds, and opening again returns the same handle.
  if (!listed_ || idKind != VORLIX_HW_ID_KIND_PRODUCT || id != VORLIX_HW_PRODUCT_HX730) return 0;
  open_ = true;
  return kHandle;
}

void Instrument::RemoveUnusedDevices() {
  const std::lock_guard lock(mutex_);
  // A device that is not open must be found again by UpdateDeviceList before Open succeeds.
  if (!open_) listed_ = false;
}

bool Instrument::IsOpen(uint32_t handle) const { return open_ && handle == kHandle; }

uint32_t Instrument::Name(uint32_t handle, char* buffer, uint32_t length) {
  const std::lock_guard lock(mutex_);
  const bool valid = IsOpen(handle);
  // The full name length is returned even when the buffer is shorter, so a caller can size a
  // second call; an invalid handle gives an empty string.
  const uint32_t size = valid ? sizeof kName - 1 : 0;
  if (buffer != nullptr && length > 0) {
    const uint32_t copied = std::min(size, length - 1);
    std::memcpy(buffer, kName, copied);
    buffer[copied] = '\0';
  }
  return size;
}

uint32_t Instrument::SerialNumber(uint32_t handle) {
  const std::lock_guard lock(mutex_);
  return IsOpen(handle) ? kSerialNumber : 0;
}

uint64_t Instrument::DriverVersion(uint32_t handle) {
  const std::lock_guard lock(mutex_);
  return IsOpen(handle) ? Version(2, 4, 1, 0) : 0;
}

uint64_t Instrument::FirmwareVersion(uint32_t handle) {
  const std::lock_guard lock(mutex_);
  return IsOpen(handle) ? Version(1, 7, 0, 23) : 0;
}

// The requested mode is ignored, because streaming is the only mode.
uint32_t Instrument::SetMeasureMode(uint32_t handle, uint32_t) {
  const std::lock_guard lock(mutex_);
  return IsOpen(handle) ? VORLIX_HW_MEASURE_MODE_STREAM : 0;
}

bool Instrument::SetEventCallback(uint32_t handle, vorlix_hw_event_callback callback,
                                  void* userData) {
  const std::lock_guard lock(mutex_);
  if (!IsOpen(handle)) return false;
  callback_ = callback;
  userData_ = userData;
  return true;
}

double Instrument::SetSampleFrequency(uint32_t handle, double frequency) {
  const std::lock_guard lock(mutex_);
  if (!IsOpen(handle)) return 0.0;
  // Requests while streaming, and requests that are not finite or not above 0, change nothing. The
  // divider clamp holds the result to 1 Hz to 10 MHz; e.g. 50 MHz gives 10 MHz.
  if (!streaming_ && std::isfinite(frequency) && frequency > 0) {
    sampleFrequency_ =
        kClock / std::clamp(std::round(kClock / frequency), kMinDivider, kMaxDivider);
  }
  return sampleFrequency_;
}

uint64_t Instrument::SetRecordLength(uint32_t handle, uint64_t length) {
  const std::lock_guard lock(mutex_);
  if (!IsOpen(handle)) return 0;
  // The length is held to 1..kMaxRecordLength and is left alone while streaming.
  if (!streaming_) recordLength_ = std::clamp<uint64_t>(length, 1, kMaxRecordLength);
  return recordLength_;
}

bool Instrument::Io(uint32_t handle, uint32_t request, const void* input, uint32_t inputSize) {
  const std::lock_guard lock(mutex_);
  // Only the setup request with its exact size is accepted, and its bytes are not used.
  return IsOpen(handle) && request == VORLIX_HW_REQUEST_SETUP && input != nullptr &&
         inputSize == VORLIX_HW_REQUEST_SETUP_SIZE;
}

bool Instrument::Start(uint32_t handle) {
  std::thread ended;  // a stream that stopped by itself (overflow) leaves its thread to join
  {
    const std::lock_guard lock(mutex_);
    if (!IsOpen(handle)) return false;
    if (streaming_) return true;
    ended = std::move(thread_);
  }
  // The thread is joined without the lock, because its Deliver takes mutex_. The checks below run
  // again because the state may have changed in the meantime.
  if (ended.joinable()) ended.join();

  const std::lock_guard lock(mutex_);
  if (!IsOpen(handle)) return false;
  if (streaming_) return true;
  queue_.clear();
  recordsMade_ = 0;
  // A new stream starts at record 0, with an empty queue and a waveform for the current settings.
  waveform_ = std::make_unique<Waveform>(config_, sampleFrequency_);
  stopRequested_ = false;
  streaming_ = true;
  // Without autostream the stream is on but no thread makes records; ProduceRecords makes them on
  // demand.
  if (autostream_) {
    try {
      thread_ = std::thread(&Instrument::StreamLoop, this, recordLength_, sampleFrequency_);
    } catch (...) {
      // If no thread can be started, the stream is switched off again and Start reports failure.
      streaming_ = false;
      return false;
    }
  }
  return true;
}

void Instrument::StopStreaming() {
  std::thread thread;
  {
    const std::lock_guard lock(mutex_);
    // stopRequested_ ends the thread's wait through wake_, and moving thread_ out lets the join
    // happen without the lock.
    stopRequested_ = true;
    streaming_ = false;
    thread = std::move(thread_);
  }
  wake_.notify_all();
  if (thread.joinable()) thread.join();
}

Instrument::Record Instrument::MakeRecord(uint64_t number, uint64_t length) {
  Record record;
  record.samples.resize(length);
  // The last argument is the index of the record's first sample in the stream; e.g. record 2 of
  // length 5000 starts at sample 10000.
  waveform_->Fill(record.samples.data(), length, number * length);
  return record;
}

// Puts a record that is ready into the queue, or ends the stream by removal or overflow, and
// reports it through the callback, which runs without the lock so that it may call the library.
bool Instrument::Deliver(Record record) {
  Event event{};
  vorlix_hw_event_callback callback;
  void* userData;
  {
    const std::lock_guard lock(mutex_);
    if (!streaming_) return false;
    const uint64_t number = recordsMade_;
    // Removal comes before overflow. The device drops off the list with its queue emptied, and
    // stays off until Init, Reset or Fini clears removed_. A removedAfter of 0 never removes.
    if (config_.removedAfter != 0 && number >= config_.removedAfter) {
      event = {VORLIX_HW_EVENT_REMOVED, 0};
      streaming_ = false;
      open_ = listed_ = false;
      removed_ = true;
      queue_.clear();
    } else if ((config_.overflowAfter != 0 && number >= config_.overflowAfter) ||
               queue_.size() >= kQueueCapacity) {
      // The record has nowhere to go: the stream has a gap now, so it ends here.
      event = {VORLIX_HW_EVENT_DATA_OVERFLOW, static_cast<uint32_t>(number)};
      // The queued records are kept, and the event value is the number of records already
      // delivered.
      streaming_ = false;
    } else {
      queue_.push_back(std::move(record));
      // Only a queued record counts toward recordsMade_, and its event value is its number counted
      // from 0.
      ++recordsMade_;
      event = {VORLIX_HW_EVENT_DATA_READY, static_cast<uint32_t>(number)};
    }
    callback = callback_;
    userData = userData_;
  }
  if (callback != nullptr) callback(userData, event.code, event.value);
  return event.code == VORLIX_HW_EVENT_DATA_READY;
}

// Each record is made ahead and handed over at the moment its last sample would have been taken,
// counted from the start, so the stream keeps the instrument's clock however long a record
// takes to make or to report.
void Instrument::StreamLoop(uint64_t length, double sampleFrequency) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  for (uint64_t number = 0;; ++number) {
    Record record = MakeRecord(number, length);
    // e.g. records of 5000 samples at 1 MHz are due 5 ms, 10 ms and 15 ms after start.
    const auto due =
        start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                    static_cast<double>(number + 1) * length / sampleFrequency));
    {
      std::unique_lock lock(mutex_);
      // A stop request returns at once and drops the record that was made ahead; the predicate
      // also guards against spurious wakeups.
      if (wake_.wait_until(lock, due, [this] { return stopRequested_; })) return;
    }
    // The thread ends after removal, overflow or a stop; Start joins a thread that ended this way.
    if (!Deliver(std::move(record))) return;
  }
}

uint64_t Instrument::GetDataRaw(uint32_t handle, void** buffers, uint16_t channelCount,
                                uint64_t first, uint64_t count) {
  const std::lock_guard lock(mutex_);
  if (!IsOpen(handle) || channelCount != 1 || buffers == nullptr || buffers[0] == nullptr ||
      queue_.empty()) {
    return 0;
  }
  // Each read consumes a whole record, however few of its samples it copies.
  const Record record = std::move(queue_.front());
  queue_.pop_front();
  const uint64_t available = record.samples.size();
  // e.g. a record of 5000 samples with first 4000 and count 2000 copies 1000; a first at or past
  // the end copies nothing.
  const uint64_t written = first < available ? std::min(count, available - first) : 0;
  if (written > 0) {
    std::memcpy(buffers[0], record.samples.data() + first, written * sizeof(int16_t));
  }
  // A record from QueueRecord reports its scripted count instead of the number copied.
  return record.reportedCount.value_or(written);
}

double Instrument::Range(uint32_t handle, uint16_t channel) {
  const std::lock_guard lock(mutex_);
  return IsOpen(handle) && channel == 0 ? kRangeVolts : 0.0;
}

bool Instrument::RawValueRange(uint32_t handle, uint16_t channel, int64_t* minimum, int64_t* zero,
                               int64_t* maximum) {
  const std::lock_guard lock(mutex_);
  if (!IsOpen(handle) || channel != 0) return false;
  if (minimum != nullptr) *minimum = -32768;
  if (zero != nullptr) *zero = 0;
  if (maximum != nullptr) *maximum = 32767;
  return true;
}

bool Instrument::RangeMaxReachable(uint32_t handle, uint16_t channel) {
  const std::lock_guard lock(mutex_);
  return IsOpen(handle) && channel == 0;
}

void Instrument::Reset() {
  StopStreaming();
  const std::lock_guard lock(mutex_);
  Clear();
  // Unlike Fini, Reset also turns autostream back on.
  autostream_ = true;
}

void Instrument::SetAutostream(bool on) {
  const std::lock_guard lock(mutex_);
  autostream_ = on;
}

uint32_t Instrument::ProduceRecords(uint32_t count) {
  uint32_t made = 0;
  for (; made < count; ++made) {
    uint64_t number, length;
    {
      const std::lock_guard lock(mutex_);
      if (!streaming_ || thread_.joinable()) break;  // only when no thread makes the stream
      number = recordsMade_;
      length = recordLength_;
    }
    // Deliver runs without the lock, so a stop in between ends the loop; made counts only records
    // that were queued.
    if (!Deliver(MakeRecord(number, length))) break;
  }
  return made;
}

// Samples are copied before the lock is taken. The record bypasses streaming_ and kQueueCapacity
// and needs only an open device.
bool Instrument::QueueRecord(const int16_t* samples, uint64_t length, uint64_t reportedCount) {
  Record record;
  if (length > 0) record.samples.assign(samples, samples + length);
  record.reportedCount = reportedCount;
  const std::lock_guard lock(mutex_);
  if (!open_) return false;
  queue_.push_back(std::move(record));
  return true;
}

uint32_t Instrument::QueuedRecords() {
  const std::lock_guard lock(mutex_);
  return static_cast<uint32_t>(queue_.size());
}

bool Instrument::FireEvent(uint32_t code, uint32_t value) {
  vorlix_hw_event_callback callback;
  void* userData;
  {
    const std::lock_guard lock(mutex_);
    callback = callback_;
    userData = userData_;
  }
  // Without a callback nothing is reported and false is returned; the callback runs without the
  // lock, so it may call into the library.
  if (callback == nullptr) return false;
  callback(userData, code, value);
  return true;
}

}  // namespace vorlix::hw
