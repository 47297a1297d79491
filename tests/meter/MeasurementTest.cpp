// The measurement of each record: one scripted stream of records through the event road, the order of
// the library calls, the simulated mains read back, other channel ranges, and a stream without edges
// for longer than a position can count.
#include "MeterTest.h"

#include <algorithm>
#include <limits>
#include <optional>

namespace {

using meter::TForm1;
using meter::TForm1Access;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The scripted instrument: a 512 V range (1/64 V a raw step, so the levels below are exact) and
// 223200 samples a second, at which 48, 50 and 62 Hz are whole numbers of samples (4650, 4464, 3600)
// and a record of 111600 samples holds whole periods of each.
constexpr int kN = 111600;
constexpr double kRate = 223200.0;
constexpr double kRange = 512.0;

std::int16_t Raw(double Volts) { return static_cast<std::int16_t>(std::lround(Volts * 64)); }

class TRecord {
public:
    explicit TRecord(double Volts = 0.0) : FSamples(kN, Raw(Volts)) {}

    // Samples [From, To) at Volts.
    TRecord& Level(int From, int To, double Volts) {
        std::fill(FSamples.begin() + From, FSamples.begin() + To, Raw(Volts));
        return *this;
    }
    // A square wave with rising edges at 0, Period, 2 Period, ...: +325 V for the first half of each
    // period, -325 V for the second (below -10 V, so the search is armed before every edge).
    TRecord& Square(int Period) {
        for (int start = 0; start < kN; start += Period)
            Level(start, start + Period / 2, 325.0).Level(start + Period / 2, start + Period, -325.0);
        return *this;
    }
    // The positive half-wave of period K at another crest.
    TRecord& Crest(int Period, int K, double Volts) { return Level(K * Period, K * Period + Period / 2, Volts); }
    TRecord& Sample(int At, double Volts) { return Level(At, At + 1, Volts); }
    TRecord& Marker(int At) {
        FSamples[At] |= 1;
        return *this;
    }

    const std::vector<std::int16_t>& Samples() const { return FSamples; }

private:
    std::vector<std::int16_t> FSamples;
};

// RMS of a period whose halves lie at A and B volts.
double Rms(double A, double B) { return std::sqrt((A * A + B * B) / 2); }

void ExpectReading(double Actual, double Expected, const char* What) {
    if (std::isnan(Expected))
        EXPECT_TRUE(std::isnan(Actual)) << What << " shows " << Actual << ", not no value";
    else
        EXPECT_NEAR(Actual, Expected, 1e-6 * std::max(1.0, std::fabs(Expected))) << What;
}

class MeasurementTest : public MeterTest {
protected:
    TForm1& CreateScriptedForm() {
        meter::Libraries.hw_oscilloscope_channel_get_range = [](std::uint32_t, std::uint16_t) { return kRange; };
        meter::Libraries.hw_oscilloscope_set_sample_frequency = [](std::uint32_t, double) { return kRate; };
        TForm1& form = CreateMainForm();
        EXPECT_EQ(TForm1Access::RecordLength(form), static_cast<std::size_t>(kN));
        return form;
    }

    static void Stream(const TRecord& Record, std::uint64_t Reported = kN) {
        ASSERT_TRUE(vorlix_hw_test_queue_record(Record.Samples().data(), kN, Reported));
        Deliver(VORLIX_HW_EVENT_DATA_READY);
    }
};

// One stream, one record a row; each row starts from the state the rows above left.
TEST_F(MeasurementTest, ReadingsFollowThePeriodsAcrossRecordsAndThePeaksAroundTheMarker) {
    struct TStep {
        const char* What;
        TRecord Record;
        std::uint64_t Reported;  // the sample count that the read reports
        double Voltage;          // the three displays afterwards (NaN: no value)
        double Frequency;
        double Impedance;
        std::optional<std::int32_t> TriggerPos = std::nullopt;
        const char* Error = nullptr;  // the error box's text
    };
    // The long period that rows 2 to 4 make: 55800 samples at 325 V, 111400 at 100 V and 200 at -325 V.
    const double longRms = std::sqrt((56000.0 * 325 * 325 + 111400.0 * 100 * 100) / 167400);
    // The means of the peaks near the record's end in rows 20 and 21: the marker's and the earlier
    // one straddle an edge (20 samples at -325 V, 21 at 325 V); the later one is 40 samples at -325 V
    // and one sample 2 raw steps higher.
    const float edgeMean = 325.0f / 41;
    const float nearEndMean = static_cast<float>((40 * -325.0 - 324.96875) / 41);
    const double nearEndZ = ((edgeMean + nearEndMean) / 2.0 - edgeMean) / (edgeMean / 220.0);

    const TStep steps[] = {
        {"1: a record of the wrong length is dropped: the displays keep their first value",
         TRecord().Square(4464).Marker(44740), kN - 1, 0.0, 0.0, 0.0, std::numeric_limits<std::int32_t>::min()},
        {"2: one edge: the first only sets the position, relative to the next record",
         TRecord(325).Level(0, 55800, -325), kN, kNaN, kNaN, kNaN, 55800 - kN},
        {"3: a record without an edge in the middle of a period moves the position back by n",
         TRecord(100).Level(111400, kN, -325), kN, kNaN, kNaN, kNaN, 55800 - 2 * kN},
        {"4: an edge at sample 0 closes the period over three records from the carried squares alone",
         TRecord().Square(4464), kN, (longRms + 24 * 325.0) / 25, (kRate / 167400 + 24 * 50.0) / 25, kNaN, 107136 - kN},
        {"5: 50 Hz with the marker's half-wave at 320 V and its neighbours at 325 V: 3.4375 ohms",
         TRecord().Square(4464).Crest(4464, 10, 320).Marker(44740), kN, (24 * 325.0 + Rms(320, 325)) / 25, 50.0,
         3.4375},
        {"6: a second impedance of 6 ohms is smoothed: 0.8 x 3.4375 + 0.2 x 6",
         TRecord().Square(4464).Crest(4464, 9, 282.5).Crest(4464, 10, 275).Crest(4464, 11, 282.5).Marker(44740), kN,
         (22 * 325.0 + 2 * Rms(282.5, 325) + Rms(275, 325)) / 25, 50.0, 3.95},
        {"7: a record that reports more samples than n is dropped as well", TRecord().Square(4464).Marker(44740),
         kN + 1, (22 * 325.0 + 2 * Rms(282.5, 325) + Rms(275, 325)) / 25, 50.0, 3.95, 107136 - kN},
        {"8: a marker at M = 5580 is too close to the start", TRecord().Square(4464).Marker(5580), kN, 325.0, 50.0,
         3.95},
        {"9: a marker at M + 1 passes; equal peaks: 0 ohms, smoothed", TRecord().Square(4464).Marker(5581), kN, 325.0,
         50.0, 0.8 * 3.95},
        {"10: a marker at n - M is too close to the end", TRecord().Square(4464).Marker(kN - 5580), kN, 325.0, 50.0,
         0.8 * 3.95},
        {"11: a marker at n - M - 1 passes", TRecord().Square(4464).Marker(kN - 5581), kN, 325.0, 50.0, 0.64 * 3.95},
        {"12: no marker keeps the impedance", TRecord().Square(4464), kN, 325.0, 50.0, 0.64 * 3.95},
        {"13: a marker at sample 0 keeps it", TRecord().Square(4464).Marker(0), kN, 325.0, 50.0, 0.64 * 3.95},
        {"14: a marker's peak of 0 V: the division fails and the error box says so; the voltage and the "
         "frequency are shown, the impedance is kept",
         TRecord().Square(4464).Crest(4464, 10, 0).Marker(44740), kN, (24 * 325.0 + Rms(0, 325)) / 25, 50.0,
         0.64 * 3.95, std::nullopt, "Floating point division by zero."},
        {"15: the next record is processed as usual", TRecord().Square(4464), kN, 325.0, 50.0, 0.64 * 3.95,
         107136 - kN},
        {"16: on to 48 Hz; the carried 50 Hz period counts in the mean", TRecord().Square(4650), kN, 325.0,
         (50 + 23 * 48.0) / 24, 0.64 * 3.95},
        {"17: exactly 48 Hz passes; M = 5812.5 rounds to the even 5812, so a marker at 5813 passes",
         TRecord().Square(4650).Marker(5813), kN, 325.0, 48.0, 0.512 * 3.95},
        {"18: on to 62 Hz", TRecord().Square(3600), kN, 325.0, (48 + 30 * 62.0) / 31, 0.512 * 3.95},
        {"19: exactly 62 Hz passes (M = 4500)", TRecord().Square(3600).Marker(4501), kN, 325.0, 62.0, 0.4096 * 3.95},
        {"20: the last window is cut at n, and its peak 10 samples before the end leaves no 41 samples "
         "around it: no impedance in this record",
         TRecord().Square(3600).Marker(kN - 4501).Sample(kN - 10, -324.96875), kN, 325.0, 62.0, 0.4096 * 3.95},
        {"21: a peak 21 samples before the end has its 41 samples",
         TRecord().Square(3600).Marker(kN - 4501).Sample(kN - 21, -324.96875), kN, 325.0, 62.0,
         0.8 * 0.4096 * 3.95 + 0.2 * nearEndZ},
        {"22: a record without a complete period shows no values and forgets the impedance", TRecord(-325), kN, kNaN,
         kNaN, kNaN, 108000 - 2 * kN},
        {"23: the next impedance is taken unsmoothed (the long period gives 48.0775 Hz: T = 4643, M = 5803)",
         TRecord().Square(4464).Crest(4464, 10, 320).Marker(45640), kN, (24 * 325.0 + Rms(320, 325)) / 25,
         (kRate / 115200 + 24 * 50.0) / 25, 3.4375},
    };

    TForm1& form = CreateScriptedForm();
    for (const TStep& step : steps) {
        SCOPED_TRACE(step.What);
        Dialogs.clear();
        Stream(step.Record, step.Reported);
        ExpectReading(TForm1Access::Voltage(form)->Value(), step.Voltage, "voltage");
        ExpectReading(TForm1Access::Frequency_(form)->Value(), step.Frequency, "frequency");
        ExpectReading(TForm1Access::Impedance(form)->Value(), step.Impedance, "impedance");
        if (step.TriggerPos) {
            EXPECT_EQ(TForm1Access::TriggerPos(form), *step.TriggerPos);
        }
        if (step.Error == nullptr) {
            EXPECT_TRUE(Dialogs.empty());
        } else {
            ASSERT_EQ(Dialogs.size(), 1u);
            EXPECT_EQ(Dialogs[0].Kind, vcl::test::TDialogRequest::TKind::ErrorReport);
            EXPECT_EQ(Utf8(Dialogs[0].Text), step.Error);
        }
    }
    EXPECT_EQ(vorlix_hw_test_queued_records(), 0u);
}

TEST_F(MeasurementTest, ARecordCallsTheLibrariesInOrder) {
    CreateScriptedForm();
    LogLibraryCalls();
    // Two edges (at 1000 and 5464: one period of 50 Hz) and a marker between equal peaks.
    const TRecord record = TRecord(325).Level(0, 1000, -325).Level(3000, 5464, -325).Marker(50000);
    Stream(record);
    const std::vector<std::string> expected = {
        "hw_oscilloscope_get_data_raw",
        "m_bit_mask_test_u16",
        "m_bit_mask_set_u16",
        "hw_oscilloscope_channel_get_range",
        "hw_oscilloscope_channel_get_data_raw_value_range",
        "hw_oscilloscope_channel_is_range_max_reachable",
        "m_convert_i16f32",
        "m_trigger_edge_rising_i16",  // the first edge
        "m_trigger_edge_rising_i16",  // the second, which closes a period
        "m_square_sum_f32",
        "m_trigger_edge_rising_i16",  // no more
        "m_square_sum_f32",           // the open period
        "m_index_max_f32",
        "m_sum_f32",
        "m_index_max_f32",
        "m_sum_f32",
        "m_index_max_f32",
        "m_sum_f32",
    };
    EXPECT_EQ(LibraryCalls(), expected);
}

TEST_F(MeasurementTest, TheSimulatedMainsReadBackAsSet) {
    struct TCase {
        const char* Simulation;
        double Voltage;
        double Frequency;
        double Impedance;
    };
    const TCase cases[] = {{"", 230.0, 50.0, 0.5}, {"vrms=120,freq=60,impedance=0.8", 120.0, 60.0, 0.8}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Simulation);
        TForm1& form = CreateMainForm(c.Simulation);
        EXPECT_EQ(vorlix_hw_test_produce_records(3), 3u);
        vcl::test::ProcessEvents();
        EXPECT_NEAR(TForm1Access::Voltage(form)->Value(), c.Voltage, 0.05);
        EXPECT_NEAR(TForm1Access::Frequency_(form)->Value(), c.Frequency, 0.001);
        EXPECT_NEAR(TForm1Access::Impedance(form)->Value(), c.Impedance, 0.01);
        EXPECT_TRUE(Dialogs.empty());
        vcl::test::ResetApplication();
        meter::Libraries.m_fini();
        meter::Libraries.hw_fini();
    }
}

// Ranges that the simulated instrument does not have: the edge levels follow the scale.
TEST_F(MeasurementTest, TheEdgeLevelsFollowTheChannelsRange) {
    struct TCase {
        const char* What;
        double Range;
        std::int16_t Low;  // the square wave's raw levels at 50 Hz (5000 samples at 250 kHz)
        std::int16_t High;
        double Frequency;
        const char* Error;
    };
    const TCase cases[] = {
        {"400 V, as the instrument's", 400.0, -16000, 16000, 50.0, nullptr},
        {"5 V: -10 V lies below the range, so the bottom of the range arms the search", 5.0, -32768, 16000, 50.0,
         nullptr},
        {"5 V: a signal that never reaches the bottom has no edges", 5.0, -16000, 16000, kNaN, nullptr},
        {"0 V: no scale, and the edge level's division fails", 0.0, -16000, 16000, 0.0,
         "Floating point division by zero."},
    };
    static double range = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        range = c.Range;
        meter::Libraries = meter::TLibraries{};
        meter::Libraries.hw_oscilloscope_channel_get_range = [](std::uint32_t, std::uint16_t) { return range; };
        Dialogs.clear();
        TForm1& form = CreateMainForm();
        std::vector<std::int16_t> samples(125000);
        for (int i = 0; i < 125000; ++i)
            samples[i] = i % 5000 < 2500 ? c.High : c.Low;
        ASSERT_TRUE(vorlix_hw_test_queue_record(samples.data(), samples.size(), samples.size()));
        Deliver(VORLIX_HW_EVENT_DATA_READY);
        ExpectReading(TForm1Access::Frequency_(form)->Value(), c.Frequency, "frequency");
        if (c.Error == nullptr) {
            EXPECT_TRUE(Dialogs.empty());
        } else {
            ASSERT_EQ(Dialogs.size(), 1u);
            EXPECT_EQ(Utf8(Dialogs[0].Text), c.Error);
        }
        vcl::test::ResetApplication();
        meter::Libraries.m_fini();
        meter::Libraries.hw_fini();
    }
}

// 513 records of 2^22 samples without an edge lie more than 2^31 samples after the last edge. The
// libraries are replaced by ones that only report the edges, so the records cost nothing.
TEST_F(MeasurementTest, AnEdgeTooFarBackToCountFromIsForgotten) {
    constexpr std::uint32_t n = 1u << 22;
    static bool edgeInNextRecord = true;
    static bool edgeReturned = false;
    meter::Libraries.hw_oscilloscope_set_record_length = [](std::uint32_t, std::uint64_t) { return std::uint64_t{n}; };
    meter::Libraries.hw_oscilloscope_get_data_raw = [](std::uint32_t, void**, std::uint16_t, std::uint64_t,
                                                       std::uint64_t Count) { return Count; };
    meter::Libraries.m_bit_mask_test_u16 = [](const std::uint16_t*, std::uint32_t N, std::uint16_t, std::uint16_t,
                                              std::uint32_t* Index) { *Index = N; };
    meter::Libraries.m_bit_mask_set_u16 = [](const std::uint16_t*, std::uint16_t*, std::uint32_t, std::uint16_t,
                                             std::uint16_t) {};
    meter::Libraries.m_convert_i16f32 = [](const std::int16_t*, float*, std::uint32_t, double, double) {};
    meter::Libraries.m_square_sum_f32 = [](const float*, std::uint32_t, double* Sum) { *Sum += 1.0; };
    // An edge at sample 1 when asked for, else none.
    meter::Libraries.m_trigger_edge_rising_i16 = [](const std::int16_t*, std::uint32_t N, std::int16_t, std::int16_t,
                                                    std::uint32_t* Position, void**) {
        if (edgeInNextRecord && !edgeReturned) {
            *Position = 1;
            edgeReturned = true;
        } else {
            *Position = N;
        }
    };
    const auto record = [](bool Edge) {
        edgeInNextRecord = Edge;
        edgeReturned = false;
        Deliver(VORLIX_HW_EVENT_DATA_READY);
    };

    TForm1& form = CreateMainForm();
    record(true);
    EXPECT_EQ(TForm1Access::TriggerPos(form), 1 - static_cast<std::int32_t>(n));
    for (int i = 2; i <= 512; ++i)
        record(false);
    EXPECT_EQ(TForm1Access::TriggerPos(form), -2147483647) << "1 - 512 x 2^22 still fits";
    record(false);
    EXPECT_EQ(TForm1Access::TriggerPos(form), std::numeric_limits<std::int32_t>::min()) << "forgotten";
    record(true);
    EXPECT_EQ(TForm1Access::TriggerPos(form), 1 - static_cast<std::int32_t>(n)) << "as the first edge ever";
    EXPECT_TRUE(std::isnan(TForm1Access::Voltage(form)->Value())) << "no period from a forgotten edge";
    EXPECT_TRUE(Dialogs.empty());
}

}  // namespace
