// HX730's measurement of one record: ProcessData on 125,000 samples (half a second at 250 kHz) of a
// 230 V, 50 Hz mains sine with a marker, on the shown main form, as a ratio to memcpy of the raw
// record (250,000 bytes) measured in the same run. Target: at most 6.
//
// The read is the program's own: the library's read copies the record into the program's buffer, so
// the stand-in read here does the same copy. Two records of slightly different voltage alternate,
// so that every record changes the displays as streaming does.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Libraries.h"
#include "MainForm.h"
#include "vcl/Forms.h"
#include "vcl/TestHooks.h"
#include "vorlix_hw_test.h"

namespace meter {

struct TForm1Access {
  static void ProcessData(TForm1& Form) { Form.ProcessData(); }
};

}  // namespace meter

namespace {

constexpr std::uint32_t kSamples = 125000;
constexpr double kScale = 400.0 / 32768.0;
constexpr std::size_t kRecordBytes = kSamples * sizeof(std::int16_t);

std::vector<std::int16_t> MainsRecord(double Vrms) {
  std::vector<std::int16_t> raw(kSamples);
  const double pi = std::acos(-1.0);
  for (std::uint32_t i = 0; i < kSamples; ++i) {
    const double v = Vrms * std::sqrt(2.0) * std::sin(2 * pi * 50.0 * i / 250000.0);
    raw[i] = static_cast<std::int16_t>(static_cast<int>(std::lround(v / kScale)) & ~1);
  }
  raw[61200] |= 1;  // the marker, a little before a positive peak
  return raw;
}

std::vector<std::int16_t> records[2] = {MainsRecord(230.0), MainsRecord(230.2)};
int nextRecord = 0;

std::uint64_t ReadRecord(std::uint32_t, void** Buffers, std::uint16_t, std::uint64_t,
                         std::uint64_t Count) {
  std::memcpy(Buffers[0], records[nextRecord].data(), kRecordBytes);
  nextRecord ^= 1;
  return Count;
}

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& Runs) override {
    ConsoleReporter::ReportRuns(Runs);
    for (const Run& run : Runs)
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median" &&
          !run.error_occurred)
        FMedians[run.run_name.function_name] = run.GetAdjustedRealTime();
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    const double process = FMedians["ProcessData"];
    const double copy = FMedians["memcpy"];
    char line[200];
    std::snprintf(line, sizeof line,
                  "\nProcessData of %u samples: %.2f us; memcpy of %zu bytes: %.2f us; ratio %.2f "
                  "(target: at most 6)\n",
                  kSamples, process, kRecordBytes, copy, copy > 0 ? process / copy : 0.0);
    GetOutputStream() << line;
  }

 private:
  std::map<std::string, double> FMedians;
};

void Configure(benchmark::internal::Benchmark* B) {
  B->Repetitions(9)->ReportAggregatesOnly(true)->MinTime(0.1)->MinWarmUpTime(0.05)->Unit(
      benchmark::kMicrosecond);
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // The main form keeps its window settings; the benchmark's go to a folder of its own.
  char configHome[] = "/tmp/bench_meter.XXXXXX";
  if (mkdtemp(configHome) != nullptr) setenv("XDG_CONFIG_HOME", configHome, 1);
  unsetenv("VORLIX_HW_SIM");
  meter::Libraries.hw_init();
  meter::Libraries.m_init();
  vorlix_hw_test_set_autostream(0);
  meter::Libraries.hw_oscilloscope_get_data_raw = &ReadRecord;
  vcl::Application->Initialize();
  vcl::Application->CreateForm(meter::Form1);
  meter::TForm1& form = *meter::Form1;
  form.Show();
  vcl::test::ProcessEvents();

  static std::vector<char> source(kRecordBytes, 1), destination(kRecordBytes);
  Configure(benchmark::RegisterBenchmark("memcpy", [](benchmark::State& State) {
    for (auto _ : State) {
      std::memcpy(destination.data(), source.data(), kRecordBytes);
      benchmark::ClobberMemory();
    }
  }));
  Configure(benchmark::RegisterBenchmark("ProcessData", [&form](benchmark::State& State) {
    for (auto _ : State) meter::TForm1Access::ProcessData(form);
  }));

  // Repetitions of the operations and of their memcpy baselines run interleaved in random order,
  // so that both see the same load on a shared machine; a flag on the command line still wins.
  std::vector<char*> args(argv, argv + argc);
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + 1, interleave);
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  vcl::test::ResetApplication();
  meter::Libraries.m_fini();
  meter::Libraries.hw_fini();
  return 0;
}
