// The Caps Lock Hyper key: the F20 state machine on the tap thread, the
// quick-press actions on the main actor, and enabling and disabling over a
// recording event system and key remapper.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "ApplicationServices/AccessibilityService.hpp"
#include "ApplicationServicesTesting/FakeAccessibilityService.hpp"
#include "HyperKeyTestSupport.hpp"
#include "TolvaneHyperKey/HID+Types.hpp"
#include "TolvaneHyperKey/HyperKey+CapsLockKeyImplementation.hpp"
#include "TolvaneKitTesting/DrivenMainLoop.hpp"
#include "TolvaneKitTesting/ManualClock.hpp"
#include "TolvaneMacOSUtils/Keyboard/CGEvent+Keyboard.hpp"

namespace {

namespace AS = ApplicationServices;
namespace HK = tolvane::HyperKey;
namespace CapsHID = tolvane::HID;
using HK::testing::kindOf;
using tolvane::Duration;
using CapsKind = tolvane::Keyboard::Interceptor::EventModification::Kind;
using CapsEvent = HK::DiagnosticsEvent;
using std::chrono::milliseconds;

// Control 0x40000, Option 0x80000 and Command 0x100000 together.
constexpr std::uint64_t kCapsHyper = 0x1C0000;
// The same three with Shift, 0x20000.
constexpr std::uint64_t kCapsHyperWithShift = 0x1E0000;
// Control, Command and Option's left device bits.
constexpr std::uint64_t kCapsLeftBits = 0x1 | 0x8 | 0x20;

// Keeps the key-up calls the handler makes.
struct CapsKeyUps {
  // How long the key was held, and whether the press was used with something else.
  std::vector<std::pair<Duration, bool>> calls;
};

// Diagnostics and the event service are process-wide, so the fixture sets them up before a test
// and puts them back after it; otherwise one test's events could show up in the next.
class CapsLockEventTapHandlerTest : public ::testing::Test {
 protected:
  CapsLockEventTapHandlerTest() {
    HK::Diagnostics::resetForTesting();
    AS::installEventService(events_);
  }
  ~CapsLockEventTapHandlerTest() override {
    AS::installEventService(nullptr);
    HK::Diagnostics::resetForTesting();
  }

  // The callback shares ownership of the list of calls, so a call that is still queued when the
  // handler goes has somewhere to write.
  std::shared_ptr<HK::CapsLockEventTapHandler> makeHandler(std::uint64_t flags = kCapsHyper) {
    return std::make_shared<HK::CapsLockEventTapHandler>(
        AS::CGEventFlags{flags}, clock_,
        [ups = keyUps_](Duration held, bool used) { ups->calls.emplace_back(held, used); });
  }

  // Declared first and so destroyed last of these members, after the clock, the calls and the
  // event service. Tests run the queued main-actor work by polling it.
  tolvane::testing::DrivenMainLoop loop_;
  // Time moves only through advance(), which makes the held durations exact.
  std::shared_ptr<tolvane::testing::ManualClock> clock_ = std::make_shared<tolvane::testing::ManualClock>();
  std::shared_ptr<CapsKeyUps> keyUps_ = std::make_shared<CapsKeyUps>();
  std::shared_ptr<HK::testing::RecordingEventService> events_ = std::make_shared<HK::testing::RecordingEventService>();
};

TEST_F(CapsLockEventTapHandlerTest, F20DownOnTheTapThreadBecomesTheHyperFlags) {
  auto handler = makeHandler();
  HK::testing::DiagnosticsRecorder recorder;
  // Caps Lock's own flag and a numeric-pad flag on the key-down: the first
  // goes, the second stays.
  auto down = HK::testing::keyEvent(HK::kF20KeyCode, true, 0x10000 | 0x200000);
  tolvane::Keyboard::Interceptor::EventModification verdict;
  // The handler runs on a thread of its own here, and the join comes before the verdict is read,
  // so the two threads never touch it at once.
  std::thread tapThread([&] { verdict = handler->handle(down); });
  tapThread.join();
  ASSERT_EQ(verdict.kind, CapsKind::replace);
  ASSERT_TRUE(verdict.event);
  EXPECT_EQ(verdict.event->type(), AS::kCGEventFlagsChanged);
  // The key code of the left Command key, not that of F20: the replacement has to look like a
  // modifier change.
  EXPECT_EQ(tolvane::keyCode(*verdict.event), 55);
  // Worked out: 0x1C0000 with 0x29 for the left bits and 0x200000 for the numeric pad gives
  // 0x3C0029, with 0x10000 gone.
  EXPECT_EQ(verdict.event->flags().rawValue, kCapsHyper | kCapsLeftBits | 0x200000);
  EXPECT_TRUE(handler->isHyperKeyActive());
  auto recorded = recorder.take();
  ASSERT_EQ(recorded.size(), 1U);
  ASSERT_EQ(recorded[0].index(), kindOf<CapsEvent::HyperKeyDown>());
  // The diagnostics name Caps Lock's HID usage, the physical key, although the event carried F20.
  EXPECT_EQ(std::get<CapsEvent::HyperKeyDown>(recorded[0]).usage, 0x39U);
}

TEST_F(CapsLockEventTapHandlerTest, ShiftJoinsWithItsLeftBit) {
  auto handler = makeHandler(kCapsHyperWithShift);
  auto verdict = handler->handle(HK::testing::keyEvent(HK::kF20KeyCode, true));
  ASSERT_EQ(verdict.kind, CapsKind::replace);
  // Shift adds its own left bit, 0x2, to the three others: 0x1E002B in all.
  EXPECT_EQ(verdict.event->flags().rawValue, kCapsHyperWithShift | kCapsLeftBits | 0x2);
  // A change of the flags applies from the next event on.
  handler->setHyperKeyFlags(AS::CGEventFlags{kCapsHyper});
  auto letter = HK::testing::keyEvent(0, true);
  // The press is still held, so the letter gets the new flags, 0x1C0029, without Shift. The
  // handler changes the event in place, which is why the letter itself is examined.
  handler->handle(letter);
  EXPECT_EQ(letter->flags().rawValue, kCapsHyper | kCapsLeftBits);
}

TEST_F(CapsLockEventTapHandlerTest, AutorepeatIsDroppedAndThePressStays) {
  auto handler = makeHandler();
  handler->handle(HK::testing::keyEvent(HK::kF20KeyCode, true));
  for (int repeat = 0; repeat < 3; ++repeat) {
    // The last argument marks the event as an autorepeat. Without that distinction the first
    // repeat would count as a second key-down, which ends the press.
    EXPECT_EQ(handler->handle(HK::testing::keyEvent(HK::kF20KeyCode, true, 0, true)).kind, CapsKind::drop);
  }
  EXPECT_TRUE(handler->isHyperKeyActive());
  // An autorepeat without a press is dropped too, and starts nothing.
  auto idle = makeHandler();
  EXPECT_EQ(idle->handle(HK::testing::keyEvent(HK::kF20KeyCode, true, 0, true)).kind, CapsKind::drop);
  EXPECT_FALSE(idle->isHyperKeyActive());
}

TEST_F(CapsLockEventTapHandlerTest, OtherKeysWhileHeldAreRewrittenAndPassOn) {
  auto handler = makeHandler();
  // Before the press: untouched.
  auto before = HK::testing::keyEvent(0, true, 0x10000);
  EXPECT_EQ(handler->handle(before).kind, CapsKind::passthrough);
  // Even Caps Lock's own flag stays while the Hyper key is up; it is removed only during a press.
  EXPECT_EQ(before->flags().rawValue, 0x10000U);

  handler->handle(HK::testing::keyEvent(HK::kF20KeyCode, true));
  // Created after the press, so the recorder sees just the two rewritten letter events.
  HK::testing::DiagnosticsRecorder recorder;
  // The key-up must be rewritten as well as the key-down, so that both halves of the letter carry
  // the same modifiers.
  for (bool down : {true, false}) {
    auto letter = HK::testing::keyEvent(0, down, 0x10000 | 0x100);
    EXPECT_EQ(handler->handle(letter).kind, CapsKind::passthrough);
    // 0x10000 is taken out and 0x100 is kept, which gives 0x1C0129.
    EXPECT_EQ(letter->flags().rawValue, kCapsHyper | kCapsLeftBits | 0x100);
  }
  auto recorded = recorder.take();
  ASSERT_EQ(recorded.size(), 2U);
  const auto& modified = std::get<CapsEvent::HyperKeyModifiedEvent>(recorded[0]);
  EXPECT_EQ(modified.eventType, AS::kCGEventKeyDown);
  EXPECT_EQ(modified.keyCode, 0);
  EXPECT_EQ(modified.originalFlags, 0x10100U);
  EXPECT_EQ(modified.modifiedFlags, kCapsHyper | kCapsLeftBits | 0x100);

  // Releasing Caps Lock after a used press: the flags go, no quick press.
  auto up = handler->handle(HK::testing::keyEvent(HK::kF20KeyCode, false));
  ASSERT_EQ(up.kind, CapsKind::replace);
  EXPECT_EQ(up.event->type(), AS::kCGEventFlagsChanged);
  // No flags at all: this event is what lets go of the Hyper modifiers.
  EXPECT_EQ(up.event->flags().rawValue, 0U);
  EXPECT_EQ(tolvane::keyCode(*up.event), 55);
  // A key-up call would be queued on the main actor, so the empty list below proves something only
  // after the loop has run.
  loop_.poll();
  EXPECT_TRUE(keyUps_->calls.empty());
}

struct CapsFlagsChangedCase {
  const char* name;
  std::uint64_t flags;
  // Whether the flags change counts as use of the press, in which case no quick press may follow.
  bool used;
};

// Shift and Control count through the bit for their side, Fn and the numeric pad through their own
// flags. Shift's general flag alone, or Caps Lock's, leaves the press unused, so its release still
// reports a quick press.
TEST_F(CapsLockEventTapHandlerTest, AFlagsChangeWhileHeldEndsTheChainAndMarksUseByItsBits) {
  const std::vector<CapsFlagsChangedCase> cases{
      {"left Shift", 0x20000 | 0x2, true},
      {"right Control", 0x40000 | 0x2000, true},
      {"Fn", 0x800000, true},
      {"numeric pad", 0x200000, true},
      {"Caps Lock only", 0x10000, false},
      {"Shift without a side", 0x20000, false},
  };
  for (const auto& testCase : cases) {
    // A new handler for each case, so that use marked in one does not carry over to the next.
    auto handler = makeHandler();
    handler->handle(HK::testing::keyEvent(HK::kF20KeyCode, true));
    auto change = HK::testing::flagsChangedEvent(56, testCase.flags);
    auto verdict = handler->handle(change);
    ASSERT_EQ(verdict.kind, CapsKind::replace) << testCase.name;
    EXPECT_EQ(verdict.event, change) << testCase.name << ": the same event goes on";
    // For left Shift, 0x20002 joins the Hyper flags to 0x1E002B; for Caps Lock alone, 0x10000 is
    // removed and 0x1C0029 is left.
    EXPECT_EQ(change->flags().rawValue, (testCase.flags & ~0x10000ULL) | kCapsHyper | kCapsLeftBits) << testCase.name;
    clock_->advance(milliseconds(10));
    handler->handle(HK::testing::keyEvent(HK::kF20KeyCode, false));
    loop_.poll();
    EXPECT_EQ(keyUps_->calls.empty(), testCase.used) << testCase.name;
    // All the handlers report into the same list, so a call from this case would otherwise spoil
    // the next one.
    keyUps_->calls.clear();
  }
  // Not held: a flags change passes untouched.
  auto handler = makeHandler();
  auto change = HK::testing::flagsChangedEvent(56, 0x20002);
  EXPECT_EQ(handler->handle(change).kind, CapsKind::passthrough);
  EXPECT_EQ(change->flags().rawValue, 0x20002U);
}

TEST_F(CapsLockEventTapHandlerTest, ALonePressReportsItsDurationOnTheMainActor) {
  auto handler = makeHandler();
  handler->handle(HK::testing::keyEvent(HK::kF20KeyCode, true));
  // The clock moves between key-down and key-up, so the reported duration must be exactly these 80
  // ms.
  clock_->advance(milliseconds(80));
  HK::testing::DiagnosticsRecorder recorder;
  auto up = handler->handle(HK::testing::keyEvent(HK::kF20KeyCode, false));
  EXPECT_EQ(up.kind, CapsKind::replace);
  // Only the queueing happens inside handle(); the call itself waits for the poll below.
  EXPECT_TRUE(keyUps_->calls.empty()) << "never called on the tap thread's stack";
  loop_.poll();
  ASSERT_EQ(keyUps_->calls.size(), 1U);
  EXPECT_EQ(keyUps_->calls[0].first, milliseconds(80));
  EXPECT_FALSE(keyUps_->calls[0].second);
  EXPECT_EQ(recorder.takeKinds(), (std::vector<std::size_t>{kindOf<CapsEvent::HyperKeyUp>()}));
  // A key-up without a press passes unchanged.
  auto stray = HK::testing::keyEvent(HK::kF20KeyCode, false, 0x100);
  EXPECT_EQ(handler->handle(stray).kind, CapsKind::passthrough);
  EXPECT_EQ(stray->flags().rawValue, 0x100U);
}

TEST_F(CapsLockEventTapHandlerTest, ASecondKeyDownEndsThePressWithoutAQuickPress) {
  auto handler = makeHandler();
  handler->handle(HK::testing::keyEvent(HK::kF20KeyCode, true));
  // This key-down is not marked as an autorepeat, so the release before it must have been missed.
  // The handler drops it and ends the press instead of starting a new one.
  EXPECT_EQ(handler->handle(HK::testing::keyEvent(HK::kF20KeyCode, true)).kind, CapsKind::drop);
  EXPECT_FALSE(handler->isHyperKeyActive());
  loop_.poll();
  EXPECT_TRUE(keyUps_->calls.empty());
}

TEST_F(CapsLockEventTapHandlerTest, ATapDisabledWhileHeldResetsWithoutARelease) {
  for (auto type : {AS::kCGEventTapDisabledByTimeout, AS::kCGEventTapDisabledByUserInput}) {
    auto handler = makeHandler();
    // The press is active when the notice comes, so the notice has a state to reset.
    handler->handle(HK::testing::keyEvent(HK::kF20KeyCode, true));
    auto notice = AS::CGEventCreate(nullptr);
    notice->setType(type);
    EXPECT_EQ(handler->handle(notice).kind, CapsKind::passthrough);
    EXPECT_FALSE(handler->isHyperKeyActive());
    auto up = HK::testing::keyEvent(HK::kF20KeyCode, false);
    // With the press already reset, the late key-up is a stray one: it passes as a plain key-up
    // and is not turned into a flags change.
    EXPECT_EQ(handler->handle(up).kind, CapsKind::passthrough);
    EXPECT_EQ(up->type(), AS::kCGEventKeyUp);
    loop_.poll();
    EXPECT_TRUE(keyUps_->calls.empty());
  }
  // The reset is silent here, unlike the one for secure input, which posts a release.
  EXPECT_TRUE(events_->posted().empty());
}

TEST_F(CapsLockEventTapHandlerTest, SecureInputWhileHeldPostsOneRelease) {
  auto handler = makeHandler();
  // Up: neither transition does anything.
  handler->resetAfterSecureInputTransition(true);
  handler->resetAfterSecureInputTransition(false);
  EXPECT_TRUE(events_->posted().empty());

  handler->handle(HK::testing::keyEvent(HK::kF20KeyCode, true));
  handler->resetAfterSecureInputTransition(true);
  // The first transition already ended the press, so the second finds nothing held. That is why
  // exactly one event is expected.
  handler->resetAfterSecureInputTransition(false);
  auto posted = events_->posted();
  ASSERT_EQ(posted.size(), 1U);
  EXPECT_EQ(posted[0].location, AS::kCGHIDEventTap);
  EXPECT_EQ(posted[0].event.type(), AS::kCGEventFlagsChanged);
  // Empty flags under the Command key code, the same shape as the event that replaces an ordinary
  // release.
  EXPECT_EQ(posted[0].event.flags().rawValue, 0U);
  EXPECT_EQ(tolvane::keyCode(posted[0].event), 55);
  EXPECT_FALSE(handler->isHyperKeyActive());
}

// --- The implementation ---

class CapsLockKeyImplementationTest : public CapsLockEventTapHandlerTest {
 protected:
  // The base constructor has already installed the event service, so both services are in place
  // before a test makes an implementation.
  CapsLockKeyImplementationTest() { AS::installAccessibilityService(accessibility_); }
  ~CapsLockKeyImplementationTest() override {
    // The order matters: the implementation goes first, then its queued work runs, then its tap
    // thread ends. Only after that are the services removed, the event service last, in the base
    // destructor.
    implementation_.reset();
    loop_.poll();
    waitForTapThreads();
    AS::installAccessibilityService(nullptr);
  }
  static void waitForTapThreads() {
    // The interceptor's thread is real: a bounded wait for it to end.
    auto deadline = std::chrono::steady_clock::now() + tolvane::testing::kWaitBound;
    // Past the deadline the wait gives up without failing the test, so a thread that never ends
    // cannot hang the run.
    while (tolvane::Keyboard::Interceptor::runningTapThreads() > 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::yield();
    }
  }

  // The services' closures refer to the fixture, so an implementation must not be used after the
  // fixture is gone. The fixture keeps the latest one; a test that makes a second must hold the
  // first itself.
  std::shared_ptr<HK::CapsLockKeyImplementation> make(std::optional<HK::QuickPressAction> action,
                                                      bool romanSwitch = false) {
    HK::CapsLockServices services;
    services.remapper = remapper_;
    services.setCapsLockState = [this](bool on) {
      // Looked up at the time of the call, so a test can start refusing after enabling. A refused
      // change does not reach the list below.
      if (capsLockRefusal_) CapsHID::Error::check(*capsLockRefusal_, CapsHID::Error::Case::failedToSetSystemState);
      capsLockStates_.push_back(on);
    };
    services.romanSwitchState = [romanSwitch] { return romanSwitch; };
    services.toggleLastLatinInputSource = [this] { ++sourceSwitches_; };
    services.clock = clock_;
    implementation_ = std::make_shared<HK::CapsLockKeyImplementation>(action, AS::CGEventFlags{kCapsHyper}, services);
    return implementation_;
  }

  // Sends one event through the interceptor's tap and waits (bounded) for
  // its verdict.
  std::optional<AS::CGEvent> throughTap(const AS::CGEventRef& event) {
    // Shared, because the callback may still run after this method has given up waiting; it then
    // fills a promise that still exists.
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
    // An empty result can also mean that the event was dropped, so tests that expect an event
    // check for one.
    return future.get();
  }

  std::shared_ptr<ApplicationServices::testing::FakeAccessibilityService> accessibility_ =
      std::make_shared<ApplicationServices::testing::FakeAccessibilityService>(true);
  std::shared_ptr<HK::testing::RecordingKeyRemapper> remapper_ = std::make_shared<HK::testing::RecordingKeyRemapper>();
  std::shared_ptr<HK::CapsLockKeyImplementation> implementation_;
  // The Caps Lock states that were set, in order; refused ones are missing.
  std::vector<bool> capsLockStates_;
  // While this is set, changing the Caps Lock state fails with this code.
  std::optional<CapsHID::ReturnCode> capsLockRefusal_;
  int sourceSwitches_ = 0;
};

TEST_F(CapsLockKeyImplementationTest, EnablingRemapsInstallsTheHandlerAndTurnsCapsLockOff) {
  auto capsLock = make(HK::QuickPressAction::triggerKey);
  HK::testing::DiagnosticsRecorder recorder;
  capsLock->enable();
  EXPECT_EQ(remapper_->active, (HK::KeyMap{{CapsHID::Key::capsLock, CapsHID::Key::f20}}));
  // Enabling sets the lock state once, to off, so the state the implementation tracks starts from
  // a known value.
  EXPECT_EQ(capsLockStates_, std::vector<bool>{false});
  EXPECT_EQ(capsLock->capsLockEnabled(), false);
  EXPECT_EQ(capsLock->physicalKey(), CapsHID::Key::capsLock);
  auto health = capsLock->health();
  EXPECT_TRUE(health.keyEventHandlerActive);
  EXPECT_TRUE(health.eventTapActive);
  // Empty and not false: a key that was never enabled reports false here.
  EXPECT_EQ(health.keyEventMonitorActive, std::nullopt);
  EXPECT_EQ(health.keyEventListenerMask, 7);
  EXPECT_EQ(recorder.takeKinds(), std::vector<std::size_t>{kindOf<CapsEvent::KeysRemapped>()});

  // A second enable changes nothing.
  capsLock->enable();
  // Neither the map nor the lock state is written again.
  EXPECT_EQ(remapper_->mapCount, 1);
  EXPECT_EQ(capsLockStates_.size(), 1U);

  // Through the tap: F20 down comes back as the hyper flags.
  auto verdict = throughTap(HK::testing::keyEvent(HK::kF20KeyCode, true));
  // Shows that enable() really connected the handler to the tap, beyond what the health values
  // say.
  ASSERT_TRUE(verdict);
  EXPECT_EQ(verdict->type(), AS::kCGEventFlagsChanged);
  EXPECT_EQ(verdict->flags().rawValue, kCapsHyper | kCapsLeftBits);

  capsLock->disable();
  EXPECT_EQ(remapper_->active, std::nullopt);
  EXPECT_FALSE(capsLock->health().keyEventHandlerActive);
  EXPECT_EQ(capsLock->capsLockEnabled(), std::nullopt);
  EXPECT_EQ(capsLockStates_.size(), 1U) << "disabling leaves the lock state alone";
  auto recorded = recorder.take();
  ASSERT_FALSE(recorded.empty());
  // The last event, because the press above also left events in the recorder. It carries the map
  // that was removed.
  ASSERT_EQ(recorded.back().index(), kindOf<CapsEvent::KeyMapReset>());
  EXPECT_EQ(std::get<CapsEvent::KeyMapReset>(recorded.back()).previousMap,
            (HK::KeyMap{{CapsHID::Key::capsLock, CapsHID::Key::f20}}));
}

TEST_F(CapsLockKeyImplementationTest, DisablingANeverEnabledKeyOnlyResetsItsFields) {
  auto capsLock = make(HK::QuickPressAction::triggerKey);
  capsLock->disable();
  // No map was installed, so the remapper must not be asked to reset one.
  EXPECT_EQ(remapper_->resetCount, 0);
  EXPECT_EQ(capsLock->capsLockEnabled(), std::nullopt);
  EXPECT_FALSE(capsLock->health().keyEventHandlerActive);
  EXPECT_EQ(capsLock->health().keyEventMonitorActive, false);
}

TEST_F(CapsLockKeyImplementationTest, FailuresBecomeStartupErrorsAndLeaveNothingBehind) {
  using Case = HK::StartupError::Case;
  struct FailureCase {
    const char* name;
    std::function<void()> arrange;
    Case expected;
    std::optional<std::string> keyboardName;
    // False only where the map itself was refused. In the other cases the map was already in place
    // when the later step failed, so it has to be taken back once.
    bool remapUndone;
  };
  const std::vector<FailureCase> cases{
      {"remap refused",
       [this] {
         this->remapper_->refuseMap = true;
         this->remapper_->refusingKeyboard = "Magic Keyboard";
       },
       Case::failedToSetUpHyperKey, "Magic Keyboard", false},
      {"not trusted", [this] { this->accessibility_->setTrusted(false); }, Case::missingAccessibilityPermissions,
       std::nullopt, true},
      {"Caps Lock not permitted", [this] { this->capsLockRefusal_ = CapsHID::kIOReturnNotPermitted; },
       Case::missingInputMonitoringPermissions, std::nullopt, true},
      {"Caps Lock held exclusively", [this] { this->capsLockRefusal_ = CapsHID::kIOReturnExclusiveAccess; },
       Case::exclusiveDeviceAccessEnabled, std::nullopt, true},
      {"Caps Lock failed", [this] { this->capsLockRefusal_ = 5; }, Case::failedToSetUpHyperKey, std::nullopt, true},
  };
  for (const auto& testCase : cases) {
    // A new remapper and cleared refusals for each case, so that the failure arranged before does
    // not reach this one.
    remapper_ = std::make_shared<HK::testing::RecordingKeyRemapper>();
    accessibility_->setTrusted(true);
    capsLockRefusal_.reset();
    // Comes before make(), which hands the current remapper to the implementation.
    testCase.arrange();
    auto capsLock = make(HK::QuickPressAction::triggerKey);
    try {
      capsLock->enable();
      // Reached only when enable() did not throw.
      ADD_FAILURE() << testCase.name << ": enabled";
    } catch (const HK::StartupError& error) {
      EXPECT_EQ(error.errorCase(), testCase.expected) << testCase.name;
      EXPECT_EQ(error.keyboardName(), testCase.keyboardName) << testCase.name;
    }
    loop_.poll();
    EXPECT_EQ(capsLock->capsLockEnabled(), std::nullopt) << testCase.name;
    EXPECT_EQ(capsLock->underlyingImplementation(), nullptr) << testCase.name;
    EXPECT_FALSE(capsLock->health().keyEventHandlerActive) << testCase.name;
    EXPECT_EQ(remapper_->active, std::nullopt) << testCase.name;
    // The count shows that the undoing happens exactly once, or not at all when nothing was
    // mapped.
    EXPECT_EQ(remapper_->resetCount, testCase.remapUndone ? 1 : 0) << testCase.name;
  }
}

struct CapsQuickPressCase {
  const char* name;
  bool romanSwitch;
  // How long each press is held, one after another with the same implementation.
  std::vector<Duration> presses;
  std::vector<bool> capsLockStates;  // after the `false` of enabling
  int sourceSwitches;
};

// Without source switching, turning Caps Lock on takes 75 ms, so 74 ms does nothing. With
// switching, a press under 150 ms changes the input source and a longer one toggles Caps Lock: 149
// ms switches, 150 ms toggles.
TEST_F(CapsLockKeyImplementationTest, ALonePressTogglesCapsLockOrSwitchesTheSource) {
  // In the case with two presses, 80 ms turns the lock on and 10 ms turns it off again: the
  // minimum applies to turning it on, not to turning it off.
  const std::vector<CapsQuickPressCase> cases{
      {"50 ms", false, {milliseconds(50)}, {}, 0},
      {"74 ms", false, {milliseconds(74)}, {}, 0},
      {"75 ms", false, {milliseconds(75)}, {true}, 0},
      {"80 ms then a short one", false, {milliseconds(80), milliseconds(10)}, {true, false}, 0},
      {"switching: 100 ms", true, {milliseconds(100)}, {}, 1},
      {"switching: 149 ms", true, {milliseconds(149)}, {}, 1},
      {"switching: 150 ms", true, {milliseconds(150)}, {true}, 0},
      {"switching: 200 ms", true, {milliseconds(200)}, {true}, 0},
  };
  for (const auto& testCase : cases) {
    capsLockStates_.clear();
    sourceSwitches_ = 0;
    auto capsLock = make(HK::QuickPressAction::triggerKey, testCase.romanSwitch);
    capsLock->enable();
    // Drops the off state that enabling wrote, so only the presses' own changes are compared.
    capsLockStates_.clear();
    HK::testing::DiagnosticsRecorder recorder;
    for (Duration held : testCase.presses) {
      ASSERT_TRUE(throughTap(HK::testing::keyEvent(HK::kF20KeyCode, true)));
      // The key-down's verdict is already back, so the press began before the clock moves and the
      // release sees the full duration.
      clock_->advance(held);
      ASSERT_TRUE(throughTap(HK::testing::keyEvent(HK::kF20KeyCode, false)));
      // The key-up's task reaches the main actor.
      auto deadline = std::chrono::steady_clock::now() + tolvane::testing::kWaitBound;
      while (loop_.poll() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    }
    EXPECT_EQ(capsLockStates_, testCase.capsLockStates) << testCase.name;
    EXPECT_EQ(sourceSwitches_, testCase.sourceSwitches) << testCase.name;
    if (!testCase.capsLockStates.empty()) {
      EXPECT_EQ(capsLock->capsLockEnabled(), testCase.capsLockStates.back()) << testCase.name;
    }
    std::size_t toggles = 0;
    // There must be one toggle event for each change of state; a press that was too short or
    // switched the source records none.
    for (const auto& event : recorder.take()) toggles += event.index() == kindOf<CapsEvent::CapsLockToggled>() ? 1 : 0;
    EXPECT_EQ(toggles, testCase.capsLockStates.size()) << testCase.name;
    // Takes this key's map and handler away before the next case enables another implementation.
    capsLock->disable();
  }
}

TEST_F(CapsLockKeyImplementationTest, QuickPressActionsAndTheirRefusals) {
  auto escape = make(HK::QuickPressAction::triggerEscape);
  HK::testing::DiagnosticsRecorder recorder;
  escape->enable();
  EXPECT_EQ(recorder.takeKinds(), std::vector<std::size_t>{kindOf<CapsEvent::KeysRemapped>()});
  // Leaves only what the quick press itself posts.
  events_->clearPosted();
  // Called directly, without the tap, so the action is tested apart from the key handling.
  escape->quickPress(milliseconds(500), false);
  auto posted = events_->posted();
  ASSERT_EQ(posted.size(), 2U);
  for (std::size_t index = 0; index < 2; ++index) {
    EXPECT_EQ(posted[index].location, AS::kCGHIDEventTap);
    EXPECT_EQ(posted[index].event.type(), index == 0 ? AS::kCGEventKeyDown : AS::kCGEventKeyUp);
    // 53 is the Escape key's code, and its empty flags keep the Hyper modifiers out of the
    // keystroke.
    EXPECT_EQ(tolvane::keyCode(posted[index].event), 53);
    EXPECT_EQ(posted[index].event.flags().rawValue, 0U);
  }
  EXPECT_EQ(recorder.takeKinds(), std::vector<std::size_t>{kindOf<CapsEvent::EscTriggered>()});

  // A used press, no action, or a disabled key: nothing.
  events_->clearPosted();
  escape->quickPress(milliseconds(10), true);
  escape->setQuickPressAction(std::nullopt);
  escape->quickPress(milliseconds(10), false);
  // The action is put back so that being disabled is the only reason left for the last press to do
  // nothing.
  escape->setQuickPressAction(HK::QuickPressAction::triggerEscape);
  escape->disable();
  escape->quickPress(milliseconds(10), false);
  EXPECT_TRUE(events_->posted().empty());

  // A refused toggle is recorded and changes no state.
  auto toggle = make(HK::QuickPressAction::triggerKey);
  toggle->enable();
  // Set only after enabling, which changes the lock state too and would fail with it.
  capsLockRefusal_ = 5;
  toggle->quickPress(milliseconds(500), false);
  // Still the off state from enabling: the tracked value changes only when the toggle succeeds.
  EXPECT_EQ(toggle->capsLockEnabled(), false);
  // The recorder still holds events from the steps before, so only the last one is compared.
  EXPECT_EQ(recorder.takeKinds().back(), kindOf<CapsEvent::FailedToToggleCapsLock>());
}

}  // namespace
