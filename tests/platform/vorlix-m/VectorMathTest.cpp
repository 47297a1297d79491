// Each operation against a plain loop, on buffers sized exactly to their data (so a read past the
// end shows under AddressSanitizer) and with lengths around every vector width and its tails.
// Every test runs once per instruction set that the library was built for and this processor has.
#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "vorlix_m.h"

// Implemented in the C99 translation unit. It is declared with C linkage so it links against that
// object, and it returns 0 when its three calls give the expected position and sum.
extern "C" int vorlix_m_c_header_check(void);

namespace {

// Lengths on and around the powers of two up to 128, so every vector width meets exact fits, short
// tails and a single leftover. It also includes 0 and a few large irregular sizes.
const std::vector<uint32_t> kLengths = {0,  1,  2,  3,  7,   8,   15,  16,   17,   31,    32,
                                        33, 63, 64, 65, 127, 128, 129, 1000, 4097, 125000};

// The parameter is one Highway target bit. SetUp restricts the supported targets to it before
// vorlix_m_init, so init runs under that single target.
class VectorMath : public ::testing::TestWithParam<int64_t> {
 protected:
  void SetUp() override {
    hwy::SetSupportedTargetsForTest(GetParam());
    vorlix_m_init();
  }
  // Finalises the library before clearing the restriction. Passing 0 lifts the override, so later
  // tests see the processor's real targets again.
  void TearDown() override {
    vorlix_m_fini();
    hwy::SetSupportedTargetsForTest(0);
  }
  // A fixed seed makes every test's random data repeat from run to run.
  std::mt19937 random{7};
};

// --- marker search -------------------------------------------------------------------------------

uint32_t ReferenceMaskTest(const std::vector<uint16_t>& data, uint32_t start, uint16_t mask,
                           uint16_t value) {
  // The plain loop returns the first index at or after start whose masked bits equal the masked
  // value, and data.size() when there is none. The random test only passes starts below n, or 0
  // when n is 0.
  for (uint32_t i = start; i < data.size(); ++i) {
    if ((data[i] & mask) == (value & mask)) return i;
  }
  return static_cast<uint32_t>(data.size());
}

TEST_P(VectorMath, MarkerSearchFindsTheFirstSetBitFromTheStart) {
  struct Case {
    const char* what;
    uint32_t n;
    std::vector<uint32_t> markers;
    uint32_t start;
    uint32_t expected;
  };
  const Case cases[] = {
      {"empty record", 0, {}, 0, 0},
      {"one sample with the marker", 1, {0}, 0, 0},
      {"one sample without", 1, {}, 0, 1},
      {"marker at sample 0", 1000, {0, 500}, 0, 0},
      {"marker at the last sample", 1000, {999}, 0, 999},
      {"no marker gives n", 125000, {}, 0, 125000},
      {"markers before the start are skipped", 1000, {3, 400, 800}, 401, 800},
      {"a start on a marker finds it", 1000, {400}, 400, 400},
      {"a start at n is left as it is", 100, {5}, 100, 100},
      {"a start past n is left as it is", 100, {5}, 250, 250},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Bit 0 is cleared in the filler, so only the listed indices carry a marker.
    std::vector<uint16_t> data(c.n, 0x1234 & ~1u);
    for (uint32_t m : c.markers) data[m] |= 1;
    uint32_t index = c.start;
    // The index is in-out: the start goes in, and the found index or n comes out. A start already
    // at or past n is returned unchanged, as the last two cases require.
    vorlix_m_bit_mask_test_u16(data.data(), c.n, 1, 1, &index);
    EXPECT_EQ(index, c.expected);
  }
}

TEST_P(VectorMath, MarkerSearchMatchesThePlainLoopForEveryLengthMaskAndStart) {
  // The pairs include {1,0}, which finds the first even sample, and {0,0}, which matches at once.
  // In {1,3} the value bit 2 lies outside the mask and must be ignored, so it behaves like {1,1}.
  const uint16_t masks[][2] = {{1, 1}, {1, 0}, {0x8001, 0x8001}, {0x00F0, 0x0030}, {0, 0}, {1, 3}};
  for (uint32_t n : kLengths) {
    std::vector<uint16_t> data(n);
    // Masking with 0xFFFE keeps bit 0 clear, so markers exist only where they are set below.
    for (auto& x : data) x = static_cast<uint16_t>(random() & 0xFFFE);
    // A few sparse markers, at least one in the tail when there is room.
    for (int k = 0; k < 3 && n > 0; ++k) data[random() % n] |= 1;
    // The last sample always carries bits 0 and 15, so the {1,1} and {0x8001,0x8001} searches find
    // a match in the tail when nothing earlier matches.
    if (n > 0) data[n - 1] |= 0x8001;
    for (const auto& mv : masks) {
      // For n = 0 the last start is 0 rather than wrapping below zero.
      for (uint32_t start : {0u, n / 3, n > 0 ? n - 1 : 0u}) {
        uint32_t index = start;
        vorlix_m_bit_mask_test_u16(data.data(), n, mv[0], mv[1], &index);
        EXPECT_EQ(index, ReferenceMaskTest(data, start, mv[0], mv[1]))
            << "n=" << n << " mask=" << mv[0] << " value=" << mv[1] << " start=" << start;
      }
    }
  }
}

// --- bit set -------------------------------------------------------------------------------------

TEST_P(VectorMath, BitSetChangesOnlyTheMaskedBitsInPlaceAndIntoAnotherBuffer) {
  for (uint32_t n : kLengths) {
    for (uint32_t shift : {0u, 1u}) {  // a destination that is not vector aligned
      std::vector<uint16_t> source(n + shift);
      for (auto& x : source) x = static_cast<uint16_t>(random());
      std::vector<uint16_t> expected(source);
      // Only bits 0x0101 change, taking the masked value 0x0100. For example, 0xFFFF becomes
      // 0xFEFE | 0x0100 = 0xFFFE.
      for (uint32_t i = shift; i < n + shift; ++i) expected[i] = (expected[i] & ~0x0101) | 0x0100;

      std::vector<uint16_t> inPlace(source);
      // value bits outside the mask (0x0002) are ignored
      vorlix_m_bit_mask_set_u16(inPlace.data() + shift, inPlace.data() + shift, n, 0x0101, 0x0102);
      EXPECT_EQ(inPlace, expected) << "in place, n=" << n;

      std::vector<uint16_t> other(n + shift, 0xFFFF);
      vorlix_m_bit_mask_set_u16(source.data() + shift, other.data() + shift, n, 0x0101, 0x0102);
      for (uint32_t i = 0; i < shift; ++i) expected[i] = 0xFFFF;
      EXPECT_EQ(other, expected) << "other buffer, n=" << n;
    }
  }
}

TEST_P(VectorMath, ClearingBitZeroLeavesEverySampleEven) {
  std::vector<uint16_t> data(125000);
  for (auto& x : data) x = static_cast<uint16_t>(random());
  // A mask of 1 with value 0 clears bit 0 and nothing else.
  vorlix_m_bit_mask_set_u16(data.data(), data.data(), 125000, 1, 0);
  for (uint16_t x : data) ASSERT_EQ(x & 1, 0);
}

// --- conversion ----------------------------------------------------------------------------------

TEST_P(VectorMath, ConversionScalesAndOffsetsEverySample) {
  for (uint32_t n : kLengths) {
    for (uint32_t shift : {0u, 1u}) {
      std::vector<int16_t> source(n);
      for (auto& x : source) x = static_cast<int16_t>(random());
      // The extreme raw values sit at both ends, so the first vector and the tail each convert one
      // of them.
      if (n > 1) {
        source[0] = INT16_MIN;
        source[n - 1] = INT16_MAX;
      }
      // The -1 fill shows any write before the shifted destination.
      std::vector<float> destination(n + shift, -1.0f);
      const double scale = 0.0137, offset = -2.5;
      vorlix_m_convert_i16f32(source.data(), destination.data() + shift, n, scale, offset);
      if (shift) {
        EXPECT_EQ(destination[0], -1.0f) << "nothing before the destination";
      }
      for (uint32_t i = 0; i < n; ++i) {
        const double expected = source[i] * scale + offset;
        // The tolerance is relative, with an absolute floor of 1e-6 for results near zero, because
        // the output is single precision.
        ASSERT_NEAR(destination[i + shift], expected, 1e-6 * (std::fabs(expected) + 1))
            << "n=" << n << " i=" << i;
      }
    }
  }
}

TEST_P(VectorMath, TheMetersScaleConvertsExactly) {
  // 400 V over 32768 steps is exact in single precision, so the volts carry no rounding at all.
  std::vector<int16_t> source(70000);
  // The cast wraps modulo 65536, so 70,000 consecutive values cover every int16 at least once.
  for (uint32_t i = 0; i < source.size(); ++i) source[i] = static_cast<int16_t>(i - 35000);
  std::vector<float> destination(source.size());
  // 400/32768 is 25/2048. A 16-bit sample times 25 needs at most 21 significant bits, well within
  // a float's 24, so each product is exact.
  const double scale = 400.0 / 32768.0;
  vorlix_m_convert_i16f32(source.data(), destination.data(), 70000, scale, -0.0 * scale);
  for (uint32_t i = 0; i < source.size(); ++i) {
    ASSERT_EQ(destination[i], static_cast<float>(source[i] * scale)) << i;
  }
}

// --- sums ----------------------------------------------------------------------------------------

TEST_P(VectorMath, SquareSumAddsToTheCallersTotal) {
  std::uniform_real_distribution<float> volts(-400.0f, 400.0f);
  for (uint32_t n : kLengths) {
    std::vector<float> data(n);
    for (auto& x : data) x = volts(random);
    // The caller's running total starts at 1234.5 and must be added to, not overwritten. The
    // reference accumulates in long double.
    long double expected = 1234.5;
    for (float x : data) expected += static_cast<long double>(x) * x;
    double sum = 1234.5;
    vorlix_m_square_sum_f32(data.data(), n, &sum);
    EXPECT_NEAR(sum, static_cast<double>(expected), 1e-6 * static_cast<double>(expected))
        << "n=" << n;
  }
}

// 10,007 samples are split 3001 + 0 + 7006 into one accumulator. The zero-length call must add
// nothing, and the pieces must match the single call to within 1e-7.
TEST_P(VectorMath, APeriodSpanningRecordsIsTheSumOfItsPieces) {
  std::vector<float> data(10007);
  for (uint32_t i = 0; i < data.size(); ++i) data[i] = 325.0f * std::sin(0.001f * i);
  double whole = 0, pieces = 0;
  vorlix_m_square_sum_f32(data.data(), 10007, &whole);
  vorlix_m_square_sum_f32(data.data(), 3001, &pieces);
  vorlix_m_square_sum_f32(data.data() + 3001, 0, &pieces);
  vorlix_m_square_sum_f32(data.data() + 3001, 7006, &pieces);
  EXPECT_NEAR(pieces, whole, 1e-7 * whole);
}

TEST_P(VectorMath, SumAddsToTheCallersSingle) {
  std::uniform_real_distribution<float> volts(-400.0f, 400.0f);
  for (uint32_t n : kLengths) {
    std::vector<float> data(n);
    for (auto& x : data) x = volts(random);
    long double expected = 10.0;
    for (float x : data) expected += x;
    float sum = 10.0f;
    vorlix_m_sum_f32(data.data(), n, &sum);
    // The allowance grows with the square root of n because the running sum is kept in single
    // precision.
    EXPECT_NEAR(sum, static_cast<double>(expected),
                1e-6 * (std::fabs(expected) + 400 * std::sqrt(n)))
        << "n=" << n;
  }
}

// Samples 480 to 520 at a quarter each sum to 0.25 × 1000 × 41 / 2 = 5125.
TEST_P(VectorMath, SumOfFortyOneSamplesAroundAPeak) {
  std::vector<float> data(1000);
  for (uint32_t i = 0; i < data.size(); ++i) data[i] = 0.25f * static_cast<float>(i);
  float sum = 0;
  vorlix_m_sum_f32(data.data() + 480, 41, &sum);
  EXPECT_EQ(sum, 0.25f * (480 + 520) * 41 / 2);  // exact: every partial sum is a multiple of 1/4
}

// --- maximum search ------------------------------------------------------------------------------

struct MaxResult {
  uint32_t index;
  float maximum;
  // Defaulted equality compares index and maximum, so EXPECT_EQ can check both at once.
  bool operator==(const MaxResult&) const = default;
};

// Uses strict greater-than, so ties keep the earliest index, a value equal to the seed moves
// nothing, and NaN, which never compares greater, is never taken. A start at or past end leaves
// {start, seed}.
MaxResult ReferenceIndexMax(const std::vector<float>& data, uint32_t start, uint32_t end,
                            float seed) {
  MaxResult r{start, seed};
  for (uint32_t i = start; i < end; ++i) {
    if (data[i] > r.maximum) r = {i, data[i]};
  }
  return r;
}

std::ostream& operator<<(std::ostream& os, const MaxResult& r) {
  return os << "{" << r.index << ", " << r.maximum << "}";
}

TEST_P(VectorMath, MaximumSearchFindsTheFirstLargestSampleOfTheWindow) {
  struct Case {
    const char* what;
    std::vector<std::pair<uint32_t, float>> peaks;  // on a record of 0.0 samples
    uint32_t start, end;
    float seed;
    MaxResult expected;
  };
  // Larger values placed just outside the window, at 3999 and at the exclusive end 5000, must not
  // be read.
  const Case cases[] = {
      {"maximum at the window's start", {{4000, 9.0f}, {3999, 20.0f}}, 4000, 5000, -400, {4000, 9}},
      {"maximum at the window's last sample",
       {{4999, 9.0f}, {5000, 20.0f}},
       4000,
       5000,
       -400,
       {4999, 9}},
      {"ties give the first",
       {{4100, 7.0f}, {4300, 7.0f}, {4900, 7.0f}},
       4000,
       5000,
       -400,
       {4100, 7}},
      {"all below the seed leaves both", {{4500, 5.0f}}, 4000, 5000, 6.0f, {4000, 6}},
      {"equal to the seed leaves both", {{4500, 6.0f}}, 4000, 5000, 6.0f, {4000, 6}},
      {"empty window", {{10, 5.0f}}, 10, 10, -1, {10, -1}},
      {"start past the end", {{10, 5.0f}}, 20, 10, -1, {20, -1}},
      {"window of one sample", {{10, 5.0f}}, 10, 11, -1, {10, 5}},
      {"window cut at the record's end", {{124999, 3.0f}}, 124500, 125000, -400, {124999, 3}},
      {"NaN is never the maximum", {{4200, NAN}, {4400, 1.0f}}, 4000, 5000, -400, {4400, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<float> data(125000, 0.0f);
    for (auto [i, v] : c.peaks) data[i] = v;
    // Index and maximum are in-out, carrying the start and the seed in. The end bound is exclusive
    // and is passed as the length argument.
    uint32_t index = c.start;
    float maximum = c.seed;
    vorlix_m_index_max_f32(data.data(), c.end, &index, &maximum);
    EXPECT_EQ((MaxResult{index, maximum}), c.expected);
  }
}

TEST_P(VectorMath, MaximumSearchMatchesThePlainLoopForEveryWindow) {
  // Integers from -50 to 50 as floats, so equal maxima occur often and the first-index rule is
  // exercised.
  std::uniform_int_distribution<int> coarse(-50, 50);  // coarse values, so ties are common
  for (uint32_t n : kLengths) {
    std::vector<float> data(n);
    for (auto& x : data) x = static_cast<float>(coarse(random));
    for (uint32_t start : {0u, 1u, 5u, n / 2}) {
      // n/2 + 17 can exceed n for small records, and those cases are skipped. Starts past the
      // chosen end remain and must return {start, seed}.
      for (uint32_t end : {n, n > 3 ? n - 3 : n, n / 2 + 17}) {
        if (end > n) continue;
        uint32_t index = start;
        // -400 is below every coarse value, so any non-empty window replaces it.
        float maximum = -400.0f;
        vorlix_m_index_max_f32(data.data(), end, &index, &maximum);
        EXPECT_EQ((MaxResult{index, maximum}), ReferenceIndexMax(data, start, end, -400.0f))
            << "n=" << n << " start=" << start << " end=" << end;
      }
    }
  }
}

// --- rising-edge search --------------------------------------------------------------------------

constexpr int16_t kLow = -819, kHigh = 0;

// The rule of the header, sample by sample over the whole stream.
std::vector<uint64_t> ReferenceEdges(const std::vector<int16_t>& stream, int16_t low,
                                     int16_t high) {
  // A sample at or below low arms, and the next sample at or above high fires and disarms. Because
  // of the else-if, one sample never both fires and re-arms. With low 500 above high 0, a sample
  // of 100 fires when armed and arms when not.
  std::vector<uint64_t> edges;
  bool armed = false;
  for (uint64_t i = 0; i < stream.size(); ++i) {
    if (armed && stream[i] >= high) {
      edges.push_back(i);
      armed = false;
    } else if (!armed && stream[i] <= low) {
      armed = true;
    }
  }
  return edges;
}

// Searches the stream record by record as the meter does: 0 at a record's start, then the edge
// returned, until a call returns the record's length. Each record is its own exact-size buffer.
std::vector<uint64_t> LibraryEdges(const std::vector<int16_t>& stream,
                                   const std::vector<uint32_t>& lengths, int16_t low, int16_t high,
                                   void** state) {
  // Position goes back in as the last edge returned, and the call must move past it. The state
  // cell carries whether the search is armed from one record to the next.
  std::vector<uint64_t> edges;
  uint64_t offset = 0;
  for (uint32_t n : lengths) {
    std::vector<int16_t> record(stream.begin() + offset, stream.begin() + offset + n);
    uint32_t position = 0;
    for (uint32_t calls = 0;; ++calls) {
      vorlix_m_trigger_edge_rising_i16(record.data(), n, low, high, &position, state);
      if (position == n) break;
      EXPECT_LT(position, n);
      // Within one record, each edge must come after the one before it.
      if (!edges.empty() && edges.back() >= offset) {
        EXPECT_GT(offset + position, edges.back());
      }
      edges.push_back(offset + position);
      // Stops the loop if the library keeps returning edges without reaching n.
      if (calls > n) {
        ADD_FAILURE() << "the search does not advance";
        break;
      }
    }
    offset += n;
  }
  return edges;
}

std::vector<int16_t> Concatenate(const std::vector<std::vector<int16_t>>& records,
                                 std::vector<uint32_t>& lengths) {
  std::vector<int16_t> stream;
  for (const auto& r : records) {
    stream.insert(stream.end(), r.begin(), r.end());
    lengths.push_back(static_cast<uint32_t>(r.size()));
  }
  return stream;
}

TEST_P(VectorMath, EdgeSearchCarriesItsStateAcrossRecords) {
  struct Case {
    const char* what;
    std::vector<std::vector<int16_t>> records;
    std::vector<uint64_t> expected;
  };
  // First case: -900 at index 1 arms, -500 keeps it armed, and 0 at stream index 3 fires. Then
  // -1000 at index 5 re-arms, and 10 at index 6 fires, giving {3, 6}.
  const Case cases[] = {
      {"an edge at sample 0 of a record, armed in the record before",
       {{100, -900, -500}, {0, 50, -1000, 10}},
       {3, 6}},
      {"an edge at sample 0 of the very first record is not one (never armed)",
       {{0, -819, 5}},
       {2}},
      {"armed in one record, risen two records later",
       {{-2000, -300}, {-10, -1, -700}, {-5, 1}},
       {6}},
      {"no edge at all", {{-5, -1, -818, 300, 200}, {100, -818}}, {}},
      {"records of length 0 and 1 in between", {{-900}, {}, {-100}, {0}, {}, {-819}, {0}}, {2, 4}},
      {"the levels themselves arm and fire", {{-819, 0, -819, 0, 0}}, {1, 3}},
      {"an edge at the last sample of a record", {{-900, -1, 5}, {7, -900, 1}}, {2, 5}},
      {"an edge at sample 0 of the next record after an edge at the last",
       {{-900, 3, -900}, {3}},
       {1, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint32_t> lengths;
    const std::vector<int16_t> stream = Concatenate(c.records, lengths);
    // Checks the table against the reference rule before the library is judged by it.
    ASSERT_EQ(ReferenceEdges(stream, kLow, kHigh), c.expected) << "the table itself";
    void* state = nullptr;
    EXPECT_EQ(LibraryEdges(stream, lengths, kLow, kHigh, &state), c.expected);
    // The caller passes a null cell, and the library must fill it on the first call.
    EXPECT_NE(state, nullptr) << "allocated on first use";
  }
}

TEST_P(VectorMath, EdgeSearchOverRandomStreamsAndRecordSplitsMatchesTheRule) {
  std::normal_distribution<double> step(0.0, 300.0);
  for (int trial = 0; trial < 40; ++trial) {
    // A random walk, sometimes with long stretches that stay on one side of the levels.
    std::vector<int16_t> stream(20000 + random() % 5000);
    double x = 0;
    // Two trials in three pull x back toward 0 by 20 per step. The others drift freely, leaving
    // long stretches on one side of the levels.
    const double drift = trial % 3 == 0 ? 0.0 : 20.0;
    for (auto& s : stream) {
      x = std::clamp(x + step(random) + (x > 0 ? -drift : drift), -32768.0, 32767.0);
      s = static_cast<int16_t>(x);
    }
    std::vector<uint32_t> lengths;
    for (size_t used = 0; used < stream.size();) {
      // Odd trials cut the stream into records of 0 to 69 samples, including empty ones. Even
      // trials use up to 2999, capped by what remains.
      const uint32_t n = std::min<uint32_t>(static_cast<uint32_t>(stream.size() - used),
                                            trial % 2 ? random() % 70 : random() % 3000);
      lengths.push_back(n);
      used += n;
    }
    // In every fourth trial low is 500, above high, so the same sample value can arm or fire
    // depending on the state.
    const int16_t low = trial % 4 == 3 ? int16_t(500) : kLow;  // also low above high
    void* state = nullptr;
    EXPECT_EQ(LibraryEdges(stream, lengths, low, kHigh, &state), ReferenceEdges(stream, low, kHigh))
        << "trial " << trial;
  }
}

TEST_P(VectorMath, AnEdgeAtSampleZeroIsReturnedOnceThenTheSearchMovesOn) {
  void* state = nullptr;
  const std::vector<int16_t> first = {-900};
  uint32_t position = 0;
  // The lone -900 arms, and no edge follows in this record, so the call returns n = 1.
  vorlix_m_trigger_edge_rising_i16(first.data(), 1, kLow, kHigh, &position, &state);
  ASSERT_EQ(position, 1u);

  const std::vector<int16_t> second = {5, 6, -900, 7};
  position = 0;
  vorlix_m_trigger_edge_rising_i16(second.data(), 4, kLow, kHigh, &position, &state);
  // 5 at sample 0 fires from the armed state carried over. The next call also passes 0 but now
  // moves on: -900 at 2 re-arms and 7 at 3 fires. The cell must therefore tell a fresh start from
  // an edge just returned.
  EXPECT_EQ(position, 0u);
  vorlix_m_trigger_edge_rising_i16(second.data(), 4, kLow, kHigh, &position, &state);
  EXPECT_EQ(position, 3u);
  vorlix_m_trigger_edge_rising_i16(second.data(), 4, kLow, kHigh, &position, &state);
  EXPECT_EQ(position, 4u);
  vorlix_m_trigger_edge_rising_i16(second.data(), 4, kLow, kHigh, &position, &state);
  EXPECT_EQ(position, 4u) << "n again after n";
}

TEST_P(VectorMath, ExtremeLevelsArmOrFireOnEverySample) {
  // With low at INT16_MAX every sample arms, and with high at INT16_MIN every sample fires.
  // Samples alternate: 0 arms, 1 fires, 2 arms, 3 fires.
  const std::vector<int16_t> data = {INT16_MIN, 0, INT16_MAX, 0};
  void* state = nullptr;
  // low at the top: every sample arms; high at the bottom: every later sample fires.
  std::vector<uint32_t> edges;
  uint32_t position = 0;
  for (;;) {
    vorlix_m_trigger_edge_rising_i16(data.data(), 4, INT16_MAX, INT16_MIN, &position, &state);
    if (position == 4) break;
    edges.push_back(position);
  }
  EXPECT_EQ(edges, (std::vector<uint32_t>{1, 3}));
}

TEST_P(VectorMath, EdgeSearchWithoutAStateCellFindsNothing) {
  const std::vector<int16_t> data = {-900, 5};
  uint32_t position = 0;
  // Without a state cell, no edge is reported and the result is n.
  vorlix_m_trigger_edge_rising_i16(data.data(), 2, kLow, kHigh, &position, nullptr);
  EXPECT_EQ(position, 2u);
}

TEST_P(VectorMath, AfterFinalisingAFreshCellStartsUnarmed) {
  const std::vector<int16_t> armed = {-900};
  const std::vector<int16_t> rise = {5};
  void* state = nullptr;
  uint32_t position = 0;
  vorlix_m_trigger_edge_rising_i16(armed.data(), 1, kLow, kHigh, &position, &state);
  vorlix_m_fini();
  vorlix_m_init();
  // After fini and init the cell pointer is reset to null. The fresh cell starts unarmed, so 5 is
  // not an edge and the call returns n = 1.
  state = nullptr;
  position = 0;
  vorlix_m_trigger_edge_rising_i16(rise.data(), 1, kLow, kHigh, &position, &state);
  EXPECT_EQ(position, 1u);
}

TEST_P(VectorMath, NullOutputsAndEmptyBuffersDoNothing) {
  // Zero-length calls with null buffers and outputs must return without touching anything.
  vorlix_m_bit_mask_test_u16(nullptr, 0, 1, 1, nullptr);
  vorlix_m_bit_mask_set_u16(nullptr, nullptr, 0, 1, 0);
  vorlix_m_convert_i16f32(nullptr, nullptr, 0, 1.0, 0.0);
  vorlix_m_square_sum_f32(nullptr, 0, nullptr);
  vorlix_m_sum_f32(nullptr, 0, nullptr);
  vorlix_m_index_max_f32(nullptr, 0, nullptr, nullptr);
  vorlix_m_trigger_edge_rising_i16(nullptr, 0, 0, 0, nullptr, nullptr);
  uint32_t position = 0;
  void* state = nullptr;
  // With valid outputs and n = 0, the result is n, which is 0.
  vorlix_m_trigger_edge_rising_i16(nullptr, 0, kLow, kHigh, &position, &state);
  EXPECT_EQ(position, 0u);
}

// One instantiation per target that is both compiled into the library and supported here, named
// after the target.
INSTANTIATE_TEST_SUITE_P(InstructionSets, VectorMath,
                         ::testing::ValuesIn(hwy::SupportedAndGeneratedTargets()),
                         [](const auto& info) { return std::string(hwy::TargetName(info.param)); });

// Runs the C translation unit's calls; 0 means the header compiled as C and its functions behaved.
TEST(VectorMathHeader, IsValidC) { EXPECT_EQ(vorlix_m_c_header_check(), 0); }

}  // namespace
