// Throughput of each libvorlix-m operation on one record of 125,000 samples (half a second at
// 250 kHz), as a ratio to memcpy of the same bytes measured in the same run: ratio 1 means the
// operation goes through its buffer as fast as memcpy copies it. Target: at least 0.5 each.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "vorlix_m.h"

namespace {

constexpr uint32_t kSamples = 125000;
constexpr double kScale = 400.0 / 32768.0;

// A 230 V, 50 Hz mains record as the instrument delivers it: bit 0 clear, so the marker search
// reads the whole record.
struct Record {
  std::vector<int16_t> raw;
  std::vector<float> volts;
  Record() : raw(kSamples), volts(kSamples) {
    const double pi = std::acos(-1.0);
    for (uint32_t i = 0; i < kSamples; ++i) {
      const double v = 230.0 * std::sqrt(2.0) * std::sin(2 * pi * 50.0 * i / 250000.0);
      raw[i] = static_cast<int16_t>(static_cast<int>(std::lround(v / kScale)) & ~1);
      volts[i] = static_cast<float>(raw[i] * kScale);
    }
  }
};

Record record;

struct Operation {
  const char* name;
  size_t baselineBytes;  // the record's bytes that the operation goes through
  size_t inputBytes;     // the bytes it reads, when they differ (0: the same)
  std::function<void()> run;
};

std::vector<Operation> Operations() {
  static std::vector<uint16_t> bits(kSamples);
  static std::vector<float> out(kSamples);
  static void* triggerState = nullptr;
  const auto* raw = record.raw.data();
  const auto* volts = record.volts.data();
  std::memcpy(bits.data(), raw, kSamples * sizeof(int16_t));
  return {
      {"bit_mask_test_u16", kSamples * sizeof(uint16_t), 0,
       [] {
         uint32_t index = 0;
         vorlix_m_bit_mask_test_u16(bits.data(), kSamples, 1, 1, &index);
         benchmark::DoNotOptimize(index);
       }},
      {"bit_mask_set_u16 (in place)", kSamples * sizeof(uint16_t), 0,
       [] {
         vorlix_m_bit_mask_set_u16(bits.data(), bits.data(), kSamples, 1, 0);
         benchmark::ClobberMemory();
       }},
      // Reads 250,000 bytes and writes 500,000: compared with memcpy of its destination, and
      // also of its source.
      {"convert_i16f32", kSamples * sizeof(float), kSamples * sizeof(int16_t),
       [raw] {
         vorlix_m_convert_i16f32(raw, out.data(), kSamples, kScale, 0.0);
         benchmark::ClobberMemory();
       }},
      // A whole record as the meter searches it: one call per edge (25 at 50 Hz) and one more.
      {"trigger_edge_rising_i16", kSamples * sizeof(int16_t), 0,
       [raw] {
         uint32_t position = 0;
         do {
           vorlix_m_trigger_edge_rising_i16(raw, kSamples, -819, 0, &position, &triggerState);
         } while (position != kSamples);
         benchmark::DoNotOptimize(position);
       }},
      {"square_sum_f32", kSamples * sizeof(float), 0,
       [volts] {
         double sum = 0;
         vorlix_m_square_sum_f32(volts, kSamples, &sum);
         benchmark::DoNotOptimize(sum);
       }},
      {"index_max_f32", kSamples * sizeof(float), 0,
       [volts] {
         uint32_t index = 0;
         float maximum = -400.0f;
         vorlix_m_index_max_f32(volts, kSamples, &index, &maximum);
         benchmark::DoNotOptimize(index);
       }},
      {"sum_f32", kSamples * sizeof(float), 0,
       [volts] {
         float sum = 0;
         vorlix_m_sum_f32(volts, kSamples, &sum);
         benchmark::DoNotOptimize(sum);
       }},
  };
}

std::string MemcpyName(size_t bytes) { return "memcpy " + std::to_string(bytes) + " bytes"; }

// Prints the usual table, keeps each benchmark's median and ends with the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  explicit RatioReporter(std::vector<Operation> operations) : operations_(std::move(operations)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median" &&
          !run.error_occurred) {
        medians_[run.run_name.function_name] = run.GetAdjustedRealTime();
      }
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    auto& out = GetOutputStream();
    char line[160];
    std::snprintf(line, sizeof line, "\n%-30s %12s %14s %8s\n", "operation (125000 samples)",
                  "time [us]", "memcpy [us]", "ratio");
    out << line;
    for (const Operation& op : operations_) {
      const double time = medians_[op.name];
      const double baseline = medians_[MemcpyName(op.baselineBytes)];
      std::snprintf(line, sizeof line, "%-30s %12.2f %14.2f %8.2f  (memcpy of %zu bytes)\n",
                    op.name, time, baseline, time > 0 ? baseline / time : 0.0, op.baselineBytes);
      out << line;
      if (op.inputBytes != 0) {
        const double input = medians_[MemcpyName(op.inputBytes)];
        std::snprintf(line, sizeof line, "%-30s %12s %14.2f %8.2f  (memcpy of %zu bytes)\n", "", "",
                      input, time > 0 ? input / time : 0.0, op.inputBytes);
        out << line;
      }
    }
  }

 private:
  std::vector<Operation> operations_;
  std::map<std::string, double> medians_;
};

void Configure(benchmark::internal::Benchmark* b) {
  b->Repetitions(9)->ReportAggregatesOnly(true)->MinTime(0.05)->MinWarmUpTime(0.02)->Unit(
      benchmark::kMicrosecond);
}

}  // namespace

int main(int argc, char** argv) {
  vorlix_m_init();
  std::vector<Operation> operations = Operations();

  std::map<size_t, std::vector<char>> copyBuffers;
  for (const Operation& op : operations) copyBuffers[op.baselineBytes].resize(op.baselineBytes);
  static std::vector<char> source(kSamples * sizeof(float), 1);
  for (auto& [bytes, destination] : copyBuffers) {
    char* to = destination.data();
    const size_t n = bytes;
    Configure(benchmark::RegisterBenchmark(MemcpyName(bytes).c_str(), [to, n](benchmark::State& s) {
      for (auto _ : s) {
        std::memcpy(to, source.data(), n);
        benchmark::ClobberMemory();
      }
    }));
  }
  for (const Operation& op : operations) {
    auto run = op.run;
    Configure(benchmark::RegisterBenchmark(op.name, [run](benchmark::State& s) {
      for (auto _ : s) run();
    }));
  }

  // Repetitions of the operations and of their memcpy baselines run interleaved in random order,
  // so that both see the same load on a shared machine; a flag on the command line still wins.
  std::vector<char*> args(argv, argv + argc);
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + 1, interleave);
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  RatioReporter reporter(operations);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  vorlix_m_fini();
  return 0;
}
