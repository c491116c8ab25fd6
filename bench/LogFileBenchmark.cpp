// Records per second through the file sink, inline and on the sink queue,
// beside a plain fmt::format + write of the same line. Each iteration logs a
// batch and waits until the queues have drained, so the figures include the
// disk writes. The ratios to the baseline come last.
#include <benchmark/benchmark.h>
#include <fmt/chrono.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>

#include "Ratios.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"
#include "TolvaneLog/Formatters.hpp"
#include "TolvaneLog/LogFile.hpp"
#include "TolvaneLog/Logger.hpp"
#include "TolvaneLog/SensitiveDataRedactor.hpp"

namespace {

using namespace tolvane;

constexpr int kBatch = 1000;

void logBatch() {
  const Log::Domains::Logger domain;
  for (std::int64_t i = 0; i < kBatch; ++i) {
    Log::logger::info(domain, Log::message("Copied ", i, " items"), nullptr, false, [&](Log::MessageEvent& event) {
      event.metadata().set("count", i);
      event.metadata().set("name", "report.txt");
      event.metadata().set("ratio", 0.25);
    });
  }
}

// The redactor of a machine whose names have common lengths (the program's
// own machine may have names too short to be kept), so that figures do not
// depend on where they are measured.
void useTypicalNames() {
  SensitiveDataRedactor::setSharedForTesting(
      std::make_shared<const SensitiveDataRedactor>(SensitiveDataRedactor::makeSystemLabels(
          "alexandra.johnson", "alexandras-workstation", std::string("Alexandra\u2019s Workstation"))));
}

void runThroughFileSink(benchmark::State& state, bool queued) {
  useTypicalNames();
  tolvane::testing::TemporaryFolder folder("tolvane-log-bench");
  Log::setShouldRedactData(state.range(0) != 0);
  auto file = std::make_shared<Log::File>("bench", Foundation::URL::fileURL(folder.path().string(), true),
                                          Foundation::Date::now());
  Log::setFileLogs(file);
  Log::setProcessesSinksAsynchronously(queued);
  for (auto _ : state) {
    logBatch();
    if (queued) Log::sinkQueue().sync([] {});
    file->flush();
  }
  Log::setProcessesSinksAsynchronously(false);
  Log::setFileLogs(nullptr);
  state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_FileSinkInline(benchmark::State& state) { runThroughFileSink(state, false); }
void BM_FileSinkQueued(benchmark::State& state) { runThroughFileSink(state, true); }

// The baseline: the same entry made with fmt::format (time of day included)
// and written with one write call per line.
void BM_PlainFormatAndWrite(benchmark::State& state) {
  tolvane::testing::TemporaryFolder folder("tolvane-log-bench");
  int descriptor = ::open((folder.path() / "plain.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  for (auto _ : state) {
    for (std::int64_t i = 0; i < kBatch; ++i) {
      auto now = std::chrono::system_clock::now();
      std::time_t seconds = std::chrono::system_clock::to_time_t(now);
      std::tm local{};
      localtime_r(&seconds, &local);
      auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
      std::string line =
          fmt::format("[info {:%H:%M:%S}.{:03}] {} {} Copied {} items\n\tcount: {}\n\tname: {}\n\tratio: {}\n", local,
                      millis, "\U0001F58B\uFE0F", "kit-log", i, i, "report.txt", 0.25);
      if (::write(descriptor, line.data(), line.size()) < 0) std::abort();
    }
  }
  ::close(descriptor);
  state.SetItemsProcessed(state.iterations() * kBatch);
}

// One record's texts through the redactor: the scan of ASCII text beside
// the ICU pattern it stands in for (the message and a metadata text, one
// with a name in it).
void redactRecordTexts(benchmark::State& state, bool withPattern) {
  useTypicalNames();
  auto redactor = SensitiveDataRedactor::shared();
  const std::string texts[] = {"Copied 1 234 items", "report.txt", "Opened /home/alexandra.johnson/report.txt"};
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) {
      for (const auto& text : texts) {
        benchmark::DoNotOptimize(withPattern ? redactor->redactWithPatternForTesting(text) : redactor->redact(text));
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_RedactASCIIScan(benchmark::State& state) { redactRecordTexts(state, false); }
void BM_RedactICUPattern(benchmark::State& state) { redactRecordTexts(state, true); }

}  // namespace

BENCHMARK(BM_RedactASCIIScan)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RedactICUPattern)->Unit(benchmark::kMicrosecond);

// Argument: 0 without redaction, 1 with (the shipped default outside
// development builds).
// The CPU time is the whole process's: the file's writes run on the pool.
BENCHMARK(BM_PlainFormatAndWrite)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_FileSinkInline)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_FileSinkQueued)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

int main(int argc, char** argv) {
  return tolvane::bench::runWithRatios(
      argc, argv,
      {
          {"log file, inline, with redaction, beside fmt::format + write", "BM_FileSinkInline/1/process_time/real_time",
           "BM_PlainFormatAndWrite/process_time/real_time", 2.5},
          {"log file, inline: with redaction beside without", "BM_FileSinkInline/1/process_time/real_time",
           "BM_FileSinkInline/0/process_time/real_time", 1.1},
          {"log file, queued, with redaction, beside fmt::format + write", "BM_FileSinkQueued/1/process_time/real_time",
           "BM_PlainFormatAndWrite/process_time/real_time"},
          {"log file, queued: with redaction beside without", "BM_FileSinkQueued/1/process_time/real_time",
           "BM_FileSinkQueued/0/process_time/real_time"},
          {"redaction of a record's texts: the ASCII scan beside the ICU pattern", "BM_RedactASCIIScan",
           "BM_RedactICUPattern"},
      });
}
