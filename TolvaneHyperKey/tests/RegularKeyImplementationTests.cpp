// A function key as the Hyper key: the HID side's presses, the hyper flags
// in place of left Command at the interceptor, the quick presses, secure
// input, a failing key-event stream, enabling and its failures, over a
// recording event system and key remapper and a key-event stream the test
// feeds.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ApplicationServices/AccessibilityService.hpp"
#include "ApplicationServicesTesting/FakeAccessibilityService.hpp"
#include "HyperKeyTestSupport.hpp"
#include "TolvaneHyperKey/HID+Types.hpp"
#include "TolvaneHyperKey/HyperKey+RegularKeyImplementation.hpp"
#include "TolvaneKitTesting/DrivenMainLoop.hpp"
#include "TolvaneKitTesting/ManualClock.hpp"
#include "TolvaneLog/SystemLog.hpp"
#include "TolvaneLogTesting/RecordingSystemLog.hpp"
#include "TolvaneMacOSUtils/Keyboard/CGEvent+Keyboard.hpp"

namespace {

namespace AS = ApplicationServices;
namespace RKHK = tolvane::HyperKey;
namespace RKHID = tolvane::HID;
using RKHK::testing::kindOf;
using RKEvent = RKHK::DiagnosticsEvent;
using RKKey = RKHID::Key;

// Control, Option and Command (0x40000 | 0x80000 | 0x100000), without Shift.
constexpr std::uint64_t kRKHyper = 0x1C0000;
constexpr std::uint64_t kRKCommand = 0x100000;
// What the keyboards send while F5 (remapped to left Command) is held.
constexpr std::uint64_t kRKLeftCommandHeld = kRKCommand | 0x8;
// The HID side counts in usages and the tap in virtual key codes, so the same key has two numbers:
// A is usage 0x04 for hid() and key code 0 for throughTap().
constexpr std::uint32_t kF5Usage = 0x3E;
constexpr std::uint32_t kAUsage = 0x04;
constexpr AS::CGKeyCode kAKeyCode = 0;

// Two inputs meet in the implementation under test. hid() reports the physical key going down or
// up, and throughTap() sends the events that the remapped key produces. A test has to drive both
// in the right order, since a press counts as held from the HID event and not from the flags.
class RegularKeyImplementationTest : public ::testing::Test {
 protected:
  // The recorder starts after the diagnostics reset, so it begins with an empty history, and
  // before the implementation exists, so it sees what enabling records.
  RegularKeyImplementationTest() {
    tolvane::Log::setSystemLogs(tolvane::Log::SystemSettings(false, false));
    RKHK::Diagnostics::resetForTesting();
    recorder_.emplace();
    AS::installEventService(events_);
    AS::installAccessibilityService(accessibility_);
  }
  // A test's own pointer is gone by now, so the reset here drops the last reference and runs the
  // implementation's destructor while the fakes are still installed. Finishing the stream and
  // polling lets main-loop work end. The services are removed after the wait for the tap threads.
  ~RegularKeyImplementationTest() override {
    implementation_.reset();
    continuation_.finish();
    loop_.poll();
    auto deadline = std::chrono::steady_clock::now() + tolvane::testing::kWaitBound;
    while (tolvane::Keyboard::Interceptor::runningTapThreads() > 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::yield();
    }
    // The recorder ends before the diagnostics are reset, the reverse of the constructor's order.
    recorder_.reset();
    AS::installAccessibilityService(nullptr);
    AS::installEventService(nullptr);
    RKHK::Diagnostics::resetForTesting();
  }

  // Hands out a second reference to the implementation and keeps one in the fixture, so a test
  // that wants the destructor to run has to drop both. A further call replaces the fixture's
  // reference.
  std::shared_ptr<RKHK::RegularKeyImplementation> make(std::optional<RKHK::QuickPressAction> action,
                                                       RKKey key = RKKey::f5) {
    RKHK::RegularKeyServices services;
    services.remapper = remapper_;
    // The callback reads openFailure_ when it is called, so a test can set the failure any time
    // before enable(). The attempt is counted even when it throws.
    services.openHIDManager = [this] {
      ++opens_;
      if (openFailure_) throw *openFailure_;
    };
    // Each subscription gets the same stream, so once a test has finished it, subscribing again
    // brings no new events. The counter shows whether a second enable() subscribes again.
    services.keyEvents = [this] {
      ++subscriptions_;
      return stream_;
    };
    services.clock = clock_;
    implementation_ =
        std::make_shared<RKHK::RegularKeyImplementation>(action, key, AS::CGEventFlags{kRKHyper}, services);
    return implementation_;
  }

  // One HID key transition, handled on the main actor.
  void hid(std::uint32_t usage, bool down) {
    // The event waits in the stream until the loop is polled, so the state change and any quick
    // press have happened when hid() returns. The usage is the physical key's: F5 is still
    // reported as F5 here although the remap turns it into left Command for the tap.
    continuation_.yield(down ? RKHID::KeyEvent::keyDown(usage) : RKHID::KeyEvent::keyUp(usage));
    loop_.poll();
  }

  // Sends the event through the installed tap and waits for the answer, which comes by callback.
  // The result is the event as it leaves the tap. An empty result without a recorded failure would
  // mean that the tap dropped the event.
  std::optional<AS::CGEvent> throughTap(const AS::CGEventRef& event) {
    // The promise is shared with the callback because a verdict may still arrive after the wait
    // has timed out and this frame is gone.
    auto promise = std::make_shared<std::promise<std::optional<AS::CGEvent>>>();
    auto future = promise->get_future();
    if (!events_->deliver(*event, [promise](std::optional<AS::CGEvent> verdict) { promise->set_value(verdict); })) {
      ADD_FAILURE() << "no tap";
      return std::nullopt;
    }
    if (future.wait_for(tolvane::testing::kWaitBound) != std::future_status::ready) {
      ADD_FAILURE() << "no verdict";
      return std::nullopt;
    }
    return future.get();
  }

  // Counts the log lines that contain the text, each line once, so a shortened message matches the
  // full one too.
  std::size_t logged(const std::string& text) const {
    auto texts = logging_.systemLog().texts();
    return static_cast<std::size_t>(std::count_if(
        texts.begin(), texts.end(), [&text](const std::string& line) { return line.find(text) != std::string::npos; }));
  }

  // Declared first and so destroyed last: the log stays captured while the other members go.
  tolvane::testing::LoggingScope logging_;
  tolvane::testing::DrivenMainLoop loop_;
  std::shared_ptr<tolvane::testing::ManualClock> clock_ = std::make_shared<tolvane::testing::ManualClock>();
  std::shared_ptr<RKHK::testing::RecordingEventService> events_ =
      std::make_shared<RKHK::testing::RecordingEventService>();
  std::shared_ptr<ApplicationServices::testing::FakeAccessibilityService> accessibility_ =
      std::make_shared<ApplicationServices::testing::FakeAccessibilityService>(true);
  std::shared_ptr<RKHK::testing::RecordingKeyRemapper> remapper_ =
      std::make_shared<RKHK::testing::RecordingKeyRemapper>();
  // Has to stand before stream_ and continuation_, which are initialized from it; members are
  // built in declaration order.
  std::pair<tolvane::AsyncStream<RKHID::KeyEvent>, tolvane::AsyncStream<RKHID::KeyEvent>::Continuation> made_ =
      tolvane::AsyncStream<RKHID::KeyEvent>::makeStream();
  tolvane::AsyncStream<RKHID::KeyEvent> stream_ = made_.first;
  tolvane::AsyncStream<RKHID::KeyEvent>::Continuation continuation_ = made_.second;
  // Empty means that opening the HID manager succeeds.
  std::optional<RKHID::Error> openFailure_;
  int opens_ = 0;
  int subscriptions_ = 0;
  std::shared_ptr<RKHK::RegularKeyImplementation> implementation_;
  // Optional, so that the recorder's life can begin and end inside the constructor and destructor
  // bodies, between the two diagnostics resets.
  std::optional<RKHK::testing::DiagnosticsRecorder> recorder_;
};

// The codes follow no sequence, so the table is checked entry by entry. A key that is not a
// function key has no code: Caps Lock and left Command give an empty result.
TEST(RegularKeyCodesTest, EachFunctionKeyPostsItsOwnVirtualKeyCode) {
  const std::vector<std::pair<RKKey, std::optional<AS::CGKeyCode>>> cases{
      {RKKey::f1, 122},
      {RKKey::f2, 120},
      {RKKey::f3, 99},
      {RKKey::f4, 118},
      {RKKey::f5, 96},
      {RKKey::f6, 97},
      {RKKey::f7, 98},
      {RKKey::f8, 100},
      {RKKey::f9, 101},
      {RKKey::f10, 109},
      {RKKey::f11, 103},
      {RKKey::f12, 111},
      {RKKey::f20, 90},
      {RKKey::capsLock, std::nullopt},
      {RKKey::leftCommand, std::nullopt},
  };
  for (const auto& [key, code] : cases) EXPECT_EQ(RKHK::functionKeyCode(key), code) << RKHID::caseName(key);
}

// One enabled implementation runs through the actions in turn. triggerKey posts F5 itself (96),
// triggerEscape posts Escape (53), and no action posts nothing.
TEST_F(RegularKeyImplementationTest, ALonePressPerformsTheQuickPressActionWithoutFlags) {
  struct Case {
    std::optional<RKHK::QuickPressAction> action;
    std::optional<AS::CGKeyCode> posted;
  };
  const std::vector<Case> cases{
      {RKHK::QuickPressAction::triggerKey, 96},
      {RKHK::QuickPressAction::triggerEscape, 53},
      {std::nullopt, std::nullopt},
  };
  auto key = make(std::nullopt);
  key->enable();
  for (const auto& entry : cases) {
    // The action changes while the key is enabled and applies to the next press, with no second
    // enable().
    key->setQuickPressAction(entry.action);
    events_->clearPosted();
    hid(kF5Usage, true);
    // Any length: there is no time limit.
    clock_->advance(std::chrono::seconds(5));
    hid(kF5Usage, false);
    auto posted = events_->posted();
    if (!entry.posted) {
      EXPECT_TRUE(posted.empty());
      continue;
    }
    ASSERT_EQ(posted.size(), 2U);
    EXPECT_EQ(posted[0].location, AS::kCGHIDEventTap);
    EXPECT_EQ(posted[0].event.type(), AS::kCGEventKeyDown);
    EXPECT_EQ(posted[1].event.type(), AS::kCGEventKeyUp);
    for (const auto& event : posted) {
      EXPECT_EQ(tolvane::keyCode(event.event), *entry.posted);
      // Zero flags mean that neither the hyper flags nor the left Command of the remap reach the
      // posted key, which would turn a plain Escape into a shortcut.
      EXPECT_EQ(event.event.flags().rawValue, 0U);
    }
  }
  auto recorded = recorder_->takeKinds();
  EXPECT_EQ(std::count(recorded.begin(), recorded.end(), kindOf<RKEvent::EscTriggered>()), 0)
      << "the quick press records nothing";
}

TEST_F(RegularKeyImplementationTest, AKeyWhileHeldGetsTheHyperFlagsAndUsesThePress) {
  auto key = make(RKHK::QuickPressAction::triggerKey);
  key->enable();
  hid(kF5Usage, true);
  // Drops what enabling and the press have recorded, so the single record expected below can come
  // from the letter alone.
  recorder_->take();
  auto down = throughTap(RKHK::testing::keyEvent(kAKeyCode, true, kRKLeftCommandHeld));
  ASSERT_TRUE(down);
  // 0x100008 loses 0x8 and gains Control and Option, giving 0x1C0000.
  EXPECT_EQ(down->flags().rawValue, kRKHyper) << "left Command's device bit goes, Command stays";
  auto up = throughTap(RKHK::testing::keyEvent(kAKeyCode, false, kRKLeftCommandHeld));
  ASSERT_TRUE(up);
  EXPECT_EQ(up->flags().rawValue, kRKLeftCommandHeld) << "key-ups pass as delivered";
  auto recorded = recorder_->take();
  ASSERT_EQ(recorded.size(), 1U);
  const auto& modified = std::get<RKEvent::HyperKeyModifiedEvent>(recorded[0]);
  EXPECT_EQ(modified.keyCode, kAKeyCode);
  EXPECT_EQ(modified.originalFlags, kRKLeftCommandHeld);
  EXPECT_EQ(modified.modifiedFlags, kRKHyper);
  events_->clearPosted();
  hid(kF5Usage, false);
  EXPECT_TRUE(events_->posted().empty()) << "a used press runs no action";
}

// A rewrite needs two things at once: the HID side says that the key is down, and the event
// carries left Command's device bit 0x8. The first half has the bit without the press, the second
// the press with right Command's 0x10 in place of the bit.
TEST_F(RegularKeyImplementationTest, OnlyTheLeftCommandMarkWhileHeldIsRewritten) {
  auto key = make(RKHK::QuickPressAction::triggerKey);
  key->enable();
  // The mark without the key held: the real left Command passes unchanged.
  auto realCommand = throughTap(RKHK::testing::keyEvent(kAKeyCode, true, kRKLeftCommandHeld));
  ASSERT_TRUE(realCommand);
  EXPECT_EQ(realCommand->flags().rawValue, kRKLeftCommandHeld);
  // The key held without the mark: unchanged, and the press stays lone.
  hid(kF5Usage, true);
  auto unmarked = throughTap(RKHK::testing::keyEvent(kAKeyCode, true, kRKCommand | 0x10));
  ASSERT_TRUE(unmarked);
  EXPECT_EQ(unmarked->flags().rawValue, kRKCommand | 0x10);
  events_->clearPosted();
  hid(kF5Usage, false);
  EXPECT_EQ(events_->posted().size(), 2U) << "still a lone press";
}

// The extra bits are added to 0x100008, and what counts is their overlap with the mask. 0x20002 &
// 0xE02077 is 0x2, so left Shift uses the press; 0x20000 & 0xE02077 is 0, so the generic flag
// leaves it alone.
TEST_F(RegularKeyImplementationTest, AFlagsChangeUsesThePressOnlyWithAnotherModifierBit) {
  struct Case {
    std::uint64_t extra;
    bool uses;
  };
  // 0xE02077 without left Command's own 0x8: left Shift, right Command,
  // right Control and secondary Fn use the press; the generic Shift flag
  // alone does not.
  const std::vector<Case> cases{
      {0x0, false}, {0x20000, false}, {0x20000 | 0x2, true}, {0x10, true}, {0x2000, true}, {0x800000, true},
  };
  auto key = make(RKHK::QuickPressAction::triggerKey);
  key->enable();
  for (const auto& entry : cases) {
    hid(kF5Usage, true);
    auto changed = throughTap(RKHK::testing::flagsChangedEvent(56, kRKLeftCommandHeld | entry.extra));
    ASSERT_TRUE(changed);
    // The flags are rewritten whether or not the press is used. The extra bits survive: 0x100008 |
    // 0x20002 becomes 0x1E0002.
    EXPECT_EQ(changed->flags().rawValue, kRKHyper | entry.extra) << std::hex << entry.extra;
    events_->clearPosted();
    hid(kF5Usage, false);
    // Nothing posted on release means that the press was used; a lone press would have posted its
    // key.
    EXPECT_EQ(events_->posted().empty(), entry.uses) << std::hex << entry.extra;
  }
}

// A mismatch is recorded on key-down and not on key-up, so three HID events give two records. Once
// F5 is held, the letter's key-down records nothing, and HyperKeyDown stands alone.
TEST_F(RegularKeyImplementationTest, OtherKeysAreNotMatchedOnlyWhileTheKeyIsUp) {
  auto key = make(RKHK::QuickPressAction::triggerKey);
  key->enable();
  recorder_->take();
  hid(kAUsage, true);
  hid(kAUsage, false);
  hid(0x05, true);
  auto recorded = recorder_->take();
  ASSERT_EQ(recorded.size(), 2U) << "one per key-down";
  const auto& first = std::get<RKEvent::HyperKeyNotMatched>(recorded[0]);
  EXPECT_EQ(first.usage, kAUsage);
  EXPECT_EQ(first.expected, kF5Usage);
  hid(kF5Usage, true);
  hid(kAUsage, true);
  EXPECT_EQ(recorder_->takeKinds(), std::vector<std::size_t>{kindOf<RKEvent::HyperKeyDown>()});
  // The other key's HID press does not use the press: only the tap does.
  events_->clearPosted();
  hid(kF5Usage, false);
  EXPECT_EQ(events_->posted().size(), 2U);
}

// The reset ends the press as a release would, with a HyperKeyUp record, but skips the quick
// press. The physical release that follows finds no press to end, so it cannot run the action
// late.
TEST_F(RegularKeyImplementationTest, SecureInputEndsAHeldPressWithoutPostingAnything) {
  auto key = make(RKHK::QuickPressAction::triggerKey);
  key->enable();
  // Called with no press held, this must not log a reset.
  key->resetHyperKeyStateAfterSecureInputTransition(true);
  recorder_->take();
  EXPECT_EQ(logged("Resetting Hyper Key state"), 0U) << "nothing held, nothing reset";
  hid(kF5Usage, true);
  recorder_->take();
  events_->clearPosted();
  key->resetHyperKeyStateAfterSecureInputTransition(true);
  EXPECT_FALSE(key->eventTapHandler()->isHyperKeyActive());
  EXPECT_EQ(recorder_->takeKinds(), std::vector<std::size_t>{kindOf<RKEvent::HyperKeyUp>()});
  EXPECT_EQ(logged("Resetting Hyper Key state after secure input state transition"), 1U);
  hid(kF5Usage, false);
  EXPECT_TRUE(events_->posted().empty()) << "no event on the reset, no action on the later release";
}

// An error on the stream ends the subscription: it is logged once, and later HID events are not
// handled. Without that the handler would go on reacting to a source that has failed.
TEST_F(RegularKeyImplementationTest, AFailingKeyEventStreamIsLoggedOnceAndEndsTheMonitoring) {
  auto key = make(RKHK::QuickPressAction::triggerKey);
  key->enable();
  continuation_.finish(RKHID::Error(RKHID::Error::Case::failedToGetSystemState, 7).clone());
  // The error is handled on the main loop, so nothing is logged until this poll.
  loop_.poll();
  EXPECT_EQ(logged("Failed to handle HID key event"), 1U);
  hid(kF5Usage, true);
  EXPECT_FALSE(key->eventTapHandler()->isHyperKeyActive()) << "presses no longer reach the handler";
  EXPECT_EQ(logged("Failed to handle HID key event"), 1U);
}

// The counters tell a real second start from a harmless one: after two enable() calls there is
// still one remap, one open and one subscription, and no new record.
TEST_F(RegularKeyImplementationTest, EnablingTwiceChangesNothingAndDisablingUndoesAll) {
  auto key = make(RKHK::QuickPressAction::triggerKey);
  EXPECT_EQ(key->health().keyEventMonitorActive, false);
  EXPECT_FALSE(key->health().keyEventHandlerActive);
  key->enable();
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(remapper_->active, (RKHK::KeyMap{{RKKey::f5, RKKey::leftCommand}}));
  EXPECT_EQ(recorder_->takeKinds(), std::vector<std::size_t>{kindOf<RKEvent::KeysRemapped>()});
  key->enable();
  EXPECT_EQ(remapper_->mapCount, 1);
  EXPECT_EQ(opens_, 1);
  EXPECT_EQ(subscriptions_, 1);
  EXPECT_TRUE(recorder_->take().empty());
  EXPECT_EQ(key->health().keyEventMonitorActive, true);
  EXPECT_TRUE(key->health().keyEventHandlerActive);
  key->disable();
  EXPECT_EQ(remapper_->active, std::nullopt);
  EXPECT_EQ(key->health().keyEventMonitorActive, false);
  EXPECT_FALSE(key->health().keyEventHandlerActive);
  auto recorded = recorder_->take();
  ASSERT_EQ(recorded.size(), 1U);
  // The record carries the map that was in force before the reset, so diagnostics show what was
  // undone.
  EXPECT_EQ(std::get<RKEvent::KeyMapReset>(recorded[0]).previousMap, (RKHK::KeyMap{{RKKey::f5, RKKey::leftCommand}}));
  EXPECT_EQ(logged("Disabled regular key Hyper Key implementation"), 1U);
  // After disabling, the tap leaves events alone and the HID side is gone.
  hid(kF5Usage, true);
  EXPECT_FALSE(key->eventTapHandler()->isHyperKeyActive());
  // Released after disabling: nothing more is reset.
  implementation_.reset();
  // The destructor runs once both references are gone. disable() has already reset the map, so the
  // count stays at 1.
  key.reset();
  EXPECT_EQ(remapper_->resetCount, 1);
}

// disable() does not pass the remapper's refusal on to its caller. It logs it, records the
// keyboard that refused and still leaves the implementation disabled.
TEST_F(RegularKeyImplementationTest, AFailedResetIsLoggedAndStillStops) {
  auto key = make(RKHK::QuickPressAction::triggerKey);
  key->enable();
  remapper_->refuseReset = true;
  remapper_->refusingKeyboard = "Magic Keyboard";
  recorder_->take();
  key->disable();
  EXPECT_FALSE(key->isEnabled());
  EXPECT_EQ(logged("Failed to disable regular key Hyper Key implementation"), 1U);
  auto recorded = recorder_->take();
  ASSERT_EQ(recorded.size(), 1U);
  EXPECT_EQ(std::get<RKEvent::FailedToResetKeyMap>(recorded[0]).keyboardName, "Magic Keyboard");
}

// Errors from three stages of enable() are turned into StartupError: opening the HID manager,
// remapping the keys and installing the tap. A keyboard name comes with a refused remap and with
// none of the other cases.
TEST_F(RegularKeyImplementationTest, EnablingFailuresBecomeStartupErrors) {
  struct Case {
    std::optional<RKHID::Error> open;
    bool refuseMap;
    bool trusted;
    RKHK::StartupError::Case expected;
    std::optional<std::string> keyboard;
  };
  const std::vector<Case> cases{
      {RKHID::Error(RKHID::Error::Case::missingInputMonitoringPermissions), false, true,
       RKHK::StartupError::Case::missingInputMonitoringPermissions, std::nullopt},
      {RKHID::Error(RKHID::Error::Case::exclusiveAccessEnabled), false, true,
       RKHK::StartupError::Case::exclusiveDeviceAccessEnabled, std::nullopt},
      {RKHID::Error(RKHID::Error::Case::failedToOpenSystemResource, 5), false, true,
       RKHK::StartupError::Case::failedToSetUpHyperKey, std::nullopt},
      {std::nullopt, true, true, RKHK::StartupError::Case::failedToSetUpHyperKey, "Magic Keyboard"},
      {std::nullopt, false, false, RKHK::StartupError::Case::missingAccessibilityPermissions, std::nullopt},
  };
  // Set for all cases; it shows up in the error where refuseMap is true.
  remapper_->refusingKeyboard = "Magic Keyboard";
  for (const auto& entry : cases) {
    // All three switches are set on each pass, so a failure from one case does not carry over. The
    // previous case's implementation is released when make() replaces it.
    openFailure_ = entry.open;
    remapper_->refuseMap = entry.refuseMap;
    accessibility_->setTrusted(entry.trusted);
    auto key = make(RKHK::QuickPressAction::triggerKey);
    try {
      key->enable();
      ADD_FAILURE() << "enabled";
    } catch (const RKHK::StartupError& error) {
      EXPECT_EQ(error.errorCase(), entry.expected);
      EXPECT_EQ(error.keyboardName(), entry.keyboard);
    }
    // A failed start leaves the implementation neither enabled nor handling events, whichever
    // stage failed.
    EXPECT_FALSE(key->isEnabled());
    EXPECT_FALSE(key->health().keyEventHandlerActive);
  }
}

// The remap is made before the tap is refused, so a failed enable() leaves it in place, and the
// destructor has to undo it. Without that, F5 would go on acting as left Command after the
// implementation is gone.
TEST_F(RegularKeyImplementationTest, ARemapThatOutlivedAFailedStartIsUndoneOnRelease) {
  accessibility_->setTrusted(false);
  auto key = make(RKHK::QuickPressAction::triggerKey);
  EXPECT_THROW(key->enable(), RKHK::StartupError);
  EXPECT_TRUE(remapper_->active) << "the remap stays until the implementation goes";
  recorder_->take();
  implementation_.reset();
  key.reset();
  EXPECT_EQ(remapper_->active, std::nullopt);
  EXPECT_EQ(recorder_->takeKinds(), std::vector<std::size_t>{kindOf<RKEvent::KeyMapReset>()});
}

// With a callback set, a lone release reports the start of the press and posts nothing, although
// the action is triggerKey.
TEST_F(RegularKeyImplementationTest, AKeyUpCallbackReplacesTheActionAndTheFlagsCanChange) {
  auto key = make(RKHK::QuickPressAction::triggerKey);
  std::vector<std::pair<tolvane::ClockInstant, bool>> calls;
  key->setOnKeyUp([&calls](tolvane::ClockInstant start, bool used) { calls.emplace_back(start, used); });
  key->enable();
  // The manual clock moves when the test advances it, so the start instant can be compared
  // exactly.
  const auto start = clock_->now();
  hid(kF5Usage, true);
  clock_->advance(std::chrono::milliseconds(20));
  hid(kF5Usage, false);
  ASSERT_EQ(calls.size(), 1U);
  EXPECT_EQ(calls[0].first, start);
  EXPECT_FALSE(calls[0].second);
  EXPECT_TRUE(events_->posted().empty());
  // A second key-down without its key-up starts a new press.
  hid(kF5Usage, true);
  clock_->advance(std::chrono::milliseconds(20));
  const auto restarted = clock_->now();
  // The first key-down comes at 20 ms and this one at 40 ms. The callback reports 40 ms, so a lost
  // key-up does not stretch the next press.
  hid(kF5Usage, true);
  hid(kF5Usage, false);
  ASSERT_EQ(calls.size(), 2U);
  EXPECT_EQ(calls[1].first, restarted);
  // New flags take effect from the next event on.
  hid(kF5Usage, true);
  // Changed in the middle of a press: the letter that follows gets 0x1E0000, Shift included, while
  // the press goes on.
  key->setHyperKeyFlags(AS::CGEventFlags{0x1E0000});
  auto down = throughTap(RKHK::testing::keyEvent(kAKeyCode, true, kRKLeftCommandHeld));
  ASSERT_TRUE(down);
  EXPECT_EQ(down->flags().rawValue, 0x1E0000U);
  hid(kF5Usage, false);
  EXPECT_EQ(calls.size(), 2U) << "a used press ends without the callback";
}

}  // namespace
