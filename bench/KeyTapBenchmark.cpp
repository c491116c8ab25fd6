// One key event from the world through the process's keyboard event tap: the
// world hands the key-down to the tap thread, a chain of three handlers gives
// its verdict (the last asks whether shortcuts are paused and whether the
// event is a shortcut, as a push-to-talk handler does), and the world takes
// the verdict. Beside it, the same three handlers called directly with the
// same event: what the chain costs without the tap; and one hand-off to
// another thread and back, the least any path across threads costs on the
// machine. The aim is at most 10 µs per key for the whole path.
//
// The key is handed to the world one way, as the keyboard hands it on; the
// second row asks the world for it synchronously instead (the older form of
// this benchmark), which adds the world's answer to the caller, a hand-off
// the platform's own path does not make.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "AppKit/NSApplication.hpp"
#include "ApplicationServices/AccessibilityService.hpp"
#include "ApplicationServices/CGEvent.hpp"
#include "ApplicationServices/EventService.hpp"
#include "Ratios.hpp"
#include "SimulatedDesktop/Install.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldKeyboard.hpp"
#include "SimulatedDesktop/WorldLink.hpp"
#include "SimulatedDesktop/WorldSeed.hpp"
#include "TolvaneKit/Concurrency/Clock.hpp"
#include "TolvaneKitTesting/DrivenMainLoop.hpp"
#include "TolvaneMacOSUtils/Keyboard/Keyboard+Interceptor.hpp"
#include "TolvaneMacOSUtils/Keyboard/Keyboard+Layouts.hpp"
#include "TolvaneMacOSUtils/Shortcut/Shortcut+Registry.hpp"

namespace {

namespace AS = ApplicationServices;
using tolvane::Keyboard;
using Interceptor = Keyboard::Interceptor;

constexpr AS::CGKeyCode kKey = 0;

// The three handlers: two that look at the event and pass it on, and the one
// that asks the registry; each call of the last counts one verdict.
struct Chain {
  std::atomic<std::uint64_t> verdicts{0};
  std::atomic<std::uint64_t> matched{0};
  Keyboard::Shortcut shortcut = Keyboard::Shortcut::keyEquivalent(Keyboard::Modifiers::command(), "k");
  // Read on the main actor when the chain is made; the tap thread only reads it.
  Keyboard::Pair keyboards = Keyboard::current();

  Interceptor::EventModification first(const AS::CGEventRef& event) {
    if (event && event->flags().contains(AS::CGEventFlags::maskSecondaryFn())) {
      return Interceptor::EventModification::drop();
    }
    return Interceptor::EventModification::passthrough();
  }
  Interceptor::EventModification second(const AS::CGEventRef& event) {
    if (event && event->getIntegerValueField(AS::kCGKeyboardEventAutorepeat) != 0) {
      return Interceptor::EventModification::drop();
    }
    return Interceptor::EventModification::passthrough();
  }
  Interceptor::EventModification third(const AS::CGEventRef& event) {
    if (!Keyboard::Shortcut::areShortcutsPaused() && event && shortcut.matches(*event, keyboards)) {
      matched.fetch_add(1, std::memory_order_relaxed);
    }
    verdicts.fetch_add(1, std::memory_order_release);
    return Interceptor::EventModification::passthrough();
  }
};

// A world with this process frontmost and trusted, the default keyboard,
// the event and accessibility services of this process, and the main loop
// on the benchmark's thread.
class Desktop {
 public:
  Desktop()
      : clocks_{tolvane::continuousClock(), tolvane::suspendingClock()},
        world_(SimulatedDesktop::World::make(clocks_)),
        link_(std::make_shared<SimulatedDesktop::LocalWorldLink>(world_)) {
    auto seed = SimulatedDesktop::decodeWorldSeed(
        R"({"applications": [ { "self": true, "name": "Bench" } ], "frontmost": "self", "trusted": ["self"]})");
    auto keyboard = SimulatedDesktop::decodeWorldSeed(SimulatedDesktop::defaultWorldSeedText());
    seed.keyboard = keyboard.keyboard;
    SimulatedDesktop::SelfProcess self{::getpid(), std::string("com.tolvane.bench"), std::nullopt};
    link_->query("seed", [&seed, &self](SimulatedDesktop::World& world) { applySeed(world, seed, self); });
    // Every backend a program installs: events, accessibility, input sources.
    SimulatedDesktop::install(link_, clocks_, ::getpid());
    Interceptor::setClock(tolvane::continuousClock());
  }
  ~Desktop() {
    Interceptor::setClock(nullptr);
    AS::installEventService(nullptr);
    AS::installAccessibilityService(nullptr);
    AppKit::NSApplication::install(std::make_shared<AppKit::NullWindowServerConnection>());
  }
  Desktop(const Desktop&) = delete;
  Desktop& operator=(const Desktop&) = delete;

  enum class Injection { posted, asked };

  // One key-down from the world; returns once the chain has given its verdict.
  void pressOnce(const Chain& chain, Injection injection) {
    auto before = chain.verdicts.load(std::memory_order_acquire);
    auto stroke = [](SimulatedDesktop::World& world) {
      world.keyboard().hold(kKey);
      world.keyboard().release(kKey);
    };
    if (injection == Injection::posted) {
      link_->post("key", stroke);
    } else {
      link_->query("key", stroke);
    }
    // The tap thread answers within the world's tap time-out.
    while (chain.verdicts.load(std::memory_order_acquire) == before) std::this_thread::yield();
    loop_.poll();
  }

  tolvane::testing::DrivenMainLoop& loop() { return loop_; }

 private:
  tolvane::testing::DrivenMainLoop loop_;
  SimulatedDesktop::Clocks clocks_;
  std::shared_ptr<SimulatedDesktop::World> world_;
  std::shared_ptr<SimulatedDesktop::LocalWorldLink> link_;
};

void keysThroughTheTap(benchmark::State& state, Desktop::Injection injection) {
  Desktop desktop;
  auto chain = std::make_shared<Chain>();
  std::vector<std::shared_ptr<Interceptor::EventHandlerRegistration>> registrations;
  registrations.push_back(Interceptor::addHandler(
      Interceptor::EventMask::keyDown(), [chain](const AS::CGEventRef& event) { return chain->first(event); }));
  registrations.push_back(Interceptor::addHandler(
      Interceptor::EventMask::keyDown(), [chain](const AS::CGEventRef& event) { return chain->second(event); }));
  registrations.push_back(Interceptor::addHandler(
      Interceptor::EventMask::keyDown(), [chain](const AS::CGEventRef& event) { return chain->third(event); }));
  for (int warm = 0; warm < 100; ++warm) desktop.pressOnce(*chain, injection);
  for (auto _ : state) desktop.pressOnce(*chain, injection);
  registrations.clear();
  while (Interceptor::runningTapThreads() > 0) {
    desktop.loop().poll();
    std::this_thread::yield();
  }
}

void BM_KeyThroughTheTapAndThreeHandlers(benchmark::State& state) {
  keysThroughTheTap(state, Desktop::Injection::posted);
}
BENCHMARK(BM_KeyThroughTheTapAndThreeHandlers)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_KeyAskedOfTheWorldThroughTheTap(benchmark::State& state) {
  keysThroughTheTap(state, Desktop::Injection::asked);
}
BENCHMARK(BM_KeyAskedOfTheWorldThroughTheTap)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The baseline: the same handlers called in the same order, on this thread,
// with the key-down the world would make.
void BM_BareCallbackWithTheSameEvent(benchmark::State& state) {
  // The same desktop, for the same keyboards.
  Desktop desktop;
  auto chain = std::make_shared<Chain>();
  auto event = std::make_shared<AS::CGEvent>();
  event->setType(AS::kCGEventKeyDown);
  event->setIntegerValueField(AS::kCGKeyboardEventKeycode, kKey);
  AS::CGEventRef ref = event;
  for (auto _ : state) {
    auto a = chain->first(ref);
    auto b = chain->second(ref);
    auto c = chain->third(ref);
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
    benchmark::DoNotOptimize(c);
  }
}
BENCHMARK(BM_BareCallbackWithTheSameEvent)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The floor: a turn handed to a waiting thread and back, as the world hands
// a key to the tap thread and takes its verdict.
void BM_HandOffToAThreadAndBack(benchmark::State& state) {
  std::mutex mutex;
  std::condition_variable changed;
  bool theirTurn = false;
  bool done = false;
  std::thread other([&] {
    std::unique_lock lock(mutex);
    for (;;) {
      changed.wait(lock, [&] { return theirTurn || done; });
      if (done) return;
      theirTurn = false;
      changed.notify_all();
    }
  });
  for (auto _ : state) {
    std::unique_lock lock(mutex);
    theirTurn = true;
    changed.notify_all();
    changed.wait(lock, [&] { return !theirTurn; });
  }
  {
    std::lock_guard lock(mutex);
    done = true;
  }
  changed.notify_all();
  other.join();
}
BENCHMARK(BM_HandOffToAThreadAndBack)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  return tolvane::bench::runWithRatios(
      argc, argv,
      {{"key through the tap thread and three handlers", "BM_KeyThroughTheTapAndThreeHandlers/real_time",
        "BM_BareCallbackWithTheSameEvent/real_time", 0},
       {"key through the tap thread, to one hand-off and back", "BM_KeyThroughTheTapAndThreeHandlers/real_time",
        "BM_HandOffToAThreadAndBack/real_time", 0},
       {"key asked of the world, to one hand-off and back", "BM_KeyAskedOfTheWorldThroughTheTap/real_time",
        "BM_HandOffToAThreadAndBack/real_time", 0}});
}
