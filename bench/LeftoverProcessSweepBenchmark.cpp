// One listing of the leftover sweep over this machine's /proc (every
// process's executable read, the owner only for those inside a folder)
// beside a bare listing of /proc with one readlink of "exe" each, in the
// same run. No process lies inside the swept folder, so nothing is
// signalled.
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <unistd.h>

#include <charconv>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "Ratios.hpp"
#include "Updater/Service.hpp"
#include "Updater/Work.hpp"

namespace {

using namespace tolvane;

// The agent's job over the machine's process table.
std::shared_ptr<Updater::Work> makeWork() {
  static auto* service = new std::shared_ptr<Updater::Service>(
      Updater::Service::make("com.tolvane-bench.updater", Updater::Environment{},
                             [](auto) -> std::unique_ptr<Updater::AgentListener> { return nullptr; }));
  return std::make_shared<Updater::Work>(*service, nullptr);
}

void BM_SweepListing(benchmark::State& state) {
  auto work = makeWork();
  std::set<std::string> prefixes{"/nonexistent/Example.app/"};
  std::size_t found = 0;
  for (auto _ : state) found += work->processes(prefixes).size();
  benchmark::DoNotOptimize(found);
}

void BM_BareProcListing(benchmark::State& state) {
  std::size_t read = 0;
  for (auto _ : state) {
    DIR* folder = ::opendir("/proc");
    while (const dirent* entry = ::readdir(folder)) {
      std::string_view name(entry->d_name);
      int pid = 0;
      auto [last, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
      if (error != std::errc() || last != name.data() + name.size()) continue;
      std::string link = "/proc/" + std::string(name) + "/exe";
      char buffer[4096];
      read += ::readlink(link.c_str(), buffer, sizeof buffer) > 0 ? 1 : 0;
    }
    ::closedir(folder);
  }
  benchmark::DoNotOptimize(read);
}

}  // namespace

BENCHMARK(BM_SweepListing)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareProcListing)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  return tolvane::bench::runWithRatios(argc, argv,
                                       {{"leftover sweep listing beside a bare /proc listing with readlink",
                                         "BM_SweepListing", "BM_BareProcListing", 1.5}});
}
