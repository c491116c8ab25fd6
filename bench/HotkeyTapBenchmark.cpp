// One key event from the world through the process's keyboard event tap to
// a push-to-talk handler's decision (the press match of a ⌘⇧K shortcut under
// the keyboard pair, the pause flag, the state under its lock), beside the
// same path to a bare tap callback that only counts the event. The aim is at
// most twice the bare path.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <memory>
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
#include "TolvaneDesktopApp/GlobalHotkeys/PushToTalkEventHandler.hpp"
#include "TolvaneDesktopApp/RequestDispatch/ApplicationContext.hpp"
#include "TolvaneKit/Concurrency/Clock.hpp"
#include "TolvaneKitTesting/DrivenMainLoop.hpp"
#include "TolvaneMacOSUtils/Keyboard/Keyboard+Interceptor.hpp"
#include "TolvaneMacOSUtils/Keyboard/Keyboard+Layouts.hpp"

namespace {

namespace AS = ApplicationServices;
using tolvane::Keyboard;
using Interceptor = Keyboard::Interceptor;

// Differs from key code 40 of the shortcut below, and pressOnce holds no modifier, so the handler
// is timed on a key that isn't its shortcut.
constexpr AS::CGKeyCode kKey = 0;

// Owns the simulated world and points the process-wide services at it. Those services are shared
// by the whole process, so two of these must not be alive at once; each benchmark makes its own
// and calls end before it goes out of scope.
class Desktop {
 public:
  Desktop()
      : clocks_{tolvane::continuousClock(), tolvane::suspendingClock()},
        world_(SimulatedDesktop::World::make(clocks_)),
        link_(std::make_shared<SimulatedDesktop::LocalWorldLink>(world_)) {
    auto seed = SimulatedDesktop::decodeWorldSeed(
        R"({"applications": [ { "self": true, "name": "Bench" } ], "frontmost": "self", "trusted": ["self"]})");
    // The seed above names no keyboard, so the default seed's keyboard is copied into it before it
    // is applied.
    auto keyboard = SimulatedDesktop::decodeWorldSeed(SimulatedDesktop::defaultWorldSeedText());
    seed.keyboard = keyboard.keyboard;
    SimulatedDesktop::SelfProcess self{::getpid(), std::string("com.tolvane.bench"), std::nullopt};
    // The callback borrows the locals seed and self, so it has to run before this constructor
    // returns.
    link_->query("seed", [&seed, &self](SimulatedDesktop::World& world) { applySeed(world, seed, self); });
    SimulatedDesktop::install(link_, clocks_, ::getpid());
    Interceptor::setClock(tolvane::continuousClock());
  }
  // The body runs before the members are destroyed, so the process-wide services are replaced
  // while the world and its link still exist.
  ~Desktop() {
    Interceptor::setClock(nullptr);
    AS::installEventService(nullptr);
    AS::installAccessibilityService(nullptr);
    AppKit::NSApplication::install(std::make_shared<AppKit::NullWindowServerConnection>());
  }
  Desktop(const Desktop&) = delete;
  Desktop& operator=(const Desktop&) = delete;

  // One key-down and key-up from the world; returns once both verdicts came.
  void pressOnce(const std::atomic<std::uint64_t>& verdicts) {
    // Read before the keys are sent: a verdict that arrived ahead of this read would be counted in
    // it, and the wait below would never end. After the 100 warm-up strokes the count is 200, so
    // the first timed stroke waits for 202.
    auto before = verdicts.load(std::memory_order_acquire);
    link_->query("key", [](SimulatedDesktop::World& world) {
      world.keyboard().hold(kKey);
      world.keyboard().release(kKey);
    });
    while (verdicts.load(std::memory_order_acquire) < before + 2) std::this_thread::yield();
    // Runs inside the timed iteration, in both benchmarks alike.
    loop_.poll();
  }

  // Takes the caller's pointer by reference so that the reset drops the caller's own hold on the
  // registration. The main loop is polled while the tap threads wind down.
  void end(std::shared_ptr<Interceptor::EventHandlerRegistration>& registration) {
    registration.reset();
    while (Interceptor::runningTapThreads() > 0) {
      loop_.poll();
      std::this_thread::yield();
    }
  }

 private:
  // Declaration order matters: clocks_ is passed on to build world_, and world_ to build link_.
  tolvane::testing::DrivenMainLoop loop_;
  SimulatedDesktop::Clocks clocks_;
  std::shared_ptr<SimulatedDesktop::World> world_;
  std::shared_ptr<SimulatedDesktop::LocalWorldLink> link_;
};

const auto kMask =
    Interceptor::EventMask::keyDown() | Interceptor::EventMask::keyUp() | Interceptor::EventMask::flagsChanged();

void BM_KeyThroughTheTapToThePushToTalkDecision(benchmark::State& state) {
  Desktop desktop;
  auto verdicts = std::make_shared<std::atomic<std::uint64_t>>(0);
  auto handler = std::make_shared<tolvane::PushToTalkEventHandler>(
      "c:t:dictation::-::dictateText",
      Keyboard::Shortcut::keyCode({Keyboard::Modifiers::command(), Keyboard::Modifiers::shift()}, 40),
      std::make_shared<tolvane::ApplicationContext>(), tolvane::continuousClock(), Keyboard::current(),
      [](AS::CGKeyCode code) { return AS::CGEventSourceKeyState(AS::kCGEventSourceStateCombinedSessionState, code); });
  // The count goes up after handle returns, so the wait in pressOnce covers the whole decision.
  // Both captures are shared pointers, which keeps them alive for as long as the callback is.
  auto registration = Interceptor::addHandler(kMask, [handler, verdicts](const AS::CGEventRef& event) {
    auto verdict = handler->handle(event);
    verdicts->fetch_add(1, std::memory_order_release);
    return verdict;
  });
  for (int warm = 0; warm < 100; ++warm) desktop.pressOnce(*verdicts);
  for (auto _ : state) desktop.pressOnce(*verdicts);
  desktop.end(registration);
}
// Real time is needed because the benchmark thread's CPU time would leave out work done on the tap
// thread. It also adds the "/real_time" suffix to the name that main looks up.
BENCHMARK(BM_KeyThroughTheTapToThePushToTalkDecision)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_KeyThroughTheTapToABareCallback(benchmark::State& state) {
  Desktop desktop;
  auto verdicts = std::make_shared<std::atomic<std::uint64_t>>(0);
  // Same mask and same counting as above, so the two benchmarks differ by the handler's decision.
  auto registration = Interceptor::addHandler(kMask, [verdicts](const AS::CGEventRef&) {
    verdicts->fetch_add(1, std::memory_order_release);
    return Interceptor::EventModification::passthrough();
  });
  for (int warm = 0; warm < 100; ++warm) desktop.pressOnce(*verdicts);
  for (auto _ : state) desktop.pressOnce(*verdicts);
  desktop.end(registration);
}
BENCHMARK(BM_KeyThroughTheTapToABareCallback)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // The names must match the registered functions plus their suffix. With a bare path of 10 µs,
  // the limit of 2 allows the decision path 20 µs.
  return tolvane::bench::runWithRatios(
      argc, argv,
      {{"key through the tap to the push-to-talk decision", "BM_KeyThroughTheTapToThePushToTalkDecision/real_time",
        "BM_KeyThroughTheTapToABareCallback/real_time", 2}});
}
