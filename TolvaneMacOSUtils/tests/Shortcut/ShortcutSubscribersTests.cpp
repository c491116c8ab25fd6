// The shortcut subscribers on the simulated desktop: taps and double taps
// over raw key events, Carbon hot keys, side filtering with the replay of a
// press of the other side, and key equivalents across layout changes.
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "AppKit/NSApplication.hpp"
#include "ApplicationServices/AccessibilityService.hpp"
#include "ApplicationServices/CGEvent.hpp"
#include "Carbon/CarbonEvents.hpp"
#include "SimulatedDesktop/SimulatedAccessibility.hpp"
#include "SimulatedDesktop/SimulatedCarbon.hpp"
#include "SimulatedDesktop/SimulatedEventSystem.hpp"
#include "SimulatedDesktop/SkyLightConnection.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldHotKeys.hpp"
#include "SimulatedDesktop/WorldKeyboard.hpp"
#include "SimulatedDesktop/WorldRequests.hpp"
#include "SimulatedDesktop/WorldSeed.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"
#include "TolvaneLog/SystemLog.hpp"
#include "TolvaneLogTesting/RecordingSystemLog.hpp"
#include "TolvaneMacOSUtils/Keyboard/Keyboard+RawSubscription.hpp"
#include "TolvaneMacOSUtils/Keyboard/SecureInputStateNotifications.hpp"
#include "TolvaneMacOSUtils/Shortcut/Shortcut+Registry.hpp"
#include "TolvaneMacOSUtils/Shortcut/Shortcut+Subscribers.hpp"
#include "TolvaneMacOSUtils/Shortcut/Shortcut+Subscription.hpp"

using namespace tolvane;
using SimulatedDesktop::World;
using Shortcut = Keyboard::Shortcut;
using Modifiers = Keyboard::Modifiers;
using Trigger = Modifiers::Trigger;
using Scope = Keyboard::Scope;
using Error = Shortcut::Subscription::Error;
using std::chrono::milliseconds;
namespace AS = ApplicationServices;

namespace {

constexpr AS::CGKeyCode kLeftCommand = 55;
constexpr AS::CGKeyCode kRightCommand = 54;
constexpr AS::CGKeyCode kLeftShift = 56;
constexpr AS::CGKeyCode kK = 40;

struct Seen {
  std::string tag;
  Keyboard::ShortcutEvent event;
};

struct Replay {
  Shortcut shortcut;
  pid_t pid;
  bool paused;
};

class ShortcutSubscribersTest : public SimulatedDesktop::testing::DesktopFixture {
 protected:
  ShortcutSubscribersTest() {
    Log::setSystemLogs(Log::SystemSettings(false, false));
    seed(SimulatedDesktop::defaultWorldSeedText());
    SimulatedDesktop::installCarbon(sharedLink(), ::getpid());
    AS::installEventService(std::make_shared<SimulatedDesktop::SimulatedEventSystem>(sharedLink(), selfPid()));
    AS::installAccessibilityService(
        std::make_shared<SimulatedDesktop::SimulatedAccessibility>(sharedLink(), selfPid()));
    installApplication();
    skyLight_ = SimulatedDesktop::connectSkyLight(SKYLIGHT_FRAMEWORK, sharedLink());
    SkyLight::setFallbackFrameworkPath(SKYLIGHT_FRAMEWORK);
    Shortcut::DoubleTapSubscriber::setClock(time().continuous());
    Shortcut::Registry::resetForTesting();
    runUntilIdle();
  }
  ~ShortcutSubscribersTest() override {
    Shortcut::Registry::resetForTesting();
    resetRawEventsForTesting();
    setShortcutReplayForTesting(nullptr);
    Shortcut::DoubleTapSubscriber::setClock(nullptr);
    SkyLight::setFallbackFrameworkPath(std::nullopt);
    skyLight_.disconnect();
    AS::installAccessibilityService(nullptr);
    AS::installEventService(nullptr);
  }

  static Shortcut::Registry& registry() { return Shortcut::Registry::shared(); }

  void hold(AS::CGKeyCode key) {
    keyboard().hold(key);
    runUntilIdle();
  }
  void release(AS::CGKeyCode key) {
    keyboard().release(key);
    runUntilIdle();
  }
  void press(AS::CGKeyCode key, const std::vector<AS::CGKeyCode>& modifiers = {}) {
    keyboard().press(key, modifiers);
    runUntilIdle();
  }
  void tap(AS::CGKeyCode key) {
    hold(key);
    release(key);
  }
  // Puts another application in front: ours is then inactive, without a
  // key window.
  pid_t sendToBackground() {
    pid_t other = launch(SimulatedDesktop::ApplicationDescription{.bundleIdentifier = std::string("com.example.other"),
                                                                  .localizedName = "Other"});
    query("activate", [other](World& world) { world.activate(other); });
    runUntilIdle();
    return other;
  }

  Keyboard::ShortcutHandler record(std::string tag, bool answer = true) {
    return [seen = seen_, tag = std::move(tag), answer](const Keyboard::ShortcutEvent& event) {
      seen->push_back({tag, event});
      return answer;
    };
  }
  std::vector<std::string> tags() const {
    std::vector<std::string> result;
    for (const auto& seen : *seen_) result.push_back(seen.tag);
    return result;
  }
  std::vector<SimulatedDesktop::HotKeyRegistration> hotKeys() {
    return query("hotKeys", [](World& world) { return world.hotKeys().registrations(selfPid()); });
  }
  void recordReplays() {
    setShortcutReplayForTesting([replays = replays_](const Shortcut& shortcut, pid_t pid) {
      replays->push_back({shortcut, pid, Shortcut::areShortcutsPaused()});
    });
  }
  bool logged(const std::string& text) const {
    for (const auto& line : logging_.systemLog().texts()) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }

  std::shared_ptr<std::vector<Seen>> seen_ = std::make_shared<std::vector<Seen>>();
  std::shared_ptr<std::vector<Replay>> replays_ = std::make_shared<std::vector<Replay>>();
  tolvane::testing::LoggingScope logging_;
  SimulatedDesktop::SkyLightConnection skyLight_;
};

const Shortcut kSubscribersCommandK = Shortcut::keyCode(Modifiers::command(), kK);

// --- Single taps ---------------------------------------------------------------

TEST_F(ShortcutSubscribersTest, ACommandTapFiresOnceOnTheReleaseWithoutModifiers) {
  auto subscription = Shortcut::singleTap(Modifiers::command()).subscribe(Scope::local, record("tap"));
  hold(kLeftCommand);
  EXPECT_TRUE(seen_->empty());
  release(kLeftCommand);
  ASSERT_EQ(tags(), std::vector<std::string>{"tap"});
  EXPECT_TRUE(seen_->front().event.raw.modifiers().isEmpty());
}

TEST_F(ShortcutSubscribersTest, AKeyPressedWhileTheModifierIsHeldCancelsTheTap) {
  auto subscription = Shortcut::singleTap(Modifiers::command()).subscribe(Scope::local, record("tap"));
  hold(kLeftCommand);
  tap(kK);
  release(kLeftCommand);
  EXPECT_TRUE(seen_->empty());
  // The next clean tap fires again.
  tap(kLeftCommand);
  EXPECT_EQ(tags(), std::vector<std::string>{"tap"});
}

TEST_F(ShortcutSubscribersTest, ASideSpecificTapTakesItsSideFromTheGenericOne) {
  auto generic = Shortcut::singleTap(Modifiers::command()).subscribe(Scope::local, record("generic"));
  auto left = Shortcut::singleTap(Modifiers::command(Trigger::left)).subscribe(Scope::local, record("left"));
  tap(kLeftCommand);
  EXPECT_EQ(tags(), std::vector<std::string>{"left"});
  tap(kRightCommand);
  EXPECT_EQ(tags(), (std::vector<std::string>{"left", "generic"}));
}

TEST_F(ShortcutSubscribersTest, PausedTapsNeverFireAndResumeWithTheNextTap) {
  auto single = Shortcut::singleTap(Modifiers::command()).subscribe(Scope::local, record("single"));
  auto pause = registry().requestPause();
  tap(kLeftCommand);
  pause->cancel();
  runUntilIdle();
  EXPECT_TRUE(seen_->empty());
  tap(kLeftCommand);
  EXPECT_EQ(tags(), std::vector<std::string>{"single"});
}

// --- Double taps ---------------------------------------------------------------

TEST_F(ShortcutSubscribersTest, DoubleTapsFireOnlyWithinTheWindowOfTheFirstPress) {
  struct Row {
    const char* name;
    int releaseMs;
    int secondPressMs;
    bool fires;
  };
  const std::vector<Row> rows{
      {"0/80/250", 80, 250, true}, {"0/100/350", 100, 350, false}, {"0/100/300", 100, 300, true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    seen_->clear();
    auto subscription = Shortcut::doubleTap(Modifiers::command()).subscribe(Scope::local, record("double"));
    hold(kLeftCommand);
    runFor(milliseconds(row.releaseMs));
    release(kLeftCommand);
    runFor(milliseconds(row.secondPressMs - row.releaseMs));
    hold(kLeftCommand);
    EXPECT_EQ(seen_->size(), row.fires ? 1U : 0U);
    release(kLeftCommand);
    EXPECT_EQ(seen_->size(), row.fires ? 1U : 0U);
    subscription->cancel();
    runFor(milliseconds(1000));
  }
}

TEST_F(ShortcutSubscribersTest, AKeyBetweenOrShiftHeldPreventsADoubleTap) {
  auto subscription = Shortcut::doubleTap(Modifiers::command()).subscribe(Scope::local, record("double"));
  hold(kLeftCommand);
  tap(kK);
  release(kLeftCommand);
  hold(kLeftCommand);
  release(kLeftCommand);
  runFor(milliseconds(1000));

  hold(kLeftShift);
  tap(kLeftCommand);
  hold(kLeftCommand);
  release(kLeftCommand);
  release(kLeftShift);
  EXPECT_TRUE(seen_->empty());
}

TEST_F(ShortcutSubscribersTest, AKeyStrokeBetweenTwoCommandTapsPreventsADoubleTap) {
  auto subscription = Shortcut::doubleTap(Modifiers::command()).subscribe(Scope::local, record("double"));
  tap(kLeftCommand);
  press(kK);
  tap(kLeftCommand);
  EXPECT_TRUE(seen_->empty());
}

TEST_F(ShortcutSubscribersTest, AHotKeyUsingTheModifierPreventsTheTaps) {
  auto hotKey = kSubscribersCommandK.subscribe(Scope::global, record("hotKey"));
  auto single = Shortcut::singleTap(Modifiers::command()).subscribe(Scope::local, record("single"));
  auto twice = Shortcut::doubleTap(Modifiers::command()).subscribe(Scope::local, record("double"));
  // ⌘K is taken by the hot key, so the monitors never see K: only the mark
  // tells the taps that command was used.
  hold(kLeftCommand);
  press(kK);
  release(kLeftCommand);
  hold(kLeftCommand);
  EXPECT_EQ(tags(), std::vector<std::string>{"hotKey"});
  release(kLeftCommand);
  // The command release after the second press was a fresh single tap.
  EXPECT_EQ(tags(), (std::vector<std::string>{"hotKey", "single"}));
}

TEST_F(ShortcutSubscribersTest, AGenericDoubleTapGivesWayToTheSideSpecificOne) {
  auto generic = Shortcut::doubleTap(Modifiers::command()).subscribe(Scope::local, record("generic"));
  auto left = Shortcut::doubleTap(Modifiers::command(Trigger::left)).subscribe(Scope::local, record("left"));
  tap(kLeftCommand);
  tap(kLeftCommand);
  EXPECT_EQ(tags(), std::vector<std::string>{"left"});
  runFor(milliseconds(1000));
  tap(kRightCommand);
  tap(kRightCommand);
  EXPECT_EQ(tags(), (std::vector<std::string>{"left", "generic"}));
}

// --- Carbon hot keys -----------------------------------------------------------

TEST_F(ShortcutSubscribersTest, AGlobalCommandKIsOneHotKeySharedNewestFirstAndGoneAfterBothCancels) {
  const auto handlersBefore = Carbon::installedEventHandlerCountForTesting();
  auto first = kSubscribersCommandK.subscribe(Scope::global, record("first"));
  auto second = kSubscribersCommandK.subscribe(Scope::global, record("second"));
  ASSERT_EQ(hotKeys().size(), 1U);
  EXPECT_EQ(hotKeys()[0].modifiers, Carbon::cmdKey);
  EXPECT_EQ(hotKeys()[0].hotKeyID.signature, Carbon::fourCharCode("THKI"));
  EXPECT_EQ(Carbon::installedEventHandlerCountForTesting(), handlersBefore + 1);

  press(kK, {kLeftCommand});
  EXPECT_EQ(tags(), (std::vector<std::string>{"second", "first"}));
  EXPECT_EQ(seen_->front().event.raw.keyCodes(), std::set<std::uint16_t>{kK});

  first->cancel();
  EXPECT_EQ(hotKeys().size(), 1U);
  press(kK, {kLeftCommand});
  EXPECT_EQ(tags(), (std::vector<std::string>{"second", "first", "second"}));

  second->cancel();
  EXPECT_TRUE(hotKeys().empty());
  EXPECT_EQ(Carbon::installedEventHandlerCountForTesting(), handlersBefore);
  EXPECT_EQ(registry().subscriber(kSubscribersCommandK), nullptr);
}

TEST_F(ShortcutSubscribersTest, PauseUnregistersTheHotKeyAndResumeRegistersItWithANewNumber) {
  auto subscription = kSubscribersCommandK.subscribe(Scope::global, record("hotKey"));
  const auto number = hotKeys().at(0).hotKeyID.id;
  auto pause = registry().requestPause();
  EXPECT_TRUE(hotKeys().empty());
  press(kK, {kLeftCommand});
  EXPECT_TRUE(seen_->empty());
  pause->cancel();
  runUntilIdle();
  ASSERT_EQ(hotKeys().size(), 1U);
  EXPECT_EQ(hotKeys()[0].hotKeyID.id, number + 1U);
  press(kK, {kLeftCommand});
  EXPECT_EQ(tags(), std::vector<std::string>{"hotKey"});
}

TEST_F(ShortcutSubscribersTest, RefusedHotKeysFailTheSubscriptionAndLeaveNothingRegistered) {
  struct Row {
    const char* name;
    SimulatedDesktop::HotKeyOperation operation;
    bool registrationFails;
  };
  for (const auto& row : {Row{"registration", SimulatedDesktop::HotKeyOperation::registration, true},
                          Row{"handler installation", SimulatedDesktop::HotKeyOperation::handlerInstallation, false}}) {
    SCOPED_TRACE(row.name);
    keyboard().failNextHotKeyCall(selfPid(), row.operation, Carbon::eventHotKeyExistsErr);
    try {
      auto subscription = kSubscribersCommandK.subscribe(Scope::global, record("hotKey"));
      ADD_FAILURE() << "subscribed";
    } catch (const Error& error) {
      if (row.registrationFails) {
        ASSERT_NE(error.get<Error::CarbonRegistrationFailed>(), nullptr) << error.debugDescription();
        EXPECT_EQ(*error.get<Error::CarbonRegistrationFailed>(),
                  (Error::CarbonRegistrationFailed{kK, Modifiers::command()}));
      } else {
        ASSERT_NE(error.get<Error::CarbonEventHandlerInstallationFailed>(), nullptr) << error.debugDescription();
      }
    }
    EXPECT_TRUE(hotKeys().empty());
    EXPECT_EQ(registry().subscriberCount(), 0U);
  }
  // A later subscription registers normally.
  auto subscription = kSubscribersCommandK.subscribe(Scope::global, record("hotKey"));
  EXPECT_EQ(hotKeys().size(), 1U);
}

TEST_F(ShortcutSubscribersTest, AFailedReRegistrationOnResumeLeavesTheHotKeyPausedUntilTheNextResume) {
  auto subscription = kSubscribersCommandK.subscribe(Scope::global, record("hotKey"));
  auto subscriber = std::dynamic_pointer_cast<Shortcut::KeyCodeSubscriber>(registry().subscriber(kSubscribersCommandK));
  ASSERT_NE(subscriber, nullptr);
  auto pause = registry().requestPause();
  keyboard().failNextHotKeyCall(selfPid(), SimulatedDesktop::HotKeyOperation::registration,
                                Carbon::eventHotKeyExistsErr);
  pause->cancel();
  runUntilIdle();
  EXPECT_TRUE(logged("Failed to unpause keyboard shortcut subscribers"));
  EXPECT_TRUE(std::holds_alternative<Shortcut::KeyCodeSubscriber::Paused>(subscriber->monitor()));
  EXPECT_TRUE(hotKeys().empty());

  registry().requestPause()->cancel();
  runUntilIdle();
  EXPECT_TRUE(std::holds_alternative<Shortcut::KeyCodeSubscriber::Observing>(subscriber->monitor()));
  press(kK, {kLeftCommand});
  EXPECT_EQ(tags(), std::vector<std::string>{"hotKey"});
}

TEST_F(ShortcutSubscribersTest, AFailedUnregistrationFailsThePauseWithTheCollectedStatus) {
  auto subscription = kSubscribersCommandK.subscribe(Scope::global, record("hotKey"));
  auto subscriber = std::dynamic_pointer_cast<Shortcut::KeyCodeSubscriber>(registry().subscriber(kSubscribersCommandK));
  keyboard().failNextHotKeyCall(selfPid(), SimulatedDesktop::HotKeyOperation::unregistration,
                                Carbon::eventHotKeyInvalidErr);
  try {
    registry().requestPause();
    ADD_FAILURE() << "paused";
  } catch (const Error& error) {
    EXPECT_EQ(error, Error::carbonCancellationFailed(
                         kSubscribersCommandK, {Error::carbonDeregistrationFailed(Carbon::eventHotKeyInvalidErr)}));
  }
  runUntilIdle();
  EXPECT_TRUE(std::holds_alternative<Shortcut::KeyCodeSubscriber::Observing>(subscriber->monitor()));
  EXPECT_FALSE(Shortcut::areShortcutsPaused());
}

TEST_F(ShortcutSubscribersTest, InTheBackgroundWithoutAKeyWindowOnlyGlobalSubscriptionsHearTheHotKey) {
  auto local = kSubscribersCommandK.subscribe(Scope::local, record("local"));
  auto global = kSubscribersCommandK.subscribe(Scope::global, record("global"));
  press(kK, {kLeftCommand});
  ASSERT_EQ(tags(), (std::vector<std::string>{"global", "local"}));
  EXPECT_EQ((*seen_)[0].event.raw.scope, Scope::local);
  EXPECT_EQ((*seen_)[1].event.raw.scope, Scope::local);

  seen_->clear();
  sendToBackground();
  press(kK, {kLeftCommand});
  ASSERT_EQ(tags(), std::vector<std::string>{"global"});
  EXPECT_EQ(seen_->front().event.raw.scope, Scope::global);
}

TEST_F(ShortcutSubscribersTest, ALocalCommandKIsServedByRawEventsAndMatchesItsModifiersExactly) {
  auto local = kSubscribersCommandK.subscribe(Scope::local, record("local"));
  EXPECT_TRUE(hotKeys().empty());
  hold(kLeftCommand);
  tap(kK);
  release(kLeftCommand);
  EXPECT_EQ(tags(), std::vector<std::string>{"local"});
  tap(kK);
  hold(kLeftShift);
  hold(kLeftCommand);
  tap(kK);
  release(kLeftCommand);
  release(kLeftShift);
  EXPECT_EQ(tags(), std::vector<std::string>{"local"});
}

TEST_F(ShortcutSubscribersTest, ALocalCommandKFiresFromAStrokeOfTheHandsAndOfTheStep) {
  auto local = kSubscribersCommandK.subscribe(Scope::local, record("local"));
  press(kK, {kLeftCommand});
  EXPECT_EQ(tags(), std::vector<std::string>{"local"});
  auto refused = sharedLink()->query(SimulatedDesktop::ApplyWorldStep{
      R"({"step":"pressKeys","keyCode":40,"modifiers":[55]})", "line 1", selfPid(), std::nullopt, std::nullopt});
  EXPECT_EQ(refused, std::nullopt);
  runUntilIdle();
  EXPECT_EQ(tags(), (std::vector<std::string>{"local", "local"}));
  // The strokes ended: nothing is held any more.
  EXPECT_FALSE(query("held", [](World& world) {
    return world.keyboard().keyState(AS::kCGEventSourceStateCombinedSessionState, kK) ||
           world.keyboard().keyState(AS::kCGEventSourceStateCombinedSessionState, kLeftCommand);
  }));
}

TEST_F(ShortcutSubscribersTest, AKeyCodeWithoutModifiersFiresOnlyWithNoModifierHeld) {
  auto bare = Shortcut::keyCode(kK).subscribe(Scope::local, record("bare"));
  tap(kK);
  hold(kLeftCommand);
  tap(kK);
  release(kLeftCommand);
  EXPECT_EQ(tags(), std::vector<std::string>{"bare"});
}

// --- Side filtering and replay -------------------------------------------------

TEST_F(ShortcutSubscribersTest, ThePressOfTheOtherSideIsReplayedOnceToTheTypingFocusWhilePaused) {
  recordReplays();
  pid_t other = sendToBackground();
  query("focus", [other](World& world) { world.setTypingFocus(other); });
  auto right = Shortcut::keyCode(Modifiers::command(Trigger::right), kK).subscribe(Scope::global, record("right"));
  press(kK, {kLeftCommand});
  EXPECT_TRUE(seen_->empty());
  ASSERT_EQ(replays_->size(), 1U);
  EXPECT_EQ(replays_->front().shortcut, kSubscribersCommandK);
  EXPECT_EQ(replays_->front().pid, other);
  EXPECT_TRUE(replays_->front().paused);
  EXPECT_FALSE(Shortcut::areShortcutsPaused());

  press(kK, {kRightCommand});
  EXPECT_EQ(tags(), std::vector<std::string>{"right"});
  EXPECT_EQ(replays_->size(), 1U);
}

TEST_F(ShortcutSubscribersTest, BothSidesSubscribedFireTheirOwnAndReplayNothing) {
  recordReplays();
  sendToBackground();
  auto left = Shortcut::keyCode(Modifiers::command(Trigger::left), kK).subscribe(Scope::global, record("left"));
  auto right = Shortcut::keyCode(Modifiers::command(Trigger::right), kK).subscribe(Scope::global, record("right"));
  EXPECT_EQ(hotKeys().size(), 1U);
  press(kK, {kLeftCommand});
  press(kK, {kRightCommand});
  EXPECT_EQ(tags(), (std::vector<std::string>{"left", "right"}));
  EXPECT_TRUE(replays_->empty());
}

TEST_F(ShortcutSubscribersTest, TheReplayPostsTheNormalisedKeystrokeToTheTypingFocus) {
  pid_t other = sendToBackground();
  query("focus", [other](World& world) { world.setTypingFocus(other); });
  auto right = Shortcut::keyCode(Modifiers::command(Trigger::right), kK).subscribe(Scope::global, record("right"));
  press(kK, {kLeftCommand});
  auto posted = query("posted", [](World& world) { return world.keyboard().postedEvents(); });
  ASSERT_EQ(posted.size(), 2U);
  for (std::size_t index = 0; index < posted.size(); ++index) {
    EXPECT_EQ(posted[index].entry.pid, std::optional<pid_t>(other));
    EXPECT_EQ(posted[index].event.getIntegerValueField(AS::kCGKeyboardEventKeycode), kK);
    EXPECT_EQ(posted[index].event.flags().rawValue & 0xFFFF0000U, 0x100000U);
  }
  EXPECT_EQ(posted[0].event.type(), AS::kCGEventKeyDown);
  EXPECT_EQ(posted[1].event.type(), AS::kCGEventKeyUp);
}

// --- Key equivalents and multistep ---------------------------------------------

TEST_F(ShortcutSubscribersTest, ALayoutLosingTheEquivalentSilencesItUntilALayoutTypesItAgain) {
  ASSERT_TRUE(keyboard().setInputSource("com.apple.keylayout.Russian"));
  runUntilIdle();
  const auto codes = registry().keyboard().selected->keyCodes("ж");
  ASSERT_FALSE(codes.empty());
  const auto code = static_cast<AS::CGKeyCode>(codes[0]);
  const Shortcut equivalent = Shortcut::keyEquivalent(Modifiers::command(), "ж");
  auto subscription = equivalent.subscribe(Scope::global, record("ж"));
  press(code, {kLeftCommand});
  ASSERT_EQ(tags(), std::vector<std::string>{"ж"});
  EXPECT_EQ(seen_->front().event.shortcut, equivalent);

  ASSERT_TRUE(keyboard().setInputSource("com.apple.keylayout.US"));
  runUntilIdle();
  EXPECT_TRUE(logged("Keyboard layout change left shortcut with no key codes"));
  EXPECT_TRUE(hotKeys().empty());
  press(code, {kLeftCommand});
  EXPECT_EQ(seen_->size(), 1U);

  ASSERT_TRUE(keyboard().setInputSource("com.apple.keylayout.Russian"));
  runUntilIdle();
  EXPECT_EQ(hotKeys().size(), 1U);
  press(code, {kLeftCommand});
  EXPECT_EQ(tags(), (std::vector<std::string>{"ж", "ж"}));
}

TEST_F(ShortcutSubscribersTest, ASubscriptionLeftWithoutKeyCodesStaysUncancellableUntilTheNextChange) {
  ASSERT_TRUE(keyboard().setInputSource("com.apple.keylayout.Russian"));
  runUntilIdle();
  const Shortcut equivalent = Shortcut::keyEquivalent(Modifiers::command(), "ж");
  auto subscription = equivalent.subscribe(Scope::global, record("ж"));
  ASSERT_TRUE(keyboard().setInputSource("com.apple.keylayout.US"));
  runUntilIdle();
  subscription->cancel();
  runUntilIdle();
  // Nothing released it: the subscriber stays until a layout change prunes
  // its entry.
  ASSERT_NE(registry().subscriber(equivalent), nullptr);
  EXPECT_FALSE(registry().subscriber(equivalent)->isEmpty());
  ASSERT_TRUE(keyboard().setInputSource("com.apple.keylayout.Russian"));
  runUntilIdle();
  // Its client ended it: it is not subscribed again.
  EXPECT_TRUE(registry().subscriber(equivalent)->isEmpty());
  EXPECT_TRUE(hotKeys().empty());
  press(static_cast<AS::CGKeyCode>(registry().keyboard().selected->keyCodes("ж")[0]), {kLeftCommand});
  EXPECT_TRUE(seen_->empty());
}

TEST_F(ShortcutSubscribersTest, MultistepShortcutsAreRefused) {
  const Shortcut multistep = Shortcut::multistep(
      {Shortcut::KeyCodeStep{kK, Modifiers::command()}, Shortcut::KeyCodeStep{kK, Modifiers::command()}});
  try {
    registry().subscribe(multistep, Scope::global);
    ADD_FAILURE() << "subscribed";
  } catch (const Error& error) {
    EXPECT_EQ(error, Error::unsupportedShortcut(multistep));
  }
  Shortcut::MultistepSubscriber subscriber(multistep);
  EXPECT_THROW(subscriber.makeSubscription(Scope::local), Error);
  EXPECT_EQ(registry().subscriberCount(), 0U);
}

TEST_F(ShortcutSubscribersTest, SubscribersRefuseShortcutsOfAnotherKind) {
  EXPECT_THROW(Shortcut::KeyCodeSubscriber{Shortcut::singleTap(Modifiers::command())}, Error);
  EXPECT_THROW(Shortcut::SingleTapSubscriber{kSubscribersCommandK}, Error);
  EXPECT_THROW(Shortcut::DoubleTapSubscriber{kSubscribersCommandK}, Error);
}

}  // namespace
