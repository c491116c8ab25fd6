// A shortcut subscription's handlers and its error, the observation
// operations over the registry, and matching key events to shortcuts.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ApplicationServices/CGEvent.hpp"
#include "Shortcut/ShortcutRegistryTestSupport.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"
#include "TolvaneMacOSUtils/Shortcut/Shortcut+Registry.hpp"
#include "TolvaneMacOSUtils/Shortcut/Shortcut+Subscription.hpp"

using namespace tolvane;
using tolvane::testing::RegistryFixture;
using Shortcut = Keyboard::Shortcut;
using Subscription = Keyboard::Shortcut::Subscription;
using Error = Keyboard::Shortcut::Subscription::Error;
using Modifiers = Keyboard::Modifiers;
using Trigger = Keyboard::Modifiers::Trigger;
namespace AS = ApplicationServices;

namespace {

const Shortcut kSubscriptionCommandK = Shortcut::keyCode(Modifiers::command(), 40);

class ShortcutSubscriptionTest : public RegistryFixture {
 protected:
  // A subscription as a subscriber hands it out, whose cancellation
  // handler records where and how it ran.
  std::shared_ptr<Subscription> made(Keyboard::Scope scope = Keyboard::Scope::global) {
    auto subscription = Subscription::make(kSubscriptionCommandK, scope);
    subscription->setCancellationHandler([ends = ends_](bool isFinal) {
      ends->push_back(std::string(MainActor::isMainThread() ? "main" : "elsewhere") + (isFinal ? " final" : " moved"));
    });
    return subscription;
  }

  std::shared_ptr<std::vector<std::string>> ends_ = std::make_shared<std::vector<std::string>>();
};

TEST_F(ShortcutSubscriptionTest, CancellingTwiceRunsTheHandlerOnce) {
  auto subscription = Subscription::make(kSubscriptionCommandK, Keyboard::Scope::local);
  EXPECT_TRUE(subscription->isCancelled()) << "no handler yet";
  subscription = made();
  EXPECT_FALSE(subscription->isCancelled());
  subscription->cancel();
  subscription->cancel();
  EXPECT_TRUE(subscription->isCancelled());
  EXPECT_EQ(*ends_, std::vector<std::string>{"main final"});
}

TEST_F(ShortcutSubscriptionTest, ACancelOffTheMainThreadRunsTheHandlerOnTheMainActorWhileTheSubscriptionLives) {
  auto subscription = made();
  std::weak_ptr<Subscription> weak = subscription;
  auto alive = std::make_shared<bool>(false);
  subscription->setCancellationHandler([weak, alive, ends = ends_](bool isFinal) {
    *alive = weak.lock() != nullptr;
    ends->push_back(std::string(MainActor::isMainThread() ? "main" : "elsewhere") + (isFinal ? " final" : " moved"));
  });
  std::thread([subscription = std::move(subscription)]() mutable {
    subscription->cancel();
    subscription.reset();
  }).join();
  EXPECT_TRUE(ends_->empty());
  EXPECT_FALSE(weak.expired()) << "the hop keeps it";
  runUntilIdle();
  EXPECT_EQ(*ends_, std::vector<std::string>{"main final"});
  EXPECT_TRUE(*alive);
  EXPECT_TRUE(weak.expired());
}

TEST_F(ShortcutSubscriptionTest, ReleasingAnActiveSubscriptionElsewhereStillEndsItOnTheMainActor) {
  auto subscription = made();
  std::thread([subscription = std::move(subscription)]() mutable { subscription.reset(); }).join();
  runUntilIdle();
  EXPECT_EQ(*ends_, std::vector<std::string>{"main final"});
}

TEST_F(ShortcutSubscriptionTest, DeliveringReachesTheCallbackUntilCancelled) {
  auto subscription = made();
  EXPECT_FALSE(subscription->deliver(Keyboard::RawEvent())) << "no event handler yet";
  std::vector<Keyboard::ShortcutEvent> seen;
  subscription->setEventHandler(Subscription::EventHandler(std::in_place_type<Subscription::Callback>,
                                                           [&seen](const Keyboard::ShortcutEvent& event) {
                                                             seen.push_back(event);
                                                             return seen.size() == 1;
                                                           }));
  Keyboard::RawEvent raw(Keyboard::RawEvent::State({40}, Modifiers::command()), Keyboard::Scope::global);
  EXPECT_TRUE(subscription->deliver(raw));
  EXPECT_FALSE(subscription->deliver(raw)) << "the callback's answer";
  subscription->cancel();
  EXPECT_FALSE(subscription->deliver(raw));
  ASSERT_EQ(seen.size(), 2U);
  EXPECT_EQ(seen[0], (Keyboard::ShortcutEvent{kSubscriptionCommandK, raw}));
}

TEST_F(ShortcutSubscriptionTest, TheStreamFormAnswersTrueUnreadAndNothingAfterCancel) {
  auto subscription = made();
  auto [stream, continuation] = AsyncStream<Keyboard::ShortcutEvent>::makeStream();
  subscription->setEventHandler(
      Subscription::EventHandler(std::in_place_type<Subscription::Continuation>, continuation));
  Keyboard::RawEvent raw(Keyboard::RawEvent::State({40}, Modifiers::command()), Keyboard::Scope::local);
  EXPECT_TRUE(subscription->deliver(raw));
  subscription->cancel();
  EXPECT_FALSE(subscription->deliver(raw));
  continuation.finish();
  auto read = MainActor::startTask([stream = stream]() -> Async<int> {
    int count = 0;
    while (co_await stream.next()) ++count;
    co_return count;
  });
  EXPECT_EQ(runUntilDone(read), 1);
}

TEST_F(ShortcutSubscriptionTest, SubscriptionsAreEqualByShortcutAndScope) {
  auto a = Subscription::make(kSubscriptionCommandK, Keyboard::Scope::local);
  auto b = Subscription::make(kSubscriptionCommandK, Keyboard::Scope::local);
  auto c = Subscription::make(kSubscriptionCommandK, Keyboard::Scope::global);
  auto d = Subscription::make(Shortcut::keyCode(Modifiers::option(), 40), Keyboard::Scope::local);
  EXPECT_TRUE(*a == *b);
  EXPECT_FALSE(*a == *c);
  EXPECT_FALSE(*a == *d);
  EXPECT_NE(a->id(), b->id());
}

TEST_F(ShortcutSubscriptionTest, ErrorsAreToldByTheirCaseAndValues) {
  auto nested = Error::carbonCancellationFailed(
      kSubscriptionCommandK, {Error::carbonDeregistrationFailed(-9876), Error::carbonEventHandlerRemovalFailed(-50)});
  EXPECT_EQ(nested,
            Error::carbonCancellationFailed(kSubscriptionCommandK, {Error::carbonDeregistrationFailed(-9876),
                                                                    Error::carbonEventHandlerRemovalFailed(-50)}));
  EXPECT_FALSE(nested ==
               Error::carbonCancellationFailed(kSubscriptionCommandK, {Error::carbonDeregistrationFailed(-9876)}));
  EXPECT_EQ(nested.caseName(), "carbonCancellationFailed");
  EXPECT_EQ(nested.errorCode(), 4);
  ASSERT_TRUE(nested.get<Error::CarbonCancellationFailed>());
  EXPECT_EQ(nested.get<Error::CarbonCancellationFailed>()->underlying.size(), 2U);
  EXPECT_EQ(nested.debugDescription(),
            "carbonCancellationFailed(⌘ #40, underlying: [carbonDeregistrationFailed(-9876), "
            "carbonEventHandlerRemovalFailed(-50)])");
  EXPECT_FALSE(Error::carbonRegistrationFailed(40, std::nullopt) ==
               Error::carbonRegistrationFailed(40, Modifiers::command()));
  EXPECT_FALSE(Error::localMonitorFailed(kSubscriptionCommandK) == Error::globalMonitorFailed(kSubscriptionCommandK));
  EXPECT_EQ(Error::unsupportedShortcut(kSubscriptionCommandK).errorCode(), 8);
  EXPECT_THROW(Error::keyCodeNotFound("q").raise(), Error);
}

// --- Observation operations ---

TEST_F(ShortcutSubscriptionTest, SubscribingSeveralShortcutsGivesOneHandleThatCancelsThemAllLocalFirst) {
  auto optionK = Shortcut::keyCode(Modifiers::option(), 40);
  auto one =
      Keyboard::subscribeToShortcuts({kSubscriptionCommandK}, {}, [](const Keyboard::ShortcutEvent&) { return true; });
  EXPECT_TRUE(std::dynamic_pointer_cast<Subscription>(one));
  one.reset();
  journal_->lines.clear();
  int fired = 0;
  auto both =
      Keyboard::subscribeToShortcuts({optionK}, {kSubscriptionCommandK}, [&fired](const Keyboard::ShortcutEvent&) {
        ++fired;
        return true;
      });
  EXPECT_FALSE(std::dynamic_pointer_cast<Subscription>(both));
  EXPECT_EQ(recorder(kSubscriptionCommandK)->fire(Keyboard::RawEvent()), std::vector<bool>{true});
  EXPECT_EQ(recorder(optionK)->fire(Keyboard::RawEvent()), std::vector<bool>{true});
  EXPECT_EQ(fired, 2);
  both->cancel();
  EXPECT_EQ(journal_->linesStartingWith("ended"), (std::vector<std::string>{"ended ⌥#40", "ended ⌘#40"}));
  EXPECT_EQ(registry().subscriberCount(), 0U);
}

TEST_F(ShortcutSubscriptionTest, AFailureInTheListCancelsTheSubscriptionsMadeBeforeIt) {
  auto optionK = Shortcut::keyCode(Modifiers::option(), 40);
  journal_->failMake = {"⌥#40"};
  EXPECT_THROW(Keyboard::subscribeToShortcuts({kSubscriptionCommandK}, {optionK},
                                              [](const Keyboard::ShortcutEvent&) { return true; }),
               Error);
  EXPECT_THROW(Keyboard::shortcutsEvents({kSubscriptionCommandK, optionK}, {}), Error);
  EXPECT_EQ(journal_->linesStartingWith("ended"), (std::vector<std::string>{"ended ⌘#40", "ended ⌘#40"}));
  EXPECT_EQ(registry().subscriberCount(), 0U);
}

TEST_F(ShortcutSubscriptionTest, AStreamOwnsItsSubscriptionsUntilItEnds) {
  auto optionK = Shortcut::keyCode(Modifiers::option(), 40);
  std::optional<AsyncStream<Keyboard::ShortcutEvent>> stream =
      Keyboard::shortcutsEvents({kSubscriptionCommandK}, {optionK});
  Keyboard::RawEvent raw(Keyboard::RawEvent::State({40}, Modifiers::option()), Keyboard::Scope::global);
  EXPECT_EQ(recorder(optionK)->fire(raw), std::vector<bool>{true});
  auto read = MainActor::startTask(
      [stream = *stream]() -> Async<std::optional<Keyboard::ShortcutEvent>> { co_return co_await stream.next(); });
  auto first = runUntilDone(read);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->shortcut, optionK);
  EXPECT_EQ(registry().subscriberCount(), 2U);
  stream.reset();
  runUntilIdle();
  EXPECT_EQ(journal_->linesStartingWith("ended"), (std::vector<std::string>{"ended ⌘#40", "ended ⌥#40"}));
  EXPECT_EQ(registry().subscriberCount(), 0U);
  // One shortcut's stream the same way.
  std::optional<AsyncStream<Keyboard::ShortcutEvent>> single = kSubscriptionCommandK.events(Keyboard::Scope::local);
  EXPECT_EQ(registry().subscriberCount(), 1U);
  single.reset();
  runUntilIdle();
  EXPECT_EQ(registry().subscriberCount(), 0U);
}

using ShortcutSubscriptionDeathTest = ShortcutSubscriptionTest;

TEST_F(ShortcutSubscriptionDeathTest, NoShortcutAtAllIsAProgrammingError) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(Keyboard::subscribeToShortcuts({}, {}, [](const Keyboard::ShortcutEvent&) { return true; }),
               "at least one shortcut");
  EXPECT_DEATH(Keyboard::shortcutsEvents({}, {}), "at least one shortcut");
}

// --- Matching ---

AS::CGEvent keyEvent(std::uint16_t keyCode, std::uint64_t flags, AS::CGEventType type = AS::kCGEventKeyDown) {
  AS::CGEvent event;
  event.setType(type);
  event.setIntegerValueField(AS::kCGKeyboardEventKeycode, keyCode);
  event.setFlags(AS::CGEventFlags{flags});
  return event;
}

constexpr std::uint64_t kCommandLeft = 0x100008;
constexpr std::uint64_t kCommandBoth = 0x100018;
constexpr std::uint64_t kCapsLock = 0x10000;
constexpr std::uint64_t kOptionLeft = 0x80020;

TEST_F(ShortcutSubscriptionTest, KeyCodeAndTapShortcutsMatchByTheirModifiers) {
  auto pair = Keyboard::current();
  struct Case {
    const char* name;
    Shortcut shortcut;
    AS::CGEvent event;
    bool matches;
  };
  const Case cases[] = {
      {"bare K", Shortcut::keyCode(40), keyEvent(40, 0), true},
      {"caps lock, bare K", Shortcut::keyCode(40), keyEvent(40, kCapsLock), false},
      {"caps lock, ⌘K", kSubscriptionCommandK, keyEvent(40, kCommandLeft | kCapsLock), false},
      {"fn, bare K", Shortcut::keyCode(40), keyEvent(40, 0x800000), false},
      {"⌘K", kSubscriptionCommandK, keyEvent(40, kCommandLeft), true},
      {"⌘K, another key", kSubscriptionCommandK, keyEvent(41, kCommandLeft), false},
      {"⌘K with both commands", kSubscriptionCommandK, keyEvent(40, kCommandBoth), true},
      {"⌘⏴K", Shortcut::keyCode(Modifiers::command(Trigger::left), 40), keyEvent(40, kCommandLeft), true},
      {"⌘⏴K with both commands", Shortcut::keyCode(Modifiers::command(Trigger::left), 40),
       keyEvent(40, kCommandBoth), false},
      {"⌘⏵K with the left command", Shortcut::keyCode(Modifiers::command(Trigger::right), 40),
       keyEvent(40, kCommandLeft), false},
      {"tap ⌥, left option alone", Shortcut::singleTap(Modifiers::option()),
       keyEvent(58, kOptionLeft, AS::kCGEventFlagsChanged), true},
      {"tap ⌥, option with command", Shortcut::singleTap(Modifiers::option()),
       keyEvent(58, kOptionLeft | kCommandLeft, AS::kCGEventFlagsChanged), false},
      {"tap ⌘⌥, option while command", Shortcut::singleTap(Modifiers{Modifiers::command(), Modifiers::option()}),
       keyEvent(58, kOptionLeft | kCommandLeft, AS::kCGEventFlagsChanged), true},
      {"tap ⌘⌥, a letter", Shortcut::singleTap(Modifiers{Modifiers::command(), Modifiers::option()}),
       keyEvent(40, kOptionLeft | kCommandLeft), false},
      {"tap ⌥⏵, left option", Shortcut::singleTap(Modifiers::option(Trigger::right)),
       keyEvent(58, kOptionLeft, AS::kCGEventFlagsChanged), false},
      {"double tap ⌘", Shortcut::doubleTap(Modifiers::command()), keyEvent(55, kCommandLeft, AS::kCGEventFlagsChanged),
       false},
      {"multistep", Shortcut::parse("⌘K ⌘L"), keyEvent(40, kCommandLeft), false},
  };
  for (const auto& entry : cases) {
    EXPECT_EQ(entry.shortcut.matches(entry.event, pair), entry.matches) << entry.name;
    EXPECT_EQ(entry.shortcut.matches(entry.event), entry.matches) << entry.name;
  }
}

TEST_F(ShortcutSubscriptionTest, AnEquivalentTheSelectedLayoutCannotTypeIsLookedUpInTheASCIILayout) {
  EXPECT_TRUE(keyboard().setInputSource("com.apple.keylayout.Russian"));
  runUntilIdle();
  auto pair = Keyboard::current();
  ASSERT_EQ(pair.selected->uniqueId(), "com.apple.keylayout.Russian");
  ASSERT_EQ(pair.ascii->uniqueId(), "com.apple.keylayout.US");
  constexpr std::uint16_t kQ = 12;
  constexpr std::uint16_t kW = 13;
  constexpr std::uint16_t kA = 0;
  struct Case {
    const char* name;
    Shortcut shortcut;
    std::uint16_t key;
    bool matches;
  };
  const Case cases[] = {
      {"q, no fallback", Shortcut::keyEquivalent(Modifiers::command(), "q"), kQ, true},
      {"q falls back to w", Shortcut::keyEquivalent(Modifiers::command(), "q", "w"), kW, true},
      {"q falls back to w, not q", Shortcut::keyEquivalent(Modifiers::command(), "q", "w"), kQ, false},
      {"untypable fallback, then q", Shortcut::keyEquivalent(Modifiers::command(), "q", "\u20ac"), kQ, true},
      // The selected layout types it: its key wins, the fallback is not asked.
      {"ф on its own key", Shortcut::keyEquivalent(Modifiers::command(), "\u0444", "s"), kA, true},
      {"ф, not the fallback's", Shortcut::keyEquivalent(Modifiers::command(), "\u0444", "s"), 1, false},
  };
  for (const auto& entry : cases) {
    EXPECT_EQ(entry.shortcut.matches(keyEvent(entry.key, kCommandLeft), pair), entry.matches) << entry.name;
  }
  EXPECT_FALSE(Shortcut::keyEquivalent(Modifiers::command(), "q").matches(keyEvent(kQ, 0), pair));
}

TEST_F(ShortcutSubscriptionTest, MatchingRunsOnAnyThreadOverItsArguments) {
  auto pair = Keyboard::current();
  bool matched = false;
  std::thread([&] { matched = kSubscriptionCommandK.matches(keyEvent(40, kCommandLeft), pair); }).join();
  EXPECT_TRUE(matched);
}

}  // namespace
