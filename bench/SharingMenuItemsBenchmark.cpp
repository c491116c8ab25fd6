// "sharingService.getMenuItems" for three items (a URL, a text, a file)
// over three services whose icons are already cached, through the handler
// table as the backend's request runs it (decoding, the hop to the main
// actor, the listing, the names, the icon paths and the reply's JSON),
// beside the baseline of the same run: the sharing wrapper's
// `sharingServices` alone for the same items on the main actor.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Ratios.hpp"
#include "SimulatedDesktop/Install.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldApplicationLayer.hpp"
#include "SimulatedDesktop/WorldLink.hpp"
#include "TolvaneDesktopApp/Records/IPCClientMetadata+SharingServiceSharedData.hpp"
#include "TolvaneDesktopApp/SystemHandlers/SharingAndSettingsHandlers.hpp"
#include "TolvaneDesktopApp/SystemHandlers/SystemHandlers+Environment.hpp"
#include "TolvaneIPC/JSON.hpp"
#include "TolvaneIPC/RequestHandlerRegistry.hpp"
#include "TolvaneKit/Concurrency/Clock.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneKitTesting/Blocking.hpp"
#include "TolvaneKitTesting/MainActorLoop.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"
#include "TolvaneMacOSUtils/Wrappers/SharingServicePicker.hpp"

namespace {

using namespace SimulatedDesktop;

const char* const kItems = R"({"urls": ["https://example.org/a"], "texts": ["b"], "filePaths": ["/tmp/c.txt"]})";

// The process's desktop: a world with Mail and three services with icons,
// the simulated backends installed over it, the caches in a folder of its
// own with the icons written. Made once, never destroyed.
struct SharingDesktop {
  std::unique_ptr<tolvane::testing::MainActorLoop> loop;
  std::unique_ptr<tolvane::testing::TemporaryFolder> folder;
  std::shared_ptr<LocalWorldLink> link;
  tolvane::RequestHandlerTable table;
};

tolvane::RequestHandlerResult listOnce(const SharingDesktop& desktop) {
  auto entry = desktop.table.at("sharingService.getMenuItems");
  return tolvane::testing::runBlocking([entry]() -> tolvane::Async<tolvane::RequestHandlerResult> {
    auto reply = co_await entry(std::string(R"({"data": )") + kItems + "}", tolvane::IPCComponent::backend(),
                                tolvane::RequestOptions{});
    co_return reply;
  });
}

SharingDesktop& desktop() {
  static auto* made = [] {
    auto* desktop = new SharingDesktop;  // NOLINT(cppcoreguidelines-owning-memory): the process's
    desktop->loop = std::make_unique<tolvane::testing::MainActorLoop>();
    desktop->folder = std::make_unique<tolvane::testing::TemporaryFolder>("sharing-bench");
    auto world = World::make(Clocks{tolvane::continuousClock(), tolvane::suspendingClock()});
    desktop->link = std::make_shared<LocalWorldLink>(world);
    desktop->link->query("seed", [](World& held) {
      std::vector<SharingServiceRecord> services{{"Mail", {"url", "text"}, "com.apple.share.Mail.compose", {}}};
      for (int index = 0; index < 3; ++index) {
        services.push_back({"Service " + std::to_string(index),
                            {"url", "text"},
                            "com.example.share." + std::to_string(index),
                            SharingServiceIcon{32, {10, 20, 30, 255}}});
      }
      held.applicationLayer().setSharingServices(std::move(services));
      return 0;
    });
    install(desktop->link, Clocks{tolvane::continuousClock(), tolvane::suspendingClock()}, ::getpid());
    tolvane::SystemHandlers::Environment environment;
    auto caches = desktop->folder->path() / "caches";
    environment.cachesDirectory = [caches] { return Foundation::URL::fileURL(caches.string(), true); };
    tolvane::SystemHandlers::setEnvironment(std::move(environment));
    auto slots = tolvane::RequestHandlerSlots::notImplemented();
    tolvane::SystemHandlers::replaceSharingAndSettingsHandlers(slots);
    desktop->table = tolvane::makeRequestHandlerTable(slots);
    // The icons are cached before the timing starts.
    listOnce(*desktop);
    for (int attempt = 0; attempt < 5000; ++attempt) {
      std::error_code error;
      auto count = std::distance(std::filesystem::directory_iterator(caches / "sharing-services", error), {});
      if (!error && count >= 3) break;
      ::usleep(1000);
    }
    return desktop;
  }();
  return *made;
}

void BM_GetMenuItemsThroughTheRegistry(benchmark::State& state) {
  auto& held = desktop();
  for (auto _ : state) {
    auto result = listOnce(held);
    auto text = tolvane::JSON::encoder().encodeRef(result->ref());
    benchmark::DoNotOptimize(text);
  }
}

void BM_SharingServicesAlone(benchmark::State& state) {
  desktop();
  auto data = tolvane::JSON::decoder().decode<tolvane::SharingServiceSharedData>(kItems);
  for (auto _ : state) {
    auto count = tolvane::testing::runBlocking(
        [&data]() -> tolvane::Async<std::size_t> {
          co_return tolvane::SharingService::shared()->sharingServices(data.sharingItems()).size();
        },
        tolvane::MainActor::executor());
    benchmark::DoNotOptimize(count);
  }
}

BENCHMARK(BM_GetMenuItemsThroughTheRegistry)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_SharingServicesAlone)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return tolvane::bench::runWithRatios(
      argc, argv,
      {{"sharingService.getMenuItems of three items / the services alone",
        "BM_GetMenuItemsThroughTheRegistry/real_time", "BM_SharingServicesAlone/real_time", 1.5}});
}
