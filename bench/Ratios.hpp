// The figure that matters in a benchmark program: each measured path as a
// ratio to its baseline from the same run, printed after the usual table
// beside the path's aim. The machines are shared, so ratios of one run are
// what compare, not figures across runs.
#pragma once

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <functional>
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

// The console table, then the ratios: of the medians and, with repetitions,
// of the fastest runs. Benchmarks that measure the whole process's CPU time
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
    out << "\nRatios to the baselines of this run (real time, medians; with repetitions also the ratio of the\n"
           "fastest runs, which shared machines disturb least; CPU time where the whole process's is measured):\n";
    for (const auto& ratio : ratios_) {
      auto measured = times_.find(ratio.measured);
      auto baseline = times_.find(ratio.baseline);
      if (measured == times_.end() || baseline == times_.end()) continue;  // filtered out
      double real = median(measured->second.real) / median(baseline->second.real);
      std::string line = fmt::format("  {:<56} {:6.2f}x", ratio.what, real);
      if (measured->second.real.size() > 1 && baseline->second.real.size() > 1) {
        line += fmt::format("  fastest {:.2f}x", minimum(measured->second.real) / minimum(baseline->second.real));
      }
      if (ratio.aim > 0) line += fmt::format("  (aim <= {:.2f}x: {})", ratio.aim, real <= ratio.aim ? "met" : "MISSED");
      if (ratio.measured.find("/process_time") != std::string::npos) {
        line += fmt::format("  cpu {:.2f}x", median(measured->second.cpu) / median(baseline->second.cpu));
      }
      out << line << "\n";
    }
  }

 private:
  struct Times {
    std::vector<double> real;
    std::vector<double> cpu;
  };

  static double minimum(const std::vector<double>& values) { return *std::min_element(values.begin(), values.end()); }

  static double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    auto size = values.size();
    return size % 2 == 1 ? values[size / 2] : (values[size / 2 - 1] + values[size / 2]) / 2;
  }

  std::vector<Ratio> ratios_;
  std::map<std::string, Times> times_;
};

// Runs the registered benchmarks (as `BENCHMARK_MAIN` does) and prints the
// ratios after them; `start` runs before the first and `stop` after the
// last (the servers or helpers a program measures against). A peer that
// goes away shows as a failed write, not as the end of the program.
inline int runWithRatios(int argc, char** argv, std::vector<Ratio> ratios, const std::function<void()>& start = {},
                         const std::function<void()>& stop = {}) {
  ::signal(SIGPIPE, SIG_IGN);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter(std::move(ratios));
  if (start) start();
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (stop) stop();
  benchmark::Shutdown();
  return 0;
}

}  // namespace tolvane::bench
