// Raw key event subscriptions over the application's event monitors, with
// keys pressed on the simulated world's keyboard.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "AppKit/NSApplication.hpp"
#include "ApplicationServices/CGEvent.hpp"
#include "Shortcut/ShortcutRegistryTestSupport.hpp"
#include "SimulatedDesktop/SimulatedEventSystem.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldKeyboard.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"
#include "TolvaneMacOSUtils/Keyboard/Keyboard+RawSubscription.hpp"
#include "TolvaneMacOSUtils/Shortcut/Shortcut+Registry.hpp"

using namespace tolvane;
using SimulatedDesktop::World;
using Operation = Keyboard::RawEvent::Operation;
using Scope = Keyboard::Scope;
using Error = Keyboard::Shortcut::Subscription::Error;
namespace AS = ApplicationServices;

namespace {

// Keys are pressed in the simulated world, travel through the event service to the application's
// monitors, and reach each subscription as the set of keys now held. The monitors and the held-key
// state are shared by all subscriptions, so the tests inspect them through
// `rawEventMonitorFactsForTesting` as well as through the recorded events. Pausing and suppressing
// subscriptions also act on the shortcut registry, whose journal shows each pause and resume.
// Every key action runs the loop until idle, so its events have arrived before the next check.
constexpr AS::CGKeyCode kA = 0;
constexpr AS::CGKeyCode kB = 11;

class KeyboardRawSubscriptionTest : public tolvane::testing::RegistryFixture {
 protected:
  // The event service is installed before the application that receives its events, and the loop
  // then runs until the start-up work is done, so it cannot mix with a test's first key.
  KeyboardRawSubscriptionTest() {
    AS::installEventService(std::make_shared<SimulatedDesktop::SimulatedEventSystem>(sharedLink(), selfPid()));
    installApplication();
    runUntilIdle();
  }
  // The shared subscriptions and held keys are cleared while the event service is still there;
  // only then is the service taken away.
  ~KeyboardRawSubscriptionTest() override {
    resetRawEventsForTesting();
    AS::installEventService(nullptr);
  }

  void hold(AS::CGKeyCode key) {
    act([key](World& world) { world.keyboard().hold(key); });
  }
  void release(AS::CGKeyCode key) {
    act([key](World& world) { world.keyboard().release(key); });
  }
  void repeat(AS::CGKeyCode key) {
    act([key](World& world) { world.keyboard().repeat(key); });
  }
  // Returns only after the loop is idle, so a test can check the recorded events straight after a
  // key action without waiting itself.
  template <class F>
  void act(F action) {
    query("keys", std::move(action));
    runUntilIdle();
  }
  // Decides which application receives the keys that follow, and with it whether an event counts
  // as local or global.
  void activate(pid_t pid) {
    act([pid](World& world) { world.activate(pid); });
  }
  // Launching alone does not move the keys to the new application: a key pressed straight
  // afterwards is still local. A test has to call `activate` for that.
  pid_t launchOther() {
    return launch(SimulatedDesktop::ApplicationDescription{.bundleIdentifier = std::string("com.example.other"),
                                                           .localizedName = "Other"});
  }

  // A handler that records each event's held keys and scope.
  Keyboard::RawEventHandler recorder(bool answer = false) {
    // The handler holds its own share of the list, so it stays valid even if a subscription
    // outlives the test's use of it. An `answer` of true asks for the event to be swallowed.
    return [seen = seen_, answer](const Keyboard::RawEvent& event) {
      seen->push_back(event);
      return answer;
    };
  }
  // Gives one set per recorded event, in order of arrival, and leaves the scope out.
  std::vector<std::set<std::uint16_t>> keySets() const {
    std::vector<std::set<std::uint16_t>> sets;
    for (const auto& event : *seen_) sets.push_back(event.keyCodes());
    return sets;
  }

  std::shared_ptr<std::vector<Keyboard::RawEvent>> seen_ = std::make_shared<std::vector<Keyboard::RawEvent>>();
};

TEST_F(KeyboardRawSubscriptionTest, MonitorsFollowTheSubscriptionsThatNeedThem) {
  auto local = Keyboard::subscribeToRawEvents(Scope::local, Operation::regular, recorder());
  auto facts = rawEventMonitorFactsForTesting();
  EXPECT_TRUE(facts.localMonitor);
  EXPECT_FALSE(facts.globalMonitor);
  auto global = Keyboard::subscribeToRawEvents(Scope::global, Operation::regular, recorder());
  EXPECT_TRUE(rawEventMonitorFactsForTesting().globalMonitor);
  // Only the global monitor goes, because the local subscription still needs the other one.
  global->cancel();
  facts = rawEventMonitorFactsForTesting();
  EXPECT_FALSE(facts.globalMonitor);
  EXPECT_TRUE(facts.localMonitor);
  hold(kA);
  EXPECT_EQ(rawEventMonitorFactsForTesting().state.keyCodes, std::set<std::uint16_t>{kA});
  // The last one released: no monitor and an empty state.
  local.reset();
  facts = rawEventMonitorFactsForTesting();
  EXPECT_FALSE(facts.localMonitor);
  EXPECT_EQ(facts.localSubscriptions, 0U);
  EXPECT_TRUE(facts.state.keyCodes.empty());
  // The next subscription starts from no key held: A is reported only from its next key down.
  auto next = Keyboard::subscribeToRawEvents(Scope::local, Operation::regular, recorder());
  // A is still held down in the world, yet the report contains B alone.
  hold(kB);
  EXPECT_EQ(keySets().back(), std::set<std::uint16_t>{kB});
}

TEST_F(KeyboardRawSubscriptionTest, HeldKeysAreReportedWhenTheyChangeAndRepeatsReportNothing) {
  auto subscription = Keyboard::subscribeToRawEvents(Scope::local, Operation::regular, recorder());
  hold(kA);
  hold(kB);
  repeat(kB);
  release(kB);
  // Four key actions give three reports: A down gives {A}, B down gives {A, B}, the repeat changes
  // nothing and is silent, and releasing B gives {A} again.
  EXPECT_EQ(keySets(), (std::vector<std::set<std::uint16_t>>{{kA}, {kA, kB}, {kA}}));
  for (const auto& event : *seen_) EXPECT_EQ(event.scope, Scope::local);
}

TEST_F(KeyboardRawSubscriptionTest, AKeyCodeAbove126IsNeverKept) {
  auto subscription = Keyboard::subscribeToRawEvents(Scope::local, Operation::regular, recorder());
  // The first code above the limit. It must neither reach the handler nor leave a trace in the
  // state, where it would show up in later reports.
  hold(127);
  EXPECT_TRUE(seen_->empty());
  EXPECT_TRUE(rawEventMonitorFactsForTesting().state.keyCodes.empty());
}

TEST_F(KeyboardRawSubscriptionTest, AGlobalSubscriptionSeesItsOwnApplicationsEventsAsLocal) {
  auto other = launchOther();
  auto local = Keyboard::subscribeToRawEvents(Scope::local, Operation::regular, recorder());
  auto globalSeen = std::make_shared<std::vector<Keyboard::RawEvent>>();
  auto global = Keyboard::subscribeToRawEvents(Scope::global, Operation::regular, [globalSeen](const auto& event) {
    globalSeen->push_back(event);
    return true;
  });
  hold(kA);
  ASSERT_EQ(globalSeen->size(), 1U);
  EXPECT_EQ(globalSeen->back().scope, Scope::local);
  // From here on the keys go to the other application, so only the global monitor can see them.
  activate(other);
  hold(kB);
  ASSERT_EQ(globalSeen->size(), 2U);
  EXPECT_EQ(globalSeen->back().scope, Scope::global);
  // There is one held-key state for both scopes: A, pressed in this application, is still in the
  // set when B is pressed in the other.
  EXPECT_EQ(globalSeen->back().keyCodes(), (std::set<std::uint16_t>{kA, kB}));
  // The one event is A. It arrived although the global handler answered true, so swallowing an
  // event does not hide it from the other subscriptions.
  EXPECT_EQ(seen_->size(), 1U) << "a local subscription sees only this application's events";
}

TEST_F(KeyboardRawSubscriptionTest, AKeyReleasedInAnotherApplicationIsPrunedAtTheNextEvent) {
  auto other = launchOther();
  auto subscription = Keyboard::subscribeToRawEvents(Scope::local, Operation::regular, recorder());
  hold(kA);
  activate(other);
  // This release goes to the other application, where a local subscription cannot see it, so the
  // state still lists A for now.
  release(kA);
  activate(selfPid());
  hold(kB);
  // When B arrives, A is compared with the real keyboard and dropped. Without that the report
  // would be {A, B}, and A would seem stuck.
  EXPECT_EQ(keySets().back(), std::set<std::uint16_t>{kB});
}

TEST_F(KeyboardRawSubscriptionTest, SuppressSwallowsOnlyTheEventsThatChangeTheState) {
  auto application = AppKit::NSApplication::shared();
  // Kept in an optional so that the test can end the stream midway by resetting it.
  std::optional<AsyncStream<Keyboard::RawEvent>> stream = Keyboard::rawEvents(Scope::local, Operation::suppress);
  // A monitor added after ours sees what ours let through.
  auto passed = std::make_shared<std::vector<AppKit::NSEvent::EventType>>();
  auto after = application->addLocalMonitorForEvents(
      AppKit::NSEvent::EventTypeMask::keyDown() | AppKit::NSEvent::EventTypeMask::keyUp(),
      [passed](const AppKit::NSEvent& event) -> std::optional<AppKit::NSEvent> {
        passed->push_back(event.type);
        return event;
      });
  // Suppressing also pauses the shortcuts, just as the pause operation does.
  EXPECT_TRUE(Keyboard::Shortcut::areShortcutsPaused());
  hold(kA);
  repeat(kA);
  release(kA);
  // Pressing A changes the state from {} to {A} and is swallowed; the repeat leaves {A} as it is
  // and passes as a key down; the release changes {A} to {} and is swallowed.
  EXPECT_EQ(*passed, std::vector<AppKit::NSEvent::EventType>{AppKit::NSEvent::EventType::keyDown})
      << "only the repeat passes";
  // Both events happened before this read began, so the stream must have kept them. The repeat
  // made none, which is why two reads are enough.
  auto read = MainActor::startTask([stream = *stream]() -> Async<int> {
    int count = 0;
    for (int i = 0; i < 2; ++i) count += (co_await stream.next()).has_value() ? 1 : 0;
    co_return count;
  });
  EXPECT_EQ(runUntilDone(read), 2);
  // Ending the stream ends the subscription and its pause.
  stream.reset();
  runUntilIdle();
  EXPECT_FALSE(Keyboard::Shortcut::areShortcutsPaused());
  EXPECT_FALSE(rawEventMonitorFactsForTesting().localMonitor);
  application->removeMonitor(after);
}

TEST_F(KeyboardRawSubscriptionTest, ATrueAnswerSwallowsOnlyThisApplicationsEvent) {
  auto application = AppKit::NSApplication::shared();
  auto subscription = Keyboard::subscribeToRawEvents(Scope::global, Operation::regular, recorder(true));
  auto passed = std::make_shared<int>(0);
  auto after = application->addLocalMonitorForEvents(AppKit::NSEvent::EventTypeMask::keyDown(),
                                                     [passed](const AppKit::NSEvent& event) {
                                                       ++*passed;
                                                       return std::optional<AppKit::NSEvent>(event);
                                                     });
  // This application is active, so the event comes through the local monitor, where a true answer
  // can stop it before the monitor added later.
  hold(kA);
  EXPECT_EQ(*passed, 0);
  EXPECT_EQ(seen_->size(), 1U);
  application->removeMonitor(after);
}

TEST_F(KeyboardRawSubscriptionTest, APauseSubscriptionPausesTheShortcutsUntilItEnds) {
  // The registry needs a live shortcut here, or the journal would have nothing to pause and
  // resume.
  auto shortcut = registry().subscribe(Keyboard::Shortcut::keyCode(Keyboard::Modifiers::command(), 40), Scope::global);
  auto subscription = Keyboard::subscribeToRawEvents(Scope::local, Operation::pause, recorder());
  EXPECT_TRUE(Keyboard::Shortcut::areShortcutsPaused());
  EXPECT_TRUE(subscription->pauseRequest());
  subscription->cancel();
  // The cancel came from the main actor, so it takes effect at once and the loop need not run
  // first.
  EXPECT_FALSE(Keyboard::Shortcut::areShortcutsPaused());
  // A cancelled subscription lets go of its handler, and with it whatever the handler captured,
  // even while the subscription object itself lives on.
  EXPECT_FALSE(subscription->eventHandler());
  EXPECT_EQ(journal_->lines, (std::vector<std::string>{"pause ⌘#40", "resume ⌘#40"}));
}

TEST_F(KeyboardRawSubscriptionTest, AFailingPauseMakesNoSubscriptionAndEndsTheStream) {
  auto shortcut = registry().subscribe(Keyboard::Shortcut::keyCode(Keyboard::Modifiers::command(), 40), Scope::global);
  // Names the shortcut whose pause is to fail, written as the journal writes it.
  journal_->failPause = {"⌘#40"};
  EXPECT_THROW(Keyboard::subscribeToRawEvents(Scope::global, Operation::pause, recorder()), Error);
  // The pause is requested before any monitor is kept, so a failure leaves nothing to tear down.
  auto facts = rawEventMonitorFactsForTesting();
  EXPECT_FALSE(facts.localMonitor);
  EXPECT_FALSE(facts.globalMonitor);
  // Making the stream does not throw. The same failure waits inside it and comes out of the first
  // `next`.
  auto stream = Keyboard::rawEvents(Scope::local, Operation::suppress);
  auto read = MainActor::startTask([stream]() -> Async<std::string> {
    try {
      co_await stream.next();
      co_return "no error";
    } catch (const Error& error) {
      co_return std::string(error.caseName());
    }
  });
  EXPECT_EQ(runUntilDone(read), "carbonDeregistrationFailed");
  // Neither failed attempt may leave a pause behind, or the shortcuts would stay off with nothing
  // left to resume them.
  EXPECT_FALSE(Keyboard::Shortcut::areShortcutsPaused());
}

TEST_F(KeyboardRawSubscriptionTest, ACancelFromAnotherThreadTearsDownOnTheMainActor) {
  auto subscription = Keyboard::subscribeToRawEvents(Scope::global, Operation::pause, recorder());
  // The thread is joined, so the cancel has already returned when the next line finds the monitor
  // in place: off the main actor it only schedules the teardown.
  std::thread([subscription] { subscription->cancel(); }).join();
  EXPECT_TRUE(rawEventMonitorFactsForTesting().globalMonitor) << "not yet";
  runUntilIdle();
  auto facts = rawEventMonitorFactsForTesting();
  EXPECT_FALSE(facts.globalMonitor);
  EXPECT_FALSE(facts.localMonitor);
  EXPECT_FALSE(Keyboard::Shortcut::areShortcutsPaused());
  // Released elsewhere without a cancel: the same.
  auto released = Keyboard::subscribeToRawEvents(Scope::local, Operation::regular, recorder());
  // The pointer is moved into the thread so that the last reference is dropped there. A copy, as
  // in the cancel above, would leave the final release to this thread.
  std::thread([released = std::move(released)]() mutable { released.reset(); }).join();
  runUntilIdle();
  EXPECT_FALSE(rawEventMonitorFactsForTesting().localMonitor);
}

}  // namespace
