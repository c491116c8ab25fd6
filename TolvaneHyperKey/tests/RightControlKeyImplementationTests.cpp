// Caps Lock as the Hyper key through right Control: the press, its use by
// other keys, the quick presses, secure input and its mirror handler, over
// a recording event system and key remapper and through the interceptor.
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
#include "TolvaneHyperKey/HyperKey+RightControlKeyImplementation.hpp"
#include "TolvaneKitTesting/DrivenMainLoop.hpp"
#include "TolvaneKitTesting/ManualClock.hpp"
#include "TolvaneMacOSUtils/Keyboard/CGEvent+Keyboard.hpp"

namespace {

namespace AS = ApplicationServices;
namespace RCHK = tolvane::HyperKey;
namespace RCHID = tolvane::HID;
using RCHK::testing::kindOf;
using RCEvent = RCHK::DiagnosticsEvent;
using std::chrono::milliseconds;

// Control, Option and Command, without Shift.
constexpr std::uint64_t kRCHyper = 0x1C0000;
// The device bits of left Control (0x1), left Command (0x8) and left Option (0x20). Together with
// the hyper flags they make 0x1C0029, as if the three left-hand keys were held.
constexpr std::uint64_t kRCLeftBits = 0x1 | 0x8 | 0x20;
// Right Control down: Control and its right device bit.
constexpr std::uint64_t kRightControlDown = 0x40000 | 0x2000;

// One call of the secure input handler, with the modifiers kept as raw bits.
struct MirrorCall {
  bool mirror;
  std::uint16_t modifiers;
};

// The press itself arrives through the tap here, as a flags change of right Control, so
// throughTap() drives the whole state and no HID stream is needed.
class RightControlKeyImplementationTest : public ::testing::Test {
 protected:
  RightControlKeyImplementationTest() {
    RCHK::Diagnostics::resetForTesting();
    AS::installEventService(events_);
    AS::installAccessibilityService(accessibility_);
  }
  // The implementation is destroyed while the fakes are still installed, as undoing the remap or
  // releasing a held press may need them. The bounded wait for the tap threads comes before the
  // services are removed.
  ~RightControlKeyImplementationTest() override {
    implementation_.reset();
    loop_.poll();
    auto deadline = std::chrono::steady_clock::now() + tolvane::testing::kWaitBound;
    while (tolvane::Keyboard::Interceptor::runningTapThreads() > 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::yield();
    }
    AS::installAccessibilityService(nullptr);
    AS::installEventService(nullptr);
    RCHK::Diagnostics::resetForTesting();
  }

  // Builds the implementation over the fakes, keeps one reference in the fixture and returns
  // another. The callbacks capture the fixture, which is why the destructor drops the
  // implementation before any member goes.
  std::shared_ptr<RCHK::RightControlKeyImplementation> make(std::optional<RCHK::QuickPressAction> action) {
    RCHK::RightControlServices services;
    services.capsLock.remapper = remapper_;
    // A refusal throws before the state is noted, so capsLockStates_ lists just the changes that
    // went through. The flag is read on each call, so a test can set it before enable().
    services.capsLock.setCapsLockState = [this](bool on) {
      if (refuseCapsLock_) throw RCHID::Error(RCHID::Error::Case::failedToSetSystemState, 5);
      capsLockStates_.push_back(on);
    };
    services.capsLock.romanSwitchState = [] { return false; };
    services.capsLock.toggleLastLatinInputSource = [] {};
    services.capsLock.clock = clock_;
    services.secureInputMirrorHandler = [this](bool mirror, tolvane::Keyboard::Modifiers modifiers) {
      mirrorCalls_.push_back({mirror, modifiers.rawValue()});
    };
    implementation_ =
        std::make_shared<RCHK::RightControlKeyImplementation>(AS::CGEventFlags{kRCHyper}, action, services);
    return implementation_;
  }

  // An empty result has two readings: with a recorded failure there was no tap or no answer in
  // time, and without one the tap dropped the event.
  std::optional<AS::CGEvent> throughTap(const AS::CGEventRef& event) {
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
  // Caps Lock as the tap sees it after the remap: a flags change with right Control's key code,
  // carrying 0x42000 when down and 0 when up.
  static AS::CGEventRef rightControl(bool down) {
    return RCHK::testing::flagsChangedEvent(RCHK::kRightControlKeyCode, down ? kRightControlDown : 0);
  }

  tolvane::testing::DrivenMainLoop loop_;
  std::shared_ptr<tolvane::testing::ManualClock> clock_ = std::make_shared<tolvane::testing::ManualClock>();
  std::shared_ptr<RCHK::testing::RecordingEventService> events_ =
      std::make_shared<RCHK::testing::RecordingEventService>();
  std::shared_ptr<ApplicationServices::testing::FakeAccessibilityService> accessibility_ =
      std::make_shared<ApplicationServices::testing::FakeAccessibilityService>(true);
  std::shared_ptr<RCHK::testing::RecordingKeyRemapper> remapper_ =
      std::make_shared<RCHK::testing::RecordingKeyRemapper>();
  std::shared_ptr<RCHK::RightControlKeyImplementation> implementation_;
  std::vector<bool> capsLockStates_;
  bool refuseCapsLock_ = false;
  std::vector<MirrorCall> mirrorCalls_;
};

TEST_F(RightControlKeyImplementationTest, HeldWithAnotherKeyAddsTheHyperFlagsAndReleasesWithoutAction) {
  auto key = make(RCHK::QuickPressAction::triggerEscape);
  // Before enabling, events pass untouched.
  auto early = rightControl(true);
  {
    // Calling handle() directly leaves the locking to the caller, so the test takes the handler's
    // mutex. The inner block gives it back before the key is enabled and events go through the
    // tap.
    std::lock_guard lock(key->eventTapHandler()->mutex);
    EXPECT_EQ(key->eventTapHandler()->handle(early).verdict.kind,
              tolvane::Keyboard::Interceptor::EventModification::Kind::passthrough);
  }
  key->enable();
  // Caps Lock takes over right Control, and the real right Control moves to left Control.
  // Otherwise the two keys would look the same to the tap.
  EXPECT_EQ(remapper_->active, (RCHK::KeyMap{{RCHID::Key::capsLock, RCHID::Key::rightControl},
                                             {RCHID::Key::rightControl, RCHID::Key::leftControl}}));
  auto pressed = throughTap(rightControl(true));
  ASSERT_TRUE(pressed);
  EXPECT_EQ(pressed->type(), AS::kCGEventFlagsChanged);
  // The press leaves the tap as a left Command change (key code 55), not as right Control, with
  // all the hyper flags already set.
  EXPECT_EQ(tolvane::keyCode(*pressed), 55);
  EXPECT_EQ(pressed->flags().rawValue, kRCHyper | kRCLeftBits);
  // Key-downs and key-ups are both rewritten. The letter comes in with 0x52000, loses Caps Lock
  // (0x10000) and right Control's bit (0x2000), and leaves with 0x1C0029.
  for (bool down : {true, false}) {
    auto letter = throughTap(RCHK::testing::keyEvent(0, down, kRightControlDown | 0x10000));
    ASSERT_TRUE(letter);
    EXPECT_EQ(letter->flags().rawValue, 0x40000 | kRCHyper | kRCLeftBits) << "no Caps Lock, no right-Control bit";
  }
  events_->clearPosted();
  auto released = throughTap(rightControl(false));
  ASSERT_TRUE(released);
  EXPECT_EQ(released->flags().rawValue, 0U);
  EXPECT_TRUE(events_->posted().empty()) << "a used press runs no action";
}

// Apps must see the hyper flags end before Escape arrives, or they would read Hyper and Escape.
// The handler therefore posts a flags change with 0 itself, then Escape down and up, and drops the
// original release so that it does not come twice.
TEST_F(RightControlKeyImplementationTest, ALoneEscapePressPostsTheReleaseThenEscape) {
  auto key = make(RCHK::QuickPressAction::triggerEscape);
  key->enable();
  throughTap(rightControl(true));
  events_->clearPosted();
  auto released = throughTap(rightControl(false));
  EXPECT_FALSE(released) << "the release itself is dropped";
  auto posted = events_->posted();
  ASSERT_EQ(posted.size(), 3U);
  EXPECT_EQ(posted[0].event.type(), AS::kCGEventFlagsChanged);
  EXPECT_EQ(posted[0].event.flags().rawValue, 0U);
  EXPECT_EQ(posted[1].event.type(), AS::kCGEventKeyDown);
  EXPECT_EQ(tolvane::keyCode(posted[1].event), 53);
  EXPECT_EQ(posted[2].event.type(), AS::kCGEventKeyUp);
  EXPECT_EQ(tolvane::keyCode(posted[2].event), 53);
}

TEST_F(RightControlKeyImplementationTest, ALoneKeyPressTogglesCapsLockFromTheThreshold) {
  auto key = make(RCHK::QuickPressAction::triggerKey);
  key->enable();
  // Enabling turns Caps Lock off once, so the toggling below starts from a known state; the list
  // is then cleared to hold the toggles alone.
  EXPECT_EQ(capsLockStates_, std::vector<bool>{false});
  capsLockStates_.clear();
  // The order matters. 74 ms is one short of the threshold and changes nothing, 75 ms turns Caps
  // Lock on, and 10 ms is enough to turn it off again because the threshold applies to turning on.
  for (auto held : {milliseconds(74), milliseconds(75), milliseconds(10)}) {
    throughTap(rightControl(true));
    clock_->advance(held);
    throughTap(rightControl(false));
    // Runs main-loop work left by the release before the next press, whose effect depends on
    // whether Caps Lock is on.
    loop_.poll();
  }
  // 74 ms: nothing; 75 ms: on; then any lone press: off.
  EXPECT_EQ(capsLockStates_, (std::vector<bool>{true, false}));
}

// Turning secure input on ends a held press by posting a release with no flags, so the hyper flags
// do not stay stuck. The mirror handler is told of both changes, on and off.
TEST_F(RightControlKeyImplementationTest, SecureInputEndsAHeldPressAndTellsTheMirror) {
  auto key = make(RCHK::QuickPressAction::triggerKey);
  key->enable();
  throughTap(rightControl(true));
  events_->clearPosted();
  key->secureInputChanged(true);
  auto posted = events_->posted();
  ASSERT_EQ(posted.size(), 1U);
  EXPECT_EQ(posted[0].event.flags().rawValue, 0U);
  key->secureInputChanged(false);
  EXPECT_EQ(events_->posted().size(), 1U) << "turning off resets nothing";
  ASSERT_EQ(mirrorCalls_.size(), 2U);
  EXPECT_TRUE(mirrorCalls_[0].mirror);
  EXPECT_FALSE(mirrorCalls_[1].mirror);
  // Both sides are turned into Modifiers first, since the raw bits recorded need not be laid out
  // like event flags.
  EXPECT_EQ(tolvane::Keyboard::Modifiers(mirrorCalls_[0].modifiers),
            tolvane::Keyboard::Modifiers(AS::CGEventFlags{kRCHyper}));
  // With right Control still physically down, the reset posts nothing.
  throughTap(rightControl(true));
  events_->clearPosted();
  // The reset asks the event service whether right Control is down. Here it is, whereas in the
  // first half no key was marked as held and a release was posted.
  events_->setHeld(RCHK::kRightControlKeyCode, true);
  key->secureInputChanged(true);
  EXPECT_TRUE(events_->posted().empty());
}

// Failing to set Caps Lock is not fatal: enable() goes on, and the tap handles presses as usual.
TEST_F(RightControlKeyImplementationTest, ARefusedCapsLockStateStillEnablesAndDisablingUndoesAll) {
  refuseCapsLock_ = true;
  auto key = make(RCHK::QuickPressAction::triggerKey);
  EXPECT_NO_THROW(key->enable());
  EXPECT_TRUE(key->isEnabled());
  EXPECT_TRUE(key->health().keyEventHandlerActive);
  throughTap(rightControl(true));
  events_->clearPosted();
  // Disabled in the middle of a press, the implementation still has to end it, or the hyper flags
  // would outlast the key.
  key->disable();
  EXPECT_EQ(events_->posted().size(), 1U) << "the held press is released";
  EXPECT_EQ(remapper_->active, std::nullopt);
  EXPECT_FALSE(key->health().keyEventHandlerActive);
  // Asserted rather than expected, because back() on an empty vector is undefined.
  ASSERT_FALSE(mirrorCalls_.empty());
  EXPECT_FALSE(mirrorCalls_.back().mirror);
  // After disabling, events pass untouched.
  auto late = rightControl(true);
  // Declared after the key, so the lock is freed before the test's reference to the handler's
  // owner goes.
  std::lock_guard lock(key->eventTapHandler()->mutex);
  EXPECT_EQ(key->eventTapHandler()->handle(late).verdict.kind,
            tolvane::Keyboard::Interceptor::EventModification::Kind::passthrough);
  EXPECT_EQ(late->flags().rawValue, kRightControlDown);
}

// A refused remap fails with the keyboard's name. A refused tap comes after the remap, which stays
// active through the failed enable() and is undone when the implementation is destroyed.
TEST_F(RightControlKeyImplementationTest, ARefusedRemapFailsWithTheKeyboardAndARefusedTapUndoesTheRemap) {
  remapper_->refuseMap = true;
  remapper_->refusingKeyboard = "Magic Keyboard";
  auto refused = make(RCHK::QuickPressAction::triggerKey);
  try {
    refused->enable();
    ADD_FAILURE() << "enabled";
  } catch (const RCHK::StartupError& error) {
    EXPECT_EQ(error.keyboardName(), "Magic Keyboard");
  }
  remapper_->refuseMap = false;
  accessibility_->setTrusted(false);
  // This replaces the fixture's reference, but the first implementation lives on through refused,
  // so its destructor does not run between the two starts.
  auto untrusted = make(RCHK::QuickPressAction::triggerKey);
  EXPECT_THROW(untrusted->enable(), RCHK::StartupError);
  EXPECT_TRUE(remapper_->active) << "the remap stays until the implementation goes";
  // Dropping the fixture's reference is not enough: untrusted still holds the second
  // implementation, and its destructor, which resets the map, runs once that goes too.
  implementation_.reset();
  untrusted.reset();
  refused.reset();
  EXPECT_EQ(remapper_->active, std::nullopt);
}

}  // namespace
