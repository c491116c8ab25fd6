// The figure that matters in a benchmark program: each measured path as a
// ratio to its baseline from the same run, printed after the usual table
// beside the path's aim. The machines are shared, so ratios of one run are
// what compare, not figures across runs.
#pragma once

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace tolvane::bench {

// One ratio: the benchmark names as the table shows them (with their
// arguments and "/real_time"), and the aim (the ratio should stay at or
// below it; 0 for none).
struct Ratio {
  std::string what;
  std::string measured;
  std::string baseline;
  double aim = 0;
};

// The console table, then the ratios. With repetitions, each side's median
// is used. Benchmarks that measure the whole process's CPU time
// (`MeasureProcessCPUTime`) also get their CPU-time ratio.
class RatioReporter final : public benchmark::ConsoleReporter {
 public:
  explicit RatioReporter(std::vector<Ratio> ratios)
      : ConsoleReporter(::isatty(STDOUT_FILENO) ? OO_Color : OO_None), ratios_(std::move(ratios)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      if (run.error_occurred || run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
      auto iterations = static_cast<double>(run.iterations);
      auto& times = times_[run.benchmark_name()];
      times.real.push_back(run.real_accumulated_time / iterations);
      times.cpu.push_back(run.cpu_accumulated_time / iterations);
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    auto& out = GetOutputStream();
    out << "\nRatios to the baselines of this run (real time; CPU time of the process where measured):\n";
    for (const auto& ratio : ratios_) {
      auto measured = times_.find(ratio.measured);
      auto baseline = times_.find(ratio.baseline);
      if (measured == times_.end() || baseline == times_.end()) continue;  // filtered out
      double real = median(measured->second.real) / median(baseline->second.real);
      double cpu = median(measured->second.cpu) / median(baseline->second.cpu);
      std::string aim = ratio.aim > 0
                            ? fmt::format("aim <= {:.2f}x, {}", ratio.aim, real <= ratio.aim ? "met" : "MISSED")
                            : std::string("no aim");
      out << fmt::format("  {:<58} {:6.2f}x  ({})  cpu {:.2f}x\n", ratio.what, real, aim, cpu);
    }
  }

 private:
  struct Times {
    std::vector<double> real;
    std::vector<double> cpu;
  };

  static double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    auto size = values.size();
    return size % 2 == 1 ? values[size / 2] : (values[size / 2 - 1] + values[size / 2]) / 2;
  }

  std::vector<Ratio> ratios_;
  std::map<std::string, Times> times_;
};

// Runs the registered benchmarks (as `BENCHMARK_MAIN` does) and prints the
// ratios after them.
inline int runWithRatios(int argc, char** argv, std::vector<Ratio> ratios) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter(std::move(ratios));
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace tolvane::bench
