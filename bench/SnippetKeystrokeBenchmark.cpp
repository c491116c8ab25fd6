// One key typed into another application, from the world through the
// application's global event monitor to the snippet engine's curated event:
// the monitor's handler on the main thread, the hop to the snippet actor,
// the runtime's typing context and a parser of 200 keywords whose buffer is
// full (so every key trims it), and the event handed to its one consumer.
// Beside it the same key through a bare global monitor whose handler makes
// one hop to the snippet actor's strand. The aim is at most 1.5 times the
// bare path.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <boost/asio/post.hpp>

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "AppKit/NSApplication.hpp"
#include "ApplicationServices/AccessibilityService.hpp"
#include "ApplicationServices/EventService.hpp"
#include "Ratios.hpp"
#include "SimulatedDesktop/Install.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldKeyboard.hpp"
#include "SimulatedDesktop/WorldLink.hpp"
#include "SimulatedDesktop/WorldSeed.hpp"
#include "TolvaneDesktopApp/Snippets/SnippetActor+Monitor.hpp"
#include "TolvaneDesktopApp/Snippets/SnippetActor.hpp"
#include "TolvaneKit/Concurrency/Clock.hpp"
#include "TolvaneKitTesting/Blocking.hpp"
#include "TolvaneKitTesting/DrivenMainLoop.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"

namespace {

namespace Monitor = tolvane::SnippetActor::Monitor;
using Lease = tolvane::SnippetExpansionLease;

// "a": in no keyword, so every key only grows (then trims) the buffer.
constexpr ApplicationServices::CGKeyCode kKey = 0;
constexpr int kKeywords = 200;

// A world with TextEdit frontmost (so this process's global monitors see
// the keys), this process trusted, the default keyboard, installed into
// this process over a local link.
class Desktop {
 public:
  Desktop()
      : clocks_{tolvane::continuousClock(), tolvane::suspendingClock()},
        world_(SimulatedDesktop::World::make(clocks_)),
        link_(std::make_shared<SimulatedDesktop::LocalWorldLink>(world_)) {
    auto seed =
        SimulatedDesktop::decodeWorldSeed(R"({"applications": [ { "self": true, "name": "Bench" },)"
                                          R"( { "bundleIdentifier": "com.apple.TextEdit", "name": "TextEdit" } ],)"
                                          R"( "frontmost": "com.apple.TextEdit", "trusted": ["self"]})");
    auto keyboard = SimulatedDesktop::decodeWorldSeed(SimulatedDesktop::defaultWorldSeedText());
    seed.keyboard = keyboard.keyboard;
    SimulatedDesktop::SelfProcess self{::getpid(), std::string("com.tolvane.bench"), std::nullopt};
    link_->query("seed", [&seed, &self](SimulatedDesktop::World& world) { applySeed(world, seed, self); });
    SimulatedDesktop::install(link_, clocks_, ::getpid());
  }
  ~Desktop() {
    ApplicationServices::installEventService(nullptr);
    ApplicationServices::installAccessibilityService(nullptr);
    AppKit::NSApplication::install(std::make_shared<AppKit::NullWindowServerConnection>());
  }
  Desktop(const Desktop&) = delete;
  Desktop& operator=(const Desktop&) = delete;

  // One key-down and key-up typed into TextEdit; returns once `seen` has
  // counted the key-down's arrival.
  void pressOnce(const std::atomic<std::uint64_t>& seen) {
    auto before = seen.load(std::memory_order_acquire);
    link_->query("key", [](SimulatedDesktop::World& world) {
      world.keyboard().hold(kKey);
      world.keyboard().release(kKey);
    });
    // The monitors' handlers run on this (the main) thread.
    while (seen.load(std::memory_order_acquire) < before + 1) {
      if (loop_.poll() == 0) std::this_thread::yield();
    }
  }

  // Runs the main loop until `condition` holds (bounded).
  template <class Condition>
  bool pumpUntil(Condition condition) {
    return tolvane::testing::waitUntil([&] {
      loop_.poll();
      return condition();
    });
  }
  void poll() { loop_.poll(); }

 private:
  tolvane::testing::DrivenMainLoop loop_;
  SimulatedDesktop::Clocks clocks_;
  std::shared_ptr<SimulatedDesktop::World> world_;
  std::shared_ptr<SimulatedDesktop::LocalWorldLink> link_;
};

template <class F>
void onSnippetActor(F body) {
  tolvane::testing::runBlocking(
      [&body]() -> tolvane::Async<void> {
        body();
        co_return;
      },
      tolvane::SnippetActor::shared().executor());
}

std::vector<tolvane::KeywordSnippet> keywordSnippets() {
  std::vector<tolvane::KeywordSnippet> snippets;
  for (int index = 0; index < kKeywords; ++index) {
    // Three to twelve characters (or the index's digits), so that a key
    // looks up several lengths.
    std::string text = "k" + std::to_string(index);
    text.resize(std::max(text.size(), static_cast<std::size_t>(3 + index % 10)), 'z');
    snippets.push_back({"snippet-" + std::to_string(index), text});
  }
  return snippets;
}

void BM_KeyThroughTheGlobalMonitorToTheCuratedEvent(benchmark::State& state) {
  Desktop desktop;
  tolvane::testing::TemporaryFolder folder;
  auto environment = Monitor::RuntimeEnvironment::standard();
  auto shared = folder.path().string();
  environment.acquireLease = [shared] {
    return Lease::acquire(
        Lease::Identity{Lease::Level::production, "com.tolvane.bench", tolvane::BuildFlavor::production}, shared);
  };
  // Secure entry stays off for the run.
  auto [secureStream, secure] = tolvane::AsyncStream<bool>::makeStream();
  secure.yield(false);
  auto secureInput = std::make_shared<std::optional<tolvane::AsyncStream<bool>>>(std::move(secureStream));
  environment.secureInput = [secureInput] { return std::move(**secureInput); };

  std::shared_ptr<Monitor::KeystrokeMonitor> monitor;
  onSnippetActor(
      [&] { monitor = Monitor::KeystrokeMonitor::make({}, keywordSnippets(), {}, "com.tolvane.bench", environment); });
  auto active = [&] {
    bool value = false;
    onSnippetActor([&] { value = monitor->state() == Monitor::KeystrokeMonitor::State::active; });
    return value;
  };
  if (!desktop.pumpUntil(active)) {
    state.SkipWithError("the keystroke monitor did not start");
    return;
  }
  auto seen = std::make_shared<std::atomic<std::uint64_t>>(0);
  auto consumer = tolvane::startTask(
      [iterator = monitor->sharedIterator(), seen]() -> tolvane::Async<void> {
        while (auto event = co_await iterator->next()) {
          benchmark::DoNotOptimize(event->buffer.size());
          seen->fetch_add(1, std::memory_order_release);
        }
      },
      tolvane::TaskOptions{std::nullopt, std::nullopt, tolvane::SnippetActor::shared().executor()});
  // Past the warm-up the buffer is at its limit, so every key trims it.
  for (int warm = 0; warm < 100; ++warm) desktop.pressOnce(*seen);
  std::size_t buffered = 0;
  onSnippetActor([&] { buffered = monitor->runtime()->context().buffer().size(); });
  for (auto _ : state) desktop.pressOnce(*seen);
  state.counters["buffer"] = static_cast<double>(buffered);

  consumer.cancel();
  try {
    tolvane::testing::waitForValue(consumer);
  } catch (...) {
  }
  onSnippetActor([&] { monitor.reset(); });
  secure.finish();
  // The runtime removes its monitors on the main thread.
  desktop.pumpUntil([] { return true; });
  for (int round = 0; round < 10; ++round) desktop.poll();
}
BENCHMARK(BM_KeyThroughTheGlobalMonitorToTheCuratedEvent)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

void BM_KeyThroughABareGlobalMonitorAndOneStrandHop(benchmark::State& state) {
  Desktop desktop;
  auto seen = std::make_shared<std::atomic<std::uint64_t>>(0);
  auto application = AppKit::NSApplication::shared();
  auto monitor = application->addGlobalMonitorForEvents(
      AppKit::NSEvent::EventTypeMask::keyDown(), [seen](const AppKit::NSEvent& event) {
        auto code = event.keyCode;
        boost::asio::post(tolvane::SnippetActor::shared().executor(), [seen, code] {
          benchmark::DoNotOptimize(code);
          seen->fetch_add(1, std::memory_order_release);
        });
      });
  for (int warm = 0; warm < 100; ++warm) desktop.pressOnce(*seen);
  for (auto _ : state) desktop.pressOnce(*seen);
  application->removeMonitor(monitor);
  desktop.poll();
}
BENCHMARK(BM_KeyThroughABareGlobalMonitorAndOneStrandHop)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  return tolvane::bench::runWithRatios(
      argc, argv,
      {{"key through the global monitor to the curated event",
        "BM_KeyThroughTheGlobalMonitorToTheCuratedEvent/process_time/real_time",
        "BM_KeyThroughABareGlobalMonitorAndOneStrandHop/process_time/real_time", 1.5}});
}
