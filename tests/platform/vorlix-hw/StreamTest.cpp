// Streaming: records in real time from the library's thread, the queue and its overflow, the
// removal, scripted records and events fired by tests.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "Hx730Fixture.h"

namespace {

using StreamTest = Hx730Test;

// Builds the expected run of data-ready events: code 2, with consecutive record indices as values.
// For example, from 0 and count 5 it gives values 0 to 4, which is how the tests expect the first
// records of a stream to be numbered.
std::vector<RecordedEvent> DataReady(uint32_t from, uint32_t count) {
  std::vector<RecordedEvent> events;
  for (uint32_t i = from; i < from + count; ++i) events.push_back({2, i, {}});
  return events;
}

TEST_F(StreamTest, RecordsComeInRealTimeFromTheLibrarysThreadOneEventEach) {
  // 20 ms records (20,000 samples at 1 MHz); five of them fit the queue unread.
  ASSERT_NE(Open(), 0u);
  vorlix_hw_object_set_event_callback(handle, &EventRecorder::Callback, &events);
  sampleFrequency = vorlix_hw_oscilloscope_set_sample_frequency(handle, 1e6);
  recordLength = vorlix_hw_oscilloscope_set_record_length(handle, 20000);
  // The clock starts before the stream does. Five 20 ms records therefore cannot be reported in
  // less than 100 ms if the simulation keeps to its sample clock.
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(vorlix_hw_oscilloscope_start(handle));
  const std::vector<RecordedEvent> got = events.WaitFor(5);
  const auto elapsed = std::chrono::steady_clock::now() - started;
  vorlix_hw_fini();  // stops the stream: nothing is reported after it returns

  // WaitFor may hand back more than five events if the thread runs on, so only the first five are
  // compared, in order.
  ASSERT_GE(got.size(), 5u);
  EXPECT_EQ(std::vector<RecordedEvent>(got.begin(), got.begin() + 5), DataReady(0, 5));
  // Every event, not just the first five, must arrive on a thread other than the test's own, which
  // is the library's streaming thread.
  for (const RecordedEvent& e : got) EXPECT_NE(e.thread, std::this_thread::get_id());
  EXPECT_GE(elapsed, std::chrono::milliseconds(5 * 20)) << "not faster than the sample clock";

  // Taken after fini returned. The 50 ms sleep covers more than two 20 ms records, so an event
  // from a stream still running would show as a larger count.
  const size_t reported = events.Events().size();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(events.Events().size(), reported);
}

TEST_F(StreamTest, StartingTwiceKeepsOneStream) {
  StartManual();
  // A second start on a running stream still yields exactly two data-ready events for two produced
  // records, numbered 0 and 1, so it did not add a second producer.
  EXPECT_TRUE(vorlix_hw_oscilloscope_start(handle));
  EXPECT_EQ(vorlix_hw_test_produce_records(2), 2u);
  EXPECT_EQ(events.Events(), DataReady(0, 2));
}

TEST_F(StreamTest, ReadsTakeTheOldestRecordWhole) {
  StartManual(nullptr, 250000.0, 1000);
  ASSERT_EQ(vorlix_hw_test_produce_records(3), 3u);
  EXPECT_EQ(vorlix_hw_test_queued_records(), 3u);
  std::vector<std::vector<int16_t>> records;
  for (int i = 0; i < 3; ++i) records.push_back(Read());
  for (const auto& r : records) EXPECT_EQ(r.size(), 1000u);
  // The simulated signal runs on from record to record, so consecutive records differ; equal
  // contents would mean the same record was read twice.
  EXPECT_NE(records[0], records[1]) << "each read takes the next record of the stream";
  EXPECT_EQ(vorlix_hw_test_queued_records(), 0u);
  EXPECT_TRUE(Read().empty()) << "no record waiting: 0 samples";
}

TEST_F(StreamTest, APartOfARecordCanBeReadAndTheCountSaysHowMuch) {
  StartManual(nullptr, 250000.0, 1000);
  vorlix_hw_test_produce_records(2);
  std::vector<int16_t> whole(1000), part(300, 7);
  void* wholeList[1] = {whole.data()};
  void* partList[1] = {part.data()};
  // The whole first record is read, which removes it from the queue. The next call therefore
  // addresses the second record.
  ASSERT_EQ(vorlix_hw_oscilloscope_get_data_raw(handle, wholeList, 1, 0, 1000), 1000u);
  // the second record from sample 800: only 200 remain
  EXPECT_EQ(vorlix_hw_oscilloscope_get_data_raw(handle, partList, 1, 800, 300), 200u);
  // The buffer is pre-filled with 7, so any sample written past the returned count of 200 would
  // change part[200].
  EXPECT_EQ(part[200], 7) << "nothing written past the record";
}

TEST_F(StreamTest, AReadWithoutABufferForOneChannelTakesNothing) {
  StartManual(nullptr, 250000.0, 100);
  vorlix_hw_test_produce_records(1);
  std::vector<int16_t> buffer(100);
  void* list[2] = {buffer.data(), buffer.data()};
  void* none[1] = {nullptr};
  EXPECT_EQ(vorlix_hw_oscilloscope_get_data_raw(handle, list, 2, 0, 100), 0u);
  EXPECT_EQ(vorlix_hw_oscilloscope_get_data_raw(handle, nullptr, 1, 0, 100), 0u);
  EXPECT_EQ(vorlix_hw_oscilloscope_get_data_raw(handle, none, 1, 0, 100), 0u);
  EXPECT_EQ(vorlix_hw_test_queued_records(), 1u);
}

TEST_F(StreamTest, AFullQueueOverflowsOnceAndStopsTheStream) {
  StartManual(nullptr, 250000.0, 1000);
  // With 1000-sample records, eight are queued before the ninth overflows. The ninth is reported
  // as event code 3 with value 8, and production stops, so only 8 of the 20 requested are counted.
  EXPECT_EQ(vorlix_hw_test_produce_records(20), 8u);
  std::vector<RecordedEvent> expected = DataReady(0, 8);
  expected.push_back({3, 8, {}});
  EXPECT_EQ(events.Events(), expected);
  EXPECT_EQ(vorlix_hw_test_produce_records(1), 0u) << "the stream has stopped";
  EXPECT_EQ(events.Events().size(), 9u);
  // The overflow does not drop what was already queued.
  EXPECT_EQ(Read().size(), 1000u) << "what was queued can still be read";

  // Starting again begins a new stream.
  ASSERT_TRUE(vorlix_hw_oscilloscope_start(handle));
  // A new start empties the queue: seven records were still waiting after the single read above.
  EXPECT_EQ(vorlix_hw_test_queued_records(), 0u);
  EXPECT_EQ(vorlix_hw_test_produce_records(1), 1u);
}

// Each record is read before the next is produced, so the queue never holds more than one. Fifty
// records, far more than the eight that overflowed above, pass without an overflow event.
TEST_F(StreamTest, ReadingInTimeNeverOverflows) {
  StartManual(nullptr, 250000.0, 500);
  for (int i = 0; i < 50; ++i) {
    ASSERT_EQ(vorlix_hw_test_produce_records(1), 1u);
    ASSERT_EQ(Read().size(), 500u);
  }
  EXPECT_EQ(events.Events(), DataReady(0, 50));
}

TEST_F(StreamTest, TheConfiguredOverflowComesAfterItsRecords) {
  // The simulation string forces the overflow after three records, although the queue would have
  // room for more.
  StartManual("overflow_after=3", 250000.0, 1000);
  EXPECT_EQ(vorlix_hw_test_produce_records(10), 3u);
  std::vector<RecordedEvent> expected = DataReady(0, 3);
  expected.push_back({3, 3, {}});
  EXPECT_EQ(events.Events(), expected);
}

TEST_F(StreamTest, TheInstrumentIsRemovedAfterItsRecordsAndIsGoneForGood) {
  // After two records the removal fires as event code 1 with value 0. Producing stops, the queue
  // is emptied, the handle no longer answers, and reopening after a list update returns the 0
  // handle.
  StartManual("removed_after=2", 250000.0, 1000);
  EXPECT_EQ(vorlix_hw_test_produce_records(10), 2u);
  std::vector<RecordedEvent> expected = DataReady(0, 2);
  expected.push_back({1, 0, {}});
  EXPECT_EQ(events.Events(), expected);
  EXPECT_TRUE(Read().empty()) << "its records went with it";
  EXPECT_EQ(vorlix_hw_device_get_name(handle, nullptr, 0), 0u);
  vorlix_hw_devicelist_update();
  EXPECT_EQ(vorlix_hw_devicelistitem_open_oscilloscope(1, 19), 0u);
}

TEST_F(StreamTest, ARemovalAlsoComesFromTheStreamingThread) {
  // Here the stream runs on the library's own thread rather than through produce_records, and the
  // removal follows the single data-ready event in the same order.
  ASSERT_NE(Open("removed_after=1"), 0u);
  vorlix_hw_object_set_event_callback(handle, &EventRecorder::Callback, &events);
  vorlix_hw_oscilloscope_set_sample_frequency(handle, 1e6);
  vorlix_hw_oscilloscope_set_record_length(handle, 1000);
  ASSERT_TRUE(vorlix_hw_oscilloscope_start(handle));
  const std::vector<RecordedEvent> got = events.WaitFor(2);
  EXPECT_EQ(got, (std::vector<RecordedEvent>{{2, 0, {}}, {1, 0, {}}}));
}

TEST_F(StreamTest, AScriptedRecordIsReadWithItsScriptedCount) {
  StartManual(nullptr, 250000.0, 8);
  const std::vector<int16_t> samples = {1, -2, 3, -4, 5, -6, 7, -8};
  ASSERT_TRUE(vorlix_hw_test_queue_record(samples.data(), 8, 7));
  ASSERT_TRUE(vorlix_hw_test_queue_record(samples.data(), 8, 8));
  std::vector<int16_t> buffer(8);
  void* list[1] = {buffer.data()};
  EXPECT_EQ(vorlix_hw_oscilloscope_get_data_raw(handle, list, 1, 0, 8), 7u);
  EXPECT_EQ(buffer, samples);
  EXPECT_EQ(Read(), samples);
  EXPECT_TRUE(events.Events().empty()) << "queueing fires nothing";
}

TEST_F(StreamTest, AScriptedRecordNeedsAnOpenInstrument) {
  const int16_t sample = 0;
  // No instrument was opened in this test, so queueing is refused.
  EXPECT_FALSE(vorlix_hw_test_queue_record(&sample, 1, 1));
}

TEST_F(StreamTest, AFiredEventReachesTheCallbackOnTheCallingThreadBeforeReturning) {
  StartManual();
  // The callback runs synchronously inside fire_event, so the events are already recorded on
  // return. The unknown code 77 is passed through unchanged.
  EXPECT_TRUE(vorlix_hw_test_fire_event(2, 1234));
  EXPECT_TRUE(vorlix_hw_test_fire_event(77, 5));
  const std::vector<RecordedEvent> got = events.Events();
  ASSERT_EQ(got, (std::vector<RecordedEvent>{{2, 1234, {}}, {77, 5, {}}}));
  EXPECT_EQ(got[0].thread, std::this_thread::get_id());
  EXPECT_EQ(vorlix_hw_test_queued_records(), 0u) << "nothing else changes";
}

TEST_F(StreamTest, WithoutACallbackNothingIsFiredButRecordsStillQueue) {
  ASSERT_NE(Open(), 0u);
  vorlix_hw_oscilloscope_set_record_length(handle, 100);
  // With autostream off, records come only from produce_records.
  vorlix_hw_test_set_autostream(0);
  ASSERT_TRUE(vorlix_hw_oscilloscope_start(handle));
  // With no callback registered, fire_event reports false.
  EXPECT_FALSE(vorlix_hw_test_fire_event(2, 0));
  EXPECT_EQ(vorlix_hw_test_produce_records(2), 2u);
  EXPECT_EQ(vorlix_hw_test_queued_records(), 2u);
}

// The callback may call back into the library, e.g. to read the record it announces.
struct Reader {
  // The handle the callback reads from, set before the callback is registered.
  uint32_t handle;
  // Sized to one whole record, so each read can take the announced record entirely.
  std::vector<int16_t> buffer;
  // One entry per data-ready event: the sample count that event's read returned.
  std::vector<uint64_t> counts;
  // Matches the library's callback shape (context, code, value). Codes other than 2 (data ready)
  // are ignored, and the value is unused.
  static void Callback(void* self, uint32_t code, uint32_t) {
    auto* r = static_cast<Reader*>(self);
    if (code != 2) return;
    void* list[1] = {r->buffer.data()};
    r->counts.push_back(
        vorlix_hw_oscilloscope_get_data_raw(r->handle, list, 1, 0, r->buffer.size()));
  }
};

TEST_F(StreamTest, TheCallbackMayReadTheRecordItAnnounces) {
  ASSERT_NE(Open(), 0u);
  Reader reader{handle, std::vector<int16_t>(1000), {}};
  vorlix_hw_object_set_event_callback(handle, &Reader::Callback, &reader);
  vorlix_hw_oscilloscope_set_record_length(handle, 1000);
  vorlix_hw_test_set_autostream(0);
  ASSERT_TRUE(vorlix_hw_oscilloscope_start(handle));
  // Each data-ready callback reads and removes its record before the next is produced. Twelve
  // records, more than the eight that overflowed earlier, therefore never fill the queue.
  EXPECT_EQ(vorlix_hw_test_produce_records(12), 12u) << "read at once, so never full";
  EXPECT_EQ(reader.counts, std::vector<uint64_t>(12, 1000));
}

}  // namespace
