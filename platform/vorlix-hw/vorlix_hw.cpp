// The exported functions: each records its call for the test interface, then hands over to the
// instrument; no exception leaves the library, a failure gives the function's "nothing" result.
#include "vorlix_hw.h"

#include <cstdint>
#include <initializer_list>

#include "CallLog.h"
#include "Instrument.h"

namespace {

using vorlix::hw::Calls;
using vorlix::hw::Instrument;

// Describes one export's call for the call log. args holds the integer and pointer arguments in
// call order, real holds the one double argument, and data with dataSize points at an input block
// whose bytes the log may copy.
struct Call {
  const char* operation;
  std::initializer_list<uint64_t> args;
  double real = 0;
  const void* data = nullptr;
  uint32_t dataSize = 0;
};

// Records the call, then runs body and returns its result. If either step throws, failed is
// returned instead, and noexcept keeps any exception from crossing the C boundary. When Record
// throws, body never runs, so the instrument is not touched.
template <typename Result, typename Body>
Result Export(Result failed, const Call& call, Body body) noexcept {
  try {
    Calls().Record(call.operation, call.args, call.real, call.data, call.dataSize);
    return body();
  } catch (...) {
    return failed;
  }
}

// Wraps a body that returns nothing in one that returns 0, so the same try/catch serves the void
// exports; the 0 is dropped.
template <typename Body>
void Export(const Call& call, Body body) noexcept {
  Export(0, call, [&] {
    body();
    return 0;
  });
}

// Pointer arguments are logged as integer addresses in args; the pointed-to data is not read here.
uint64_t Address(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// A function pointer does not convert implicitly to const void*, so the callback needs an overload
// of its own.
uint64_t Address(vorlix_hw_event_callback f) { return reinterpret_cast<uintptr_t>(f); }

// Every export reaches the single instrument object returned by Instrument::Get().
Instrument& Hx730() { return Instrument::Get(); }

}  // namespace

extern "C" {

void vorlix_hw_init(void) {
  // Calls without arguments are logged with an empty args list.
  Export({__func__, {}}, [] { Hx730().Init(); });
}

void vorlix_hw_fini(void) {
  Export({__func__, {}}, [] { Hx730().Fini(); });
}

void vorlix_hw_devicelist_update(void) {
  Export({__func__, {}}, [] { Hx730().UpdateDeviceList(); });
}

uint32_t vorlix_hw_devicelistitem_open_oscilloscope(uint32_t id_kind, uint32_t id) {
  // The explicit template argument makes the literal 0 the failure value of type uint32_t, instead
  // of Result being deduced as int.
  return Export<uint32_t>(0, {__func__, {id_kind, id}}, [&] { return Hx730().Open(id_kind, id); });
}

void vorlix_hw_devicelist_remove_unused_devices(void) {
  Export({__func__, {}}, [] { Hx730().RemoveUnusedDevices(); });
}

// The buffer is logged by its address and length only; Name writes the text.
uint32_t vorlix_hw_device_get_name(uint32_t handle, char* buffer, uint32_t length) {
  return Export<uint32_t>(0, {__func__, {handle, Address(buffer), length}},
                          [&] { return Hx730().Name(handle, buffer, length); });
}

uint32_t vorlix_hw_device_get_serial_number(uint32_t handle) {
  return Export<uint32_t>(0, {__func__, {handle}}, [&] { return Hx730().SerialNumber(handle); });
}

uint64_t vorlix_hw_device_get_driver_version(uint32_t handle) {
  return Export<uint64_t>(0, {__func__, {handle}}, [&] { return Hx730().DriverVersion(handle); });
}

uint64_t vorlix_hw_device_get_firmware_version(uint32_t handle) {
  return Export<uint64_t>(0, {__func__, {handle}}, [&] { return Hx730().FirmwareVersion(handle); });
}

uint32_t vorlix_hw_oscilloscope_set_measure_mode(uint32_t handle, uint32_t mode) {
  return Export<uint32_t>(0, {__func__, {handle, mode}},
                          [&] { return Hx730().SetMeasureMode(handle, mode); });
}

uint8_t vorlix_hw_object_set_event_callback(uint32_t handle, vorlix_hw_event_callback callback,
                                            void* user_data) {
  // Both the callback and user_data are logged as addresses, so a test can check that the pair it
  // passed arrived in that order.
  return Export<uint8_t>(0, {__func__, {handle, Address(callback), Address(user_data)}},
                         [&] { return Hx730().SetEventCallback(handle, callback, user_data); });
}

double vorlix_hw_oscilloscope_set_sample_frequency(uint32_t handle, double frequency) {
  // The frequency goes into real rather than args, so args holds only the handle. On failure the
  // function returns 0.0.
  return Export<double>(0.0, {__func__, {handle}, frequency},
                        [&] { return Hx730().SetSampleFrequency(handle, frequency); });
}

uint64_t vorlix_hw_oscilloscope_set_record_length(uint32_t handle, uint64_t length) {
  return Export<uint64_t>(0, {__func__, {handle, length}},
                          [&] { return Hx730().SetRecordLength(handle, length); });
}

uint8_t vorlix_hw_object_io(uint32_t handle, uint32_t request, const void* input,
                            uint32_t input_size, void* output, uint32_t output_size) {
  // The input block is passed as data and input_size, so the log can keep a copy of its first
  // bytes besides the addresses in args.
  const Call call{__func__,
                  {handle, request, Address(input), input_size, Address(output), output_size},
                  0,
                  input,
                  input_size};
  // Io gets the handle, the request and the input block; output and output_size appear only in the
  // log.
  return Export<uint8_t>(0, call, [&] { return Hx730().Io(handle, request, input, input_size); });
}

uint8_t vorlix_hw_oscilloscope_start(uint32_t handle) {
  return Export<uint8_t>(0, {__func__, {handle}}, [&] { return Hx730().Start(handle); });
}

uint64_t vorlix_hw_oscilloscope_get_data_raw(uint32_t handle, void** buffers,
                                             uint16_t channel_count, uint64_t first,
                                             uint64_t count) {
  // Failure returns 0, the same count as "no record read", so a caller cannot tell the two apart.
  return Export<uint64_t>(
      0, {__func__, {handle, Address(buffers), channel_count, first, count}},
      [&] { return Hx730().GetDataRaw(handle, buffers, channel_count, first, count); });
}

double vorlix_hw_oscilloscope_channel_get_range(uint32_t handle, uint16_t channel) {
  return Export<double>(0.0, {__func__, {handle, channel}},
                        [&] { return Hx730().Range(handle, channel); });
}

uint8_t vorlix_hw_oscilloscope_channel_get_data_raw_value_range(uint32_t handle, uint16_t channel,
                                                                int64_t* minimum, int64_t* zero,
                                                                int64_t* maximum) {
  // The three out-pointers are logged as addresses; RawValueRange writes through them.
  return Export<uint8_t>(
      0, {__func__, {handle, channel, Address(minimum), Address(zero), Address(maximum)}},
      [&] { return Hx730().RawValueRange(handle, channel, minimum, zero, maximum); });
}

uint8_t vorlix_hw_oscilloscope_channel_is_range_max_reachable(uint32_t handle, uint16_t channel) {
  return Export<uint8_t>(0, {__func__, {handle, channel}},
                         [&] { return Hx730().RangeMaxReachable(handle, channel); });
}

}  // extern "C"
