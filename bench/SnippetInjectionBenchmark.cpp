// One snippet injection end to end in the accessibility helper, on virtual
// time: the coordinator's run, the target's resolution, the keyword's
// deletion with posted Backspaces, the lazy paste through the world's
// pasteboard (the field reads it on ⌘V), and the restore of the user's
// clipboard 75 ms later. Beside it, the same number of key events posted to
// the editor alone: what the injection costs over the keys it must post.
// Each injection also reports how many jobs it handed the world (its round
// trips: queries, requests and posts).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "AppKit/NSApplication.hpp"
#include "ApplicationServices/AXValue.hpp"
#include "ApplicationServices/AccessibilityService.hpp"
#include "ApplicationServices/CGEvent.hpp"
#include "ApplicationServices/EventService.hpp"
#include "Dispatch/RuntimeActivity.hpp"
#include "Ratios.hpp"
#include "SimulatedDesktop/Install.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldAccessibility.hpp"
#include "SimulatedDesktop/WorldKeyboard.hpp"
#include "SimulatedDesktop/WorldLink.hpp"
#include "SimulatedDesktop/WorldSeed.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneKitTesting/DrivenMainLoop.hpp"
#include "TolvaneKitTesting/ManualClock.hpp"
#include "TolvaneMacOSAccessibility/PasteboardItemProvider.hpp"
#include "TolvaneMacOSAccessibility/SnippetInjectionCoordinator.hpp"
#include "TolvaneMacOSUtils/Keyboard/Keyboard+Layouts.hpp"

namespace {

namespace AS = ApplicationServices;
using tolvane::MacOSAccessibility::PasteboardRestoreScheduler;
using tolvane::MacOSAccessibility::SnippetInjectionCoordinator;
using Start = tolvane::XPC::Accessibility::Request::StartSnippetInjection;

// A world with this process trusted and an editor frontmost whose text
// field has the focus, every backend of this process installed on two
// manual clocks, and the main loop on the benchmark's thread.
class Desktop {
 public:
  Desktop()
      : continuous_(std::make_shared<tolvane::testing::ManualClock>()),
        suspending_(std::make_shared<tolvane::testing::ManualClock>()),
        clocks_{continuous_, suspending_},
        world_(SimulatedDesktop::World::make(clocks_)),
        link_(std::make_shared<SimulatedDesktop::LocalWorldLink>(world_)) {
    auto seed = SimulatedDesktop::decodeWorldSeed(R"({"applications": [ { "self": true, "name": "Bench" } ],
        "trusted": ["self"]})");
    seed.keyboard = SimulatedDesktop::decodeWorldSeed(SimulatedDesktop::defaultWorldSeedText()).keyboard;
    SimulatedDesktop::SelfProcess self{::getpid(), std::string("com.tolvane.bench"), std::nullopt};
    link_->query("seed", [&seed, &self](SimulatedDesktop::World& world) { applySeed(world, seed, self); });
    SimulatedDesktop::install(link_, clocks_, ::getpid());
    SimulatedDesktop::ElementDescription root;
    SimulatedDesktop::ElementDescription field;
    field.behaviour = SimulatedDesktop::ElementBehaviour::textField;
    field.attributes["AXValue"] = std::string();
    root.children.push_back(field);
    editor_ = link_->query("editor", [&root](SimulatedDesktop::World& world) {
      auto pid = world.launch({.bundleIdentifier = "com.example.Editor", .localizedName = "Editor", .tree = root});
      world.accessibility().setAttribute({pid, 0}, "AXFocusedUIElement", AS::elementObject({pid, 1}));
      world.activate(pid);
      return pid;
    });
    scheduler_ = PasteboardRestoreScheduler::make({continuous_, tolvane::MainActor::executor(), nullptr});
    coordinator_ = SnippetInjectionCoordinator::make({continuous_, suspending_, scheduler_, {}});
  }
  ~Desktop() {
    tolvane::KeyboardLayouts::resetForTesting();
    AS::installEventService(nullptr);
    AS::installAccessibilityService(nullptr);
    AppKit::NSApplication::install(std::make_shared<AppKit::NullWindowServerConnection>());
  }
  Desktop(const Desktop&) = delete;
  Desktop& operator=(const Desktop&) = delete;

  // Runs the main loop, the world and the pool until `done`, stepping both
  // clocks to the next deadline whenever nothing else can run.
  void runUntil(const std::function<bool()>& done) {
    for (;;) {
      auto ran = loop_.poll();
      if (done()) return;
      if (ran > 0 || link_->queuedJobs() > 0 || Dispatch::RuntimeActivity::pending() > 0) {
        if (ran == 0) std::this_thread::yield();
        continue;
      }
      auto next = continuous_->nextDeadline();
      auto other = suspending_->nextDeadline();
      if (!next && !other) {
        std::this_thread::yield();
        continue;
      }
      // Both clocks move by the same step, as a test's virtual time does.
      auto step = next ? *next - continuous_->now() : *other - suspending_->now();
      if (next && other) step = std::min(step, *other - suspending_->now());
      step = std::max(step, tolvane::Duration(1));
      continuous_->advance(step);
      suspending_->advance(step);
    }
  }

  void setField(const std::string& value, std::int64_t caret) {
    link_->query("field", [this, value, caret](SimulatedDesktop::World& world) {
      world.accessibility().setAttribute({editor_, 1}, "AXValue", value);
      Foundation::CFRange range{caret, 0};
      world.accessibility().setAttribute({editor_, 1}, "AXSelectedTextRange",
                                         *AS::AXValueCreate(AS::kAXValueTypeCFRange, &range));
    });
  }

  // One injection replacing ";hi" with "hello", to its reply and the
  // restore of the clipboard after it.
  void injectOnce() {
    setField("say ;hi", 7);
    Start::Payload payload;
    payload.plainText = "hello";
    payload.replacementText = ";hi";
    payload.responseTime = tolvane::XPC::SnippetResponseTime::instant;
    bool replied = false;
    coordinator_->enqueue(Start("bench", payload), std::nullopt, [&replied](tolvane::XPC::InjectSnippet response) {
      if (response.status != tolvane::XPC::InjectSnippet::Status::succeeded) std::abort();
      replied = true;
    });
    runUntil([&] { return replied && !scheduler_->hasPendingRestore(); });
  }

  // `count` key events (down and up in turn) posted to the editor, to the
  // last one's arrival in the field.
  void postKeys(std::int64_t count) {
    setField("say ;hi", 7);
    for (std::int64_t index = 0; index < count; ++index) {
      auto event = AS::CGEventCreateKeyboardEvent(nullptr, 124, index % 2 == 0);
      AS::CGEventSetFlags(event, AS::CGEventFlags{});
      AS::CGEventPostToPid(editor_, event);
    }
    runUntil([this] { return link_->queuedJobs() == 0 && Dispatch::RuntimeActivity::pending() == 0; });
  }

  std::uint64_t handedJobs() const { return link_->handedJobs(); }
  std::int64_t postedEvents() {
    return link_->query("posted", [](SimulatedDesktop::World& world) {
      return static_cast<std::int64_t>(world.keyboard().postedEvents().size());
    });
  }

 private:
  tolvane::testing::DrivenMainLoop loop_;
  std::shared_ptr<tolvane::testing::ManualClock> continuous_;
  std::shared_ptr<tolvane::testing::ManualClock> suspending_;
  SimulatedDesktop::Clocks clocks_;
  std::shared_ptr<SimulatedDesktop::World> world_;
  std::shared_ptr<SimulatedDesktop::LocalWorldLink> link_;
  pid_t editor_ = 0;
  std::shared_ptr<PasteboardRestoreScheduler> scheduler_;
  std::shared_ptr<SnippetInjectionCoordinator> coordinator_;
};

// The key events one injection posts: found once, by an injection.
std::int64_t eventsPerInjection() {
  static const std::int64_t events = [] {
    Desktop desktop;
    auto before = desktop.postedEvents();
    desktop.injectOnce();
    return desktop.postedEvents() - before;
  }();
  return events;
}

void BM_OneInjectionEndToEnd(benchmark::State& state) {
  // Found first: a desktop binds the main actor to this thread for its life.
  auto events = eventsPerInjection();
  Desktop desktop;
  for (int warm = 0; warm < 5; ++warm) desktop.injectOnce();
  auto jobsBefore = desktop.handedJobs();
  std::int64_t injections = 0;
  for (auto _ : state) {
    desktop.injectOnce();
    ++injections;
  }
  state.counters["worldRoundTrips"] = static_cast<double>(desktop.handedJobs() - jobsBefore) /
                                      static_cast<double>(std::max<std::int64_t>(injections, 1));
  state.counters["postedEvents"] = static_cast<double>(events);
}
BENCHMARK(BM_OneInjectionEndToEnd)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_TheSameNumberOfPostedEventsAlone(benchmark::State& state) {
  auto count = eventsPerInjection();
  Desktop desktop;
  auto jobsBefore = desktop.handedJobs();
  std::int64_t rounds = 0;
  for (auto _ : state) {
    desktop.postKeys(count);
    ++rounds;
  }
  state.counters["worldRoundTrips"] =
      static_cast<double>(desktop.handedJobs() - jobsBefore) / static_cast<double>(std::max<std::int64_t>(rounds, 1));
  state.counters["postedEvents"] = static_cast<double>(count);
}
BENCHMARK(BM_TheSameNumberOfPostedEventsAlone)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  return tolvane::bench::runWithRatios(
      argc, argv,
      {{"one injection end to end, to the same number of posted events alone", "BM_OneInjectionEndToEnd/real_time",
        "BM_TheSameNumberOfPostedEventsAlone/real_time", 0}});
}
