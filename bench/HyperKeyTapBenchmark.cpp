// One key-down (and its key-up) with Caps Lock held as the Hyper key, from
// the world through the process's keyboard event tap: the world hands the
// key to the tap thread, the Caps Lock handler adds the hyper flags and
// passes it on to a counting handler, and the world takes the verdict.
// Beside it, in the same run, the same path with the counting handler
// alone: what the Hyper key adds to every key while it is held. The aim is
// at most 1.2x.
//
// The world holds F20, the key the keyboards make of Caps Lock once it is
// remapped, so the handler sees what it sees in the program.
#include <benchmark/benchmark.h>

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
#include "TolvaneHyperKey/HyperKey+CapsLockCGEventTapKeyImplementation.hpp"
#include "TolvaneKit/Concurrency/Clock.hpp"
#include "TolvaneKitTesting/DrivenMainLoop.hpp"
#include "TolvaneMacOSUtils/Keyboard/Keyboard+Interceptor.hpp"

namespace {

namespace AS = ApplicationServices;
using tolvane::Keyboard;
using Interceptor = Keyboard::Interceptor;

constexpr AS::CGKeyCode kLetter = 0;

// Counts the verdicts of the keys of the stroke (key-down and key-up).
struct Counter {
  std::atomic<std::uint64_t> verdicts{0};
  Interceptor::EventModification handle(const AS::CGEventRef& event) {
    if (event && event->type() != AS::kCGEventFlagsChanged) verdicts.fetch_add(1, std::memory_order_release);
    return Interceptor::EventModification::passthrough();
  }
};

// A world with this process frontmost and trusted, the default keyboard,
// every backend of this process, and the main loop on this thread.
class HyperDesktop {
 public:
  HyperDesktop()
      : clocks_{tolvane::continuousClock(), tolvane::suspendingClock()},
        world_(SimulatedDesktop::World::make(clocks_)),
        link_(std::make_shared<SimulatedDesktop::LocalWorldLink>(world_)) {
    auto seed = SimulatedDesktop::decodeWorldSeed(
        R"({"applications": [ { "self": true, "name": "Bench" } ], "frontmost": "self", "trusted": ["self"]})");
    auto keyboard = SimulatedDesktop::decodeWorldSeed(SimulatedDesktop::defaultWorldSeedText());
    seed.keyboard = keyboard.keyboard;
    SimulatedDesktop::SelfProcess self{::getpid(), std::string("com.tolvane.bench"), std::nullopt};
    link_->query("seed", [&seed, &self](SimulatedDesktop::World& world) { applySeed(world, seed, self); });
    SimulatedDesktop::install(link_, clocks_, ::getpid());
    Interceptor::setClock(tolvane::continuousClock());
  }
  ~HyperDesktop() {
    Interceptor::setClock(nullptr);
    AS::installEventService(nullptr);
    AS::installAccessibilityService(nullptr);
    AppKit::NSApplication::install(std::make_shared<AppKit::NullWindowServerConnection>());
  }
  HyperDesktop(const HyperDesktop&) = delete;
  HyperDesktop& operator=(const HyperDesktop&) = delete;

  // One stroke of the letter; returns once both its keys have a verdict.
  void strokeOnce(const Counter& counter) {
    auto before = counter.verdicts.load(std::memory_order_acquire);
    link_->post("key", [](SimulatedDesktop::World& world) {
      world.keyboard().hold(kLetter);
      world.keyboard().release(kLetter);
    });
    // The tap thread answers within the world's tap time-out.
    while (counter.verdicts.load(std::memory_order_acquire) < before + 2) std::this_thread::yield();
    loop_.poll();
  }
  void holdF20() {
    link_->query("hold F20",
                 [](SimulatedDesktop::World& world) { world.keyboard().hold(tolvane::HyperKey::kF20KeyCode); });
  }
  void releaseF20() {
    link_->query("release F20",
                 [](SimulatedDesktop::World& world) { world.keyboard().release(tolvane::HyperKey::kF20KeyCode); });
  }

  tolvane::testing::DrivenMainLoop& loop() { return loop_; }

 private:
  tolvane::testing::DrivenMainLoop loop_;
  SimulatedDesktop::Clocks clocks_;
  std::shared_ptr<SimulatedDesktop::World> world_;
  std::shared_ptr<SimulatedDesktop::LocalWorldLink> link_;
};

void strokesThroughTheTap(benchmark::State& state, bool withHyperKey) {
  HyperDesktop desktop;
  auto counter = std::make_shared<Counter>();
  const auto mask =
      Interceptor::EventMask::keyDown() | Interceptor::EventMask::keyUp() | Interceptor::EventMask::flagsChanged();
  std::vector<std::shared_ptr<Interceptor::EventHandlerRegistration>> registrations;
  std::shared_ptr<tolvane::HyperKey::CapsLockEventTapHandler> handler;
  if (withHyperKey) {
    handler = std::make_shared<tolvane::HyperKey::CapsLockEventTapHandler>(tolvane::HyperKey::hyperKeyFlags(false),
                                                                           tolvane::continuousClock(), nullptr);
    registrations.push_back(
        Interceptor::insertHandler(mask, [handler](const AS::CGEventRef& event) { return handler->handle(event); }));
  }
  registrations.push_back(
      Interceptor::addHandler(mask, [counter](const AS::CGEventRef& event) { return counter->handle(event); }));
  if (withHyperKey) {
    desktop.holdF20();
    while (!handler->isHyperKeyActive()) std::this_thread::yield();
  }
  for (int warm = 0; warm < 100; ++warm) desktop.strokeOnce(*counter);
  for (auto _ : state) desktop.strokeOnce(*counter);
  if (withHyperKey) desktop.releaseF20();
  registrations.clear();
  while (Interceptor::runningTapThreads() > 0) {
    desktop.loop().poll();
    std::this_thread::yield();
  }
}

void BM_StrokeWithCapsLockHeld(benchmark::State& state) { strokesThroughTheTap(state, true); }
BENCHMARK(BM_StrokeWithCapsLockHeld)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_StrokeWithABareHandler(benchmark::State& state) { strokesThroughTheTap(state, false); }
BENCHMARK(BM_StrokeWithABareHandler)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  return tolvane::bench::runWithRatios(
      argc, argv,
      {{"stroke with Caps Lock held, to the bare handler", "BM_StrokeWithCapsLockHeld/real_time",
        "BM_StrokeWithABareHandler/real_time", 1.2}});
}
