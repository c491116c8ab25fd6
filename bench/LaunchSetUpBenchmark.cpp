// The launch's four logging set-ups of the application object (the system
// log's options, the file log with the pruning of the logs folder, crash
// reporting and the registered defaults) with a logs folder of 300 earlier
// files in 25 categories, beside listing that folder once. Each launch has
// its own start time, so it prunes one earlier file of its category and
// makes its own: the folder stays at 301 files. The ratio comes last.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "Foundation/NSUserDefaults.hpp"
#include "Ratios.hpp"
#include "TolvaneDesktopApp/ApplicationObservers/Application.hpp"
#include "TolvaneKit/Build/ReverseDNS.hpp"
#include "TolvaneKitTesting/ScopedEnvironment.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"
#include "TolvaneLog/LogFile.hpp"
#include "TolvaneLogTesting/RecordingSystemLog.hpp"

namespace {

using namespace tolvane;

constexpr int kCategories = 25;
constexpr int kFilesPerCategory = 12;

// The state and configuration folders of one benchmark, and the logs
// folder in them with 12 earlier files of each of 25 categories (the
// application's own "tolvane-m" among them), a minute apart.
struct LaunchFolders {
  tolvane::testing::TemporaryFolder root{"launch-set-up-bench"};
  tolvane::testing::ScopedEnvironment config{"XDG_CONFIG_HOME", (root.path() / "config").c_str()};
  tolvane::testing::ScopedEnvironment state{"XDG_STATE_HOME", (root.path() / "state").c_str()};
  std::filesystem::path logs = root.path() / "state" / "Logs" / ReverseDNS::current().rawValue();

  LaunchFolders() {
    std::filesystem::create_directories(logs);
    const auto start = std::filesystem::file_time_type::clock::now() - std::chrono::hours(2);
    for (int category = 0; category < kCategories; ++category) {
      const std::string name = category == 0 ? "tolvane-m" : fmt::format("tolvane-c{:02}", category);
      for (int file = 0; file < kFilesPerCategory; ++file) {
        const auto path = logs / fmt::format("{}-2026-12-01 10.{:02}.00+0000.log", name, file);
        std::ofstream(path) << "earlier launch\n";
        std::filesystem::last_write_time(path, start + std::chrono::minutes(file));
      }
    }
  }
};

ApplicationObservers::Application::Environment launchEnvironment() {
  ApplicationObservers::Application::Environment environment;
  environment.defaults = Defaults(Foundation::NSUserDefaults::suite("com.tolvane.bench", "launch"));
  environment.flavor = BuildFlavor::production;
  environment.sentryDsn = "https://key@example.invalid/1";
  // The permission tags' sources are the system's; fixed here so that the
  // figure is the set-ups' own.
  environment.isAccessibilityTrusted = [] { return true; };
  environment.isPermissionGranted = [](const std::string&) { return false; };
  return environment;
}

void BM_LaunchLoggingSetUps(benchmark::State& state) {
  LaunchFolders folders;
  tolvane::testing::LoggingScope logging;
  double startTime = 800'000'000;
  std::optional<ApplicationObservers::Application> application;
  for (auto _ : state) {
    state.PauseTiming();
    application.reset();
    application.emplace(startTime, launchEnvironment());
    startTime += 60;
    state.ResumeTiming();
    application->setUpLogOptions();
    application->setUpFileLog();
    application->setUpSentry();
    application->registerDefaults();
  }
  // Outside the measured loop.
  application.reset();
  Log::setFileLogs(nullptr);
}

// The baseline: the names of the logs folder's entries, read once.
void BM_ListLogsFolder(benchmark::State& state) {
  LaunchFolders folders;
  for (auto _ : state) {
    std::size_t entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folders.logs)) {
      benchmark::DoNotOptimize(entry.path().filename());
      ++entries;
    }
    benchmark::DoNotOptimize(entries);
  }
}

}  // namespace

BENCHMARK(BM_ListLogsFolder)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_LaunchLoggingSetUps)->Unit(benchmark::kMicrosecond)->UseRealTime();

int main(int argc, char** argv) {
  return tolvane::bench::runWithRatios(argc, argv,
                                       {
                                           {"the launch's four logging set-ups beside listing the logs folder once",
                                            "BM_LaunchLoggingSetUps/real_time", "BM_ListLogsFolder/real_time", 3},
                                       });
}
