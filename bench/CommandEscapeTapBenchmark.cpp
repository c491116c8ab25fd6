// The Command-Escape handler on the keyboard event tap: one stroke of an
// ordinary letter from the world through the process's tap, the handler
// giving its verdict (the path every key takes) and passing the key on to
// a counting handler, against the same path with the counting handler
// alone, in the same run (aim: at most 1.1x). Beside them, the Escape
// path: the verdict on Command-Escape while the launcher is key, with the
// shortcut's state and the window server's window list read on the
// calling thread and the re-delivery task run on the main loop.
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
#include "SimulatedDesktop/WorldSymbolicHotKeys.hpp"
#include "TolvaneDesktopApp/ApplicationObservers/CommandEscapeEventHandler.hpp"
#include "TolvaneKit/Concurrency/Clock.hpp"
#include "TolvaneKitTesting/DrivenMainLoop.hpp"
#include "TolvaneMacOSUtils/Keyboard/Keyboard+Interceptor.hpp"

namespace {

namespace AS = ApplicationServices;
using tolvane::Keyboard;
using Interceptor = Keyboard::Interceptor;
using Handler = tolvane::ApplicationObservers::CommandEscapeEventHandler;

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
class EscapeDesktop {
 public:
  EscapeDesktop()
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
  ~EscapeDesktop() {
    Interceptor::setClock(nullptr);
    AS::installEventService(nullptr);
    AS::installAccessibilityService(nullptr);
    AppKit::NSApplication::install(std::make_shared<AppKit::NullWindowServerConnection>());
  }
  EscapeDesktop(const EscapeDesktop&) = delete;
  EscapeDesktop& operator=(const EscapeDesktop&) = delete;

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
  void enableGameOverlay() {
    link_->query("overlay", [](SimulatedDesktop::World& world) {
      world.symbolicHotKeys().set(260, SimulatedDesktop::SymbolicHotKeyEntry{true, 0xFFFF, 53, 0x100000});
    });
  }

  tolvane::testing::DrivenMainLoop& loop() { return loop_; }

 private:
  tolvane::testing::DrivenMainLoop loop_;
  SimulatedDesktop::Clocks clocks_;
  std::shared_ptr<SimulatedDesktop::World> world_;
  std::shared_ptr<SimulatedDesktop::LocalWorldLink> link_;
};

std::shared_ptr<Handler> launcherKeyHandler(std::shared_ptr<std::atomic<int>> delivered) {
  Handler::Environment environment;
  environment.sendEvent = [delivered](const AppKit::NSEvent&) { delivered->fetch_add(1); };
  return std::make_shared<Handler>(Handler::State{true, std::nullopt}, std::move(environment));
}

void strokesThroughTheTap(benchmark::State& state, bool withCommandEscape) {
  EscapeDesktop desktop;
  desktop.enableGameOverlay();
  auto counter = std::make_shared<Counter>();
  auto delivered = std::make_shared<std::atomic<int>>(0);
  const auto mask = Interceptor::EventMask::keyDown() | Interceptor::EventMask::keyUp();
  std::vector<std::shared_ptr<Interceptor::EventHandlerRegistration>> registrations;
  if (withCommandEscape) {
    auto handler = launcherKeyHandler(delivered);
    registrations.push_back(Interceptor::addHandler(
        Interceptor::EventMask::keyDown(), [handler](const AS::CGEventRef& event) { return handler->handle(event); }));
  }
  registrations.push_back(
      Interceptor::addHandler(mask, [counter](const AS::CGEventRef& event) { return counter->handle(event); }));
  for (int warm = 0; warm < 100; ++warm) desktop.strokeOnce(*counter);
  for (auto _ : state) desktop.strokeOnce(*counter);
  registrations.clear();
  while (Interceptor::runningTapThreads() > 0) {
    desktop.loop().poll();
    std::this_thread::yield();
  }
  if (delivered->load() != 0) state.SkipWithError("an ordinary key was taken");
}

void BM_StrokeThroughCommandEscape(benchmark::State& state) { strokesThroughTheTap(state, true); }
BENCHMARK(BM_StrokeThroughCommandEscape)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_StrokeWithABareHandler(benchmark::State& state) { strokesThroughTheTap(state, false); }
BENCHMARK(BM_StrokeWithABareHandler)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The verdict on Command-Escape itself, called as the tap thread calls it,
// and its re-delivery on the main loop.
void BM_CommandEscapeVerdictWithWindowList(benchmark::State& state) {
  EscapeDesktop desktop;
  desktop.enableGameOverlay();
  auto delivered = std::make_shared<std::atomic<int>>(0);
  auto handler = launcherKeyHandler(delivered);
  auto event = std::make_shared<AS::CGEvent>();
  event->setType(AS::kCGEventKeyDown);
  event->setIntegerValueField(AS::kCGKeyboardEventKeycode, Handler::kEscapeKeyCode);
  event->setFlags(AS::CGEventFlags::maskCommand());
  for (auto _ : state) {
    auto verdict = handler->handle(event);
    benchmark::DoNotOptimize(verdict);
    desktop.loop().poll();
  }
  if (delivered->load() == 0) state.SkipWithError("Command-Escape was never re-delivered");
}
BENCHMARK(BM_CommandEscapeVerdictWithWindowList)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  return tolvane::bench::runWithRatios(
      argc, argv,
      {{"ordinary stroke through the Command-Escape handler, to the bare handler",
        "BM_StrokeThroughCommandEscape/real_time", "BM_StrokeWithABareHandler/real_time", 1.1},
       {"Command-Escape verdict with its window list, to the bare stroke",
        "BM_CommandEscapeVerdictWithWindowList/real_time", "BM_StrokeWithABareHandler/real_time", 0}});
}
