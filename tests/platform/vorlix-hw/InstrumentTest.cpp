// The simulated instrument as the meter sees it before streaming: finding and opening it, its
// identity, its settings and channel, its configuration from VORLIX_HW_SIM, and the call log.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "Hx730Fixture.h"

// Defined in HeaderCheck.c, which is compiled as C; extern "C" keeps the name unmangled.
extern "C" int vorlix_hw_c_header_check(void);

namespace {

using InstrumentTest = Hx730Test;

TEST_F(InstrumentTest, TheHx730IsFoundOnlyAfterTheListIsUpdatedAndOnlyByItsProductId) {
  vorlix_hw_init();
  // Before vorlix_hw_devicelist_update the list is empty, so the open gives the handle 0.
  EXPECT_EQ(vorlix_hw_devicelistitem_open_oscilloscope(1, 19), 0u) << "the list starts empty";
  vorlix_hw_devicelist_update();
  // Only the pair 1, 19 opens; changing either number finds nothing.
  EXPECT_EQ(vorlix_hw_devicelistitem_open_oscilloscope(1, 20), 0u);
  EXPECT_EQ(vorlix_hw_devicelistitem_open_oscilloscope(2, 19), 0u);
  const uint32_t h = vorlix_hw_devicelistitem_open_oscilloscope(1, 19);
  EXPECT_NE(h, 0u);
  EXPECT_EQ(vorlix_hw_devicelistitem_open_oscilloscope(1, 19), h) << "opening again: same handle";
  // Removing unused devices leaves the opened one, so its serial number stays readable.
  vorlix_hw_devicelist_remove_unused_devices();
  EXPECT_NE(vorlix_hw_device_get_serial_number(h), 0u) << "an open instrument stays listed";
}

TEST_F(InstrumentTest, RemovingUnusedDevicesBeforeTheOpenLeavesNothingToOpen) {
  vorlix_hw_init();
  vorlix_hw_devicelist_update();
  // Nothing is open yet, so the listed entry is removed and the open fails.
  vorlix_hw_devicelist_remove_unused_devices();
  EXPECT_EQ(vorlix_hw_devicelistitem_open_oscilloscope(1, 19), 0u);
}

// The simulation "none" leaves the list empty after the update.
TEST_F(InstrumentTest, NoneMeansNoInstrument) { EXPECT_EQ(Open("none"), 0u); }

TEST_F(InstrumentTest, TheNameIsReadAsTheMeterReadsIt) {
  const uint32_t h = Open();
  ASSERT_NE(h, 0u);
  // A null buffer with size 0 asks only for the length, which is 5 and excludes the terminator.
  const uint32_t n = vorlix_hw_device_get_name(h, nullptr, 0);
  ASSERT_EQ(n, 5u);
  std::string name(n + 1, '?');
  EXPECT_EQ(vorlix_hw_device_get_name(h, name.data(), n + 1), n);
  EXPECT_STREQ(name.c_str(), "HX730");

  char small[3] = {'?', '?', '?'};
  // With 3 bytes the call still returns the full length 5, but writes only "HX" and a terminator.
  EXPECT_EQ(vorlix_hw_device_get_name(h, small, 3), 5u);
  EXPECT_STREQ(small, "HX") << "cut to the buffer, always terminated";
  char untouched = '?';
  // Size 0 writes nothing, not even a terminator.
  vorlix_hw_device_get_name(h, &untouched, 0);
  EXPECT_EQ(untouched, '?');
}

TEST_F(InstrumentTest, VersionsHoldFourSixteenBitFieldsFromTheTop) {
  const uint32_t h = Open();
  for (uint64_t version :
       {vorlix_hw_device_get_driver_version(h), vorlix_hw_device_get_firmware_version(h)}) {
    // The top 16 bits hold the major version, which is nonzero and below 100.
    EXPECT_NE(version >> 48, 0u) << "a major version";
    EXPECT_LT(version >> 48, 100u);
  }
}

TEST_F(InstrumentTest, TheSampleFrequencyInForceIsTheNearestTheClockCanDivide) {
  const uint32_t h = Open();
  struct Case {
    double requested, inForce;
  };
  // The frequency in force is 100 MHz divided by a whole number: 333333 Hz gives divisor 300, and
  // 250000 gives 400. Requests of zero, negative, NaN or infinity keep the value already in force,
  // which is 1 Hz after the 0.4 case.
  const Case cases[] = {
      {250000.0, 250000.0},
      {333333.0, 100e6 / 300},
      {20e6, 10e6},  // the highest
      {0.4, 1.0},    // the lowest
      {0.0, 1.0},    // not a positive number: unchanged
      {-50.0, 1.0},
      {std::numeric_limits<double>::quiet_NaN(), 1.0},
      {std::numeric_limits<double>::infinity(), 1.0},
      {1e6, 1e6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.requested << " Hz asked");
    EXPECT_DOUBLE_EQ(vorlix_hw_oscilloscope_set_sample_frequency(h, c.requested), c.inForce);
  }
}

TEST_F(InstrumentTest, TheRecordLengthIsKeptBetweenOneAndFourMegasamples) {
  const uint32_t h = Open();
  EXPECT_EQ(vorlix_hw_oscilloscope_set_record_length(h, 125000), 125000u);
  EXPECT_EQ(vorlix_hw_oscilloscope_set_record_length(h, 0), 1u);
  // Lengths are clamped: 0 becomes 1, and 2^40 becomes 4194304 = 2^22.
  EXPECT_EQ(vorlix_hw_oscilloscope_set_record_length(h, uint64_t{1} << 40), 4194304u);
}

TEST_F(InstrumentTest, SettingsDoNotChangeWhileStreaming) {
  StartManual();
  // StartManual fixed 250000 Hz and 125000 samples, and both setters return those values while
  // streaming.
  EXPECT_DOUBLE_EQ(vorlix_hw_oscilloscope_set_sample_frequency(handle, 1e6), 250000.0);
  EXPECT_EQ(vorlix_hw_oscilloscope_set_record_length(handle, 10), 125000u);
}

TEST_F(InstrumentTest, ChannelZeroGivesTheMetersScaleOf400VoltsOver32768Steps) {
  const uint32_t h = Open();
  // Channel 0 has a range of 400 with raw values from -32768 to 32767 around 0.
  EXPECT_EQ(vorlix_hw_oscilloscope_channel_get_range(h, 0), 400.0);
  int64_t minimum = 1, zero = 1, maximum = 1;
  EXPECT_TRUE(
      vorlix_hw_oscilloscope_channel_get_data_raw_value_range(h, 0, &minimum, &zero, &maximum));
  EXPECT_EQ(minimum, -32768);
  EXPECT_EQ(zero, 0);
  EXPECT_EQ(maximum, 32767);
  EXPECT_TRUE(vorlix_hw_oscilloscope_channel_is_range_max_reachable(h, 0));
  // the meter: maximum + 1 when reachable
  EXPECT_EQ(400.0 / (maximum + 1 - zero), 400.0 / 32768);

  // Channel 1 reports range 0, and its maximum is not reachable.
  EXPECT_EQ(vorlix_hw_oscilloscope_channel_get_range(h, 1), 0.0) << "one channel only";
  EXPECT_FALSE(vorlix_hw_oscilloscope_channel_is_range_max_reachable(h, 1));
}

TEST_F(InstrumentTest, TheSetupRequestIsAcceptedWithItsBlockAndOthersAreNot) {
  const uint32_t h = Open();
  const uint8_t block[36] = {0x00, 0x00, 0x20, 0xC1, 0x00, 0x00, 0x20, 0x41, 0,
                             0,    0,    0,    0,    0,    0,    0,    0x80, 0x00,
                             0x65, 0x00, 0xA6, 0x9B, 0x44, 0x3B, 0x17, 0xB7, 0xD1,
                             0x39, 0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x7A, 0x44};
  // Only request 0x01060002 with exactly 36 bytes is accepted; another request, or 35 bytes,
  // fails.
  EXPECT_TRUE(vorlix_hw_object_io(h, 0x01060002, block, 36, nullptr, 0));
  EXPECT_FALSE(vorlix_hw_object_io(h, 0x01060003, block, 36, nullptr, 0));
  EXPECT_FALSE(vorlix_hw_object_io(h, 0x01060002, block, 35, nullptr, 0));
}

TEST_F(InstrumentTest, AWrongHandleGetsNothing) {
  const uint32_t h = Open();
  // h + 1 names no open object, so every call returns zero or false.
  const uint32_t wrong = h + 1;
  EXPECT_EQ(vorlix_hw_device_get_name(wrong, nullptr, 0), 0u);
  EXPECT_EQ(vorlix_hw_device_get_serial_number(wrong), 0u);
  EXPECT_EQ(vorlix_hw_oscilloscope_set_sample_frequency(wrong, 250000.0), 0.0);
  EXPECT_EQ(vorlix_hw_oscilloscope_set_record_length(wrong, 125000), 0u);
  EXPECT_FALSE(vorlix_hw_oscilloscope_start(wrong));
  EXPECT_EQ(vorlix_hw_oscilloscope_channel_get_range(wrong, 0), 0.0);
  EXPECT_FALSE(vorlix_hw_object_set_event_callback(wrong, nullptr, nullptr));
}

TEST_F(InstrumentTest, FinalisingClosesTheInstrument) {
  const uint32_t h = Open();
  // vorlix_hw_fini closes the instrument, and its handle stops working.
  vorlix_hw_fini();
  EXPECT_EQ(vorlix_hw_device_get_serial_number(h), 0u);
  vorlix_hw_init();
  vorlix_hw_devicelist_update();
  // After a fresh init and update, the instrument opens under the same handle number again.
  EXPECT_EQ(vorlix_hw_devicelistitem_open_oscilloscope(1, 19), h) << "and it opens again";
}

// --- configuration -------------------------------------------------------------------------------

TEST_F(InstrumentTest, AMalformedSimulationIsReportedAndTheDefaultsKept) {
  // Malformed values include bad numbers, NaN, infinity, negative or fractional counts, an empty
  // value, an unknown key, a missing '=', "none" with settings, and a leading '+'.
  const char* malformed[] = {
      "vrms=abc",         "vrms=-1",         "freq=0",    "freq=-50",
      "impedance=-0.5",   "noise=nan",       "vrms=inf",  "removed_after=1.5",
      "removed_after=-1", "overflow_after=", "volts=230", "vrms120",
      "none,vrms=120",    "vrms=+120",
  };
  for (const char* text : malformed) {
    SCOPED_TRACE(text);
    setenv("VORLIX_HW_SIM", text, 1);
    ::testing::internal::CaptureStderr();
    vorlix_hw_init();
    const std::string message = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(message.find("VORLIX_HW_SIM"), std::string::npos) << message;
    EXPECT_NE(message.find(text), std::string::npos) << "quotes the value: " << message;
    EXPECT_NE(message.find("defaults"), std::string::npos) << message;
    vorlix_hw_devicelist_update();
    // The instrument still opens, with the default settings.
    EXPECT_NE(vorlix_hw_devicelistitem_open_oscilloscope(1, 19), 0u);
    vorlix_hw_fini();
  }
}

TEST_F(InstrumentTest, AWellFormedSimulationIsTakenSilently) {
  // These pass: an empty value, "none", spaces around keys and values, a trailing comma, zeros for
  // removed_after, overflow_after and impedance, and exponent notation.
  const char* wellFormed[] = {
      "",
      "none",
      " vrms = 120 , freq=60 ,",
      "vrms=120,freq=60,impedance=0.8,noise=0.1,removed_after=20",
      "removed_after=0,overflow_after=3,impedance=0",
      "freq=5e1",
  };
  for (const char* text : wellFormed) {
    SCOPED_TRACE(text);
    setenv("VORLIX_HW_SIM", text, 1);
    ::testing::internal::CaptureStderr();
    vorlix_hw_init();
    // Nothing at all is written to stderr.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    vorlix_hw_fini();
  }
}

// --- call log ------------------------------------------------------------------------------------

TEST_F(InstrumentTest, EveryCallIsCountedAndLoggedWithItsArguments) {
  StartManual();
  const uint8_t block[36] = {1, 2, 3};
  // The log keeps a copy of the 36 bytes, which is checked below.
  vorlix_hw_object_io(handle, 0x01060002, block, 36, nullptr, 0);

  // Counts are kept per function name, and no data has been read yet.
  EXPECT_EQ(vorlix_hw_test_call_count("vorlix_hw_init"), 1u);
  EXPECT_EQ(vorlix_hw_test_call_count("vorlix_hw_oscilloscope_start"), 1u);
  EXPECT_EQ(vorlix_hw_test_call_count("vorlix_hw_oscilloscope_get_data_raw"), 0u);

  std::vector<std::string> order;
  vorlix_hw_test_call call;
  // Entries run oldest first until vorlix_hw_test_call_log_entry returns false.
  for (uint32_t i = 0; vorlix_hw_test_call_log_entry(i, &call); ++i) {
    order.push_back(call.operation);
    if (order.back() == "vorlix_hw_devicelistitem_open_oscilloscope") {
      EXPECT_EQ(call.args[0], 1u);
      EXPECT_EQ(call.args[1], 19u);
    } else if (order.back() == "vorlix_hw_oscilloscope_set_sample_frequency") {
      EXPECT_EQ(call.args[0], handle);
      EXPECT_EQ(call.real, 250000.0);
    } else if (order.back() == "vorlix_hw_oscilloscope_set_record_length") {
      EXPECT_EQ(call.args[1], 125000u);
    } else if (order.back() == "vorlix_hw_object_io") {
      EXPECT_EQ(call.args[1], 0x01060002u);
      EXPECT_EQ(call.args[3], 36u);
      ASSERT_EQ(call.data_size, 36u);
      EXPECT_EQ(std::memcmp(call.data, block, 36), 0) << "a copy of the block";
    }
  }
  // The calls StartManual makes, in its order, followed by the io call.
  const std::vector<std::string> expected = {
      "vorlix_hw_init",
      "vorlix_hw_devicelist_update",
      "vorlix_hw_devicelistitem_open_oscilloscope",
      "vorlix_hw_oscilloscope_set_measure_mode",
      "vorlix_hw_object_set_event_callback",
      "vorlix_hw_oscilloscope_set_sample_frequency",
      "vorlix_hw_oscilloscope_set_record_length",
      "vorlix_hw_oscilloscope_start",
      "vorlix_hw_object_io",
  };
  EXPECT_EQ(order, expected);
  EXPECT_EQ(vorlix_hw_test_call_log_size(), expected.size());

  // Reset empties both the log and the counts.
  vorlix_hw_test_reset();
  EXPECT_EQ(vorlix_hw_test_call_log_size(), 0u);
  EXPECT_EQ(vorlix_hw_test_call_count("vorlix_hw_init"), 0u);
}

TEST_F(InstrumentTest, TheLogKeepsTheLatestCallsAndTheCountsGoOn) {
  // 5000 calls overflow the log's 4096 entries, and each call passes its index as the first
  // argument.
  for (int i = 0; i < 5000; ++i) vorlix_hw_device_get_serial_number(static_cast<uint32_t>(i));
  EXPECT_EQ(vorlix_hw_test_call_log_size(), 4096u);
  EXPECT_EQ(vorlix_hw_test_call_count("vorlix_hw_device_get_serial_number"), 5000u);
  vorlix_hw_test_call call;
  ASSERT_TRUE(vorlix_hw_test_call_log_entry(0, &call));
  // The oldest entry kept is call 904, whose first argument is 904.
  EXPECT_EQ(call.args[0], 5000u - 4096u) << "oldest kept first";
  // Index 4096 is past the end of the log.
  EXPECT_FALSE(vorlix_hw_test_call_log_entry(4096, &call));
}

// Calls the C function; 0 means all of its checks passed.
TEST(Hx730Header, BothHeadersAreValidC) { EXPECT_EQ(vorlix_hw_c_header_check(), 0); }

}  // namespace
