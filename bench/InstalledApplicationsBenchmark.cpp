// "applications.getAllInstalled" over 300 used application bundles, as the
// handler does its work (the index's query on the world, the newest-first
// order, each bundle opened and its record made), beside the baseline of
// the same run: reading the same 300 Info.plist files and decoding each
// with the property-list reader. The bundles are real folders under a
// temporary root that the world's seed wrote.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "CoreFoundation/PropertyListSerialization.hpp"
#include "Foundation/Data.hpp"
#include "Ratios.hpp"
#include "SimulatedDesktop/Install.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldLink.hpp"
#include "SimulatedDesktop/WorldSeed.hpp"
#include "TolvaneDesktopApp/ApplicationHandlers/ApplicationsGetAllInstalledHandler.hpp"
#include "TolvaneKit/Concurrency/Clock.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"

namespace {

using namespace SimulatedDesktop;
using tolvane::ApplicationHandlers::ApplicationsGetAllInstalledHandler;

constexpr int kBundles = 300;

// The process's desktop: a world whose root is a temporary folder holding
// the 300 seeded bundles, each with a last use a minute apart, and the
// simulated backends installed over it. Made once, never destroyed (the
// backends it installs are the process's).
struct InstalledDesktop {
  std::unique_ptr<tolvane::testing::TemporaryFolder> root;
  std::shared_ptr<LocalWorldLink> link;
  std::vector<std::string> infoFiles;
};

InstalledDesktop& desktop() {
  static auto* made = [] {
    auto* desktop = new InstalledDesktop;  // NOLINT(cppcoreguidelines-owning-memory): the process's
    desktop->root = std::make_unique<tolvane::testing::TemporaryFolder>("tolvane-installed-bench");
    auto world = World::make(Clocks{tolvane::continuousClock(), tolvane::suspendingClock()}, desktop->root->path());
    desktop->link = std::make_shared<LocalWorldLink>(world);
    std::string seed = R"({"applications":[)";
    for (int index = 0; index < kBundles; ++index) {
      auto number = std::to_string(index);
      auto minute = std::to_string(index % 60);
      if (minute.size() < 2) minute.insert(0, "0");
      auto hour = std::to_string(10 + index / 60);
      seed += (index > 0 ? "," : "") + std::string(R"({"bundleIdentifier":"com.example.app)") + number +
              R"(","bundlePath":"/Applications/App)" + number + R"(.app","name":"App )" + number +
              R"(","running":false,"lastUsed":"2024-05-01T)" + hour + ":" + minute + R"(:00Z"})";
    }
    seed += "]}";
    auto decoded = decodeWorldSeed(seed, "(bench)");
    desktop->link->query("seed", [&decoded](World& world) { applySeed(world, decoded, SelfProcess{}); });
    install(desktop->link, Clocks{tolvane::continuousClock(), tolvane::suspendingClock()}, ::getpid());
    for (int index = 0; index < kBundles; ++index) {
      desktop->infoFiles.push_back(
          (desktop->root->path() / ("Applications/App" + std::to_string(index) + ".app/Contents/Info.plist")).string());
    }
    return desktop;
  }();
  return *made;
}

void BM_GetAllInstalled(benchmark::State& state) {
  desktop();
  for (auto _ : state) {
    auto records = ApplicationsGetAllInstalledHandler::fetchInstalledApplications();
    if (records.size() != static_cast<std::size_t>(kBundles)) state.SkipWithError("not every bundle was listed");
    benchmark::DoNotOptimize(records);
  }
  state.SetItemsProcessed(state.iterations() * kBundles);
}

void BM_ReadInfoPlists(benchmark::State& state) {
  const auto& files = desktop().infoFiles;
  for (auto _ : state) {
    std::size_t read = 0;
    for (const auto& file : files) {
      std::ifstream in(file, std::ios::binary);
      std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      auto list = CoreFoundation::propertyListFromData(Foundation::Data::fromString(bytes));
      read += list ? 1 : 0;
      benchmark::DoNotOptimize(list);
    }
    if (read != files.size()) state.SkipWithError("an Info.plist did not read");
  }
  state.SetItemsProcessed(state.iterations() * kBundles);
}

BENCHMARK(BM_GetAllInstalled)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadInfoPlists)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return tolvane::bench::runWithRatios(argc, argv,
                                       {{"getAllInstalled over 300 bundles / their Info.plist files read",
                                         "BM_GetAllInstalled/real_time", "BM_ReadInfoPlists/real_time", 2.0}});
}
