// A modifier key as the Hyper key: the flags rule on key-down and
// flags-changed events, the Shift rule, and enabling through the
// interceptor over a recording event system.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "ApplicationServices/AccessibilityService.hpp"
#include "ApplicationServicesTesting/FakeAccessibilityService.hpp"
#include "HyperKeyTestSupport.hpp"
#include "TolvaneHyperKey/HyperKey+ModifierKeyImplementation.hpp"
#include "TolvaneKitTesting/DrivenMainLoop.hpp"

namespace {

namespace AS = ApplicationServices;
namespace HKM = tolvane::HyperKey;
namespace ModHID = tolvane::HID;
using HKM::testing::kindOf;
using ModifierConfig = HKM::ModifierKeyImplementation::Config;
using MEvent = HKM::DiagnosticsEvent;
using MKind = tolvane::Keyboard::Interceptor::EventModification::Kind;

// Control 0x40000, Option 0x80000 and Command 0x100000 together; Shift would add 0x20000 and give
// 0x1E0000.
constexpr std::uint64_t kModifierHyper = 0x1C0000;

// The flag tests build an EventTapHandler and call it directly, with no tap involved. The enabling
// test goes through implementation_ and so depends on the services installed here.
class ModifierKeyImplementationTest : public ::testing::Test {
 protected:
  // The services are installed globally, so they have to be in place before a test enables an
  // implementation.
  ModifierKeyImplementationTest() {
    HKM::Diagnostics::resetForTesting();
    AS::installEventService(events_);
    AS::installAccessibilityService(accessibility_);
  }
  // The implementation goes first, and the loop then runs what that left queued. The fakes are
  // uninstalled after the wait for the tap threads, since a thread still running could otherwise
  // find its event service gone.
  ~ModifierKeyImplementationTest() override {
    implementation_.reset();
    loop_.poll();
    auto deadline = std::chrono::steady_clock::now() + tolvane::testing::kWaitBound;
    // The deadline bounds the wait: a thread that does not end delays teardown by kWaitBound
    // instead of hanging the run.
    while (tolvane::Keyboard::Interceptor::runningTapThreads() > 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::yield();
    }
    AS::installAccessibilityService(nullptr);
    AS::installEventService(nullptr);
    HKM::Diagnostics::resetForTesting();
  }

  // Members are destroyed in reverse order, so the loop, declared first, outlasts the fakes and
  // the implementation.
  tolvane::testing::DrivenMainLoop loop_;
  std::shared_ptr<HKM::testing::RecordingEventService> events_ =
      std::make_shared<HKM::testing::RecordingEventService>();
  // Starts out trusted; setTrusted(false) later makes enable() fail.
  std::shared_ptr<ApplicationServices::testing::FakeAccessibilityService> accessibility_ =
      std::make_shared<ApplicationServices::testing::FakeAccessibilityService>(true);
  std::unique_ptr<HKM::ModifierKeyImplementation> implementation_;
};

// The handler edits the event in place and still answers passthrough, so the outcome is read from
// the event's flags and not from the verdict.
TEST_F(ModifierKeyImplementationTest, LeftOptionAddsTheHyperFlagsToKeyDownsOnly) {
  HKM::ModifierKeyImplementation::EventTapHandler handler(
      ModifierConfig{ModHID::Key::leftOption, false, AS::CGEventFlags{kModifierHyper}});
  HKM::testing::DiagnosticsRecorder recorder;
  // A while left Option is down (Option and its left bit).
  auto down = HKM::testing::keyEvent(0, true, 0x80000 | 0x20);
  EXPECT_EQ(handler.handle(down).kind, MKind::passthrough);
  // 0x80020 loses the left Option bit 0x20 and gains 0x1C0000. Option is already part of that, so
  // the result is 0x1C0000.
  EXPECT_EQ(down->flags().rawValue, 0x80000U | kModifierHyper);
  auto recorded = recorder.take();
  ASSERT_EQ(recorded.size(), 1U);
  // std::get throws if the record is of another kind, which fails the test as well.
  const auto& modified = std::get<MEvent::HyperKeyModifiedEvent>(recorded[0]);
  EXPECT_EQ(modified.originalFlags, 0x80020U);
  EXPECT_EQ(modified.modifiedFlags, 0x80000U | kModifierHyper);
  // The key-up is not this handler's.
  auto up = HKM::testing::keyEvent(0, false, 0x80020);
  EXPECT_EQ(handler.handle(up).kind, MKind::passthrough);
  EXPECT_EQ(up->flags().rawValue, 0x80020U);
  EXPECT_TRUE(recorder.take().empty());
}

TEST_F(ModifierKeyImplementationTest, AFlagsChangeWithoutTheKeyIsNotMatched) {
  HKM::ModifierKeyImplementation::EventTapHandler handler(
      ModifierConfig{ModHID::Key::rightCommand, false, AS::CGEventFlags{kModifierHyper}});
  HKM::testing::DiagnosticsRecorder recorder;
  // Left Command down: the right one's bit (0x10) is missing.
  auto change = HKM::testing::flagsChangedEvent(55, 0x100000 | 0x8);
  EXPECT_EQ(handler.handle(change).kind, MKind::passthrough);
  EXPECT_EQ(change->flags().rawValue, 0x100008U);
  auto recorded = recorder.take();
  ASSERT_EQ(recorded.size(), 1U);
  const auto& notMatched = std::get<MEvent::EventFlagsNotMatched>(recorded[0]);
  EXPECT_EQ(notMatched.eventType, AS::kCGEventFlagsChanged);
  EXPECT_EQ(notMatched.flags, 0x100008U);
  // The rule looks at the device bit, not at the generic Command flag: 0x100008 has Command set,
  // yet 0x100008 & 0x10 is 0.
  EXPECT_EQ(notMatched.expected, 0x10U);
  // With the right bit: matched, changed in place.
  auto matched = HKM::testing::flagsChangedEvent(54, 0x100000 | 0x10);
  handler.handle(matched);
  // The matched bit 0x10 is removed and Command merges into the hyper flags: 0x100010 becomes
  // 0x1C0000.
  EXPECT_EQ(matched->flags().rawValue, 0x100000U | kModifierHyper);
}

// flags is what the key-down carries in and expected what it carries out; name labels a failure.
struct ModShiftCase {
  const char* name;
  ModHID::Key key;
  bool includeShift;
  std::uint64_t flags;
  AS::CGKeyCode otherShiftHeld;  // 0: none
  std::uint64_t expected;
};

// Generic Shift is 0x20000, the left key's bit 0x2 and the right key's 0x4. With left Shift as the
// Hyper key, 0x20002 becomes 0x1C0000. With right Shift (60) held too, 0x20006 loses 0x2 but keeps
// 0x20004, which gives 0x1E0004. Holding 56, the Hyper key itself, does not count as the other
// Shift.
TEST_F(ModifierKeyImplementationTest, ShiftAsTheHyperKeyDropsShiftUnlessTheOtherOneIsDown) {
  const std::uint64_t withShift = 0x1E0000;
  const std::vector<ModShiftCase> cases{
      {"left Shift, no Shift", ModHID::Key::leftShift, false, 0x20000 | 0x2, 0, kModifierHyper},
      {"left Shift, right Shift down", ModHID::Key::leftShift, false, 0x20000 | 0x2 | 0x4, 60,
       0x20000 | 0x4 | kModifierHyper},
      {"left Shift, left Shift's code held", ModHID::Key::leftShift, false, 0x20000 | 0x2, 56, kModifierHyper},
      {"right Shift, left Shift down", ModHID::Key::rightShift, false, 0x20000 | 0x4 | 0x2, 56,
       0x20000 | 0x2 | kModifierHyper},
      {"left Shift, Shift included", ModHID::Key::leftShift, true, 0x20000 | 0x2, 0, withShift},
  };
  for (const auto& testCase : cases) {
    // Both Shift keys are set on each pass, so one held in an earlier case does not leak into the
    // next.
    events_->setHeld(56, testCase.otherShiftHeld == 56);
    events_->setHeld(60, testCase.otherShiftHeld == 60);
    // The config carries the choice twice, as includeShift and within the flags, so the two are
    // kept in step.
    const std::uint64_t hyper = testCase.includeShift ? withShift : kModifierHyper;
    HKM::ModifierKeyImplementation::EventTapHandler handler(
        ModifierConfig{testCase.key, testCase.includeShift, AS::CGEventFlags{hyper}});
    auto down = HKM::testing::keyEvent(0, true, testCase.flags);
    handler.handle(down);
    EXPECT_EQ(down->flags().rawValue, testCase.expected) << testCase.name;
  }
}

TEST_F(ModifierKeyImplementationTest, EnablingInstallsOnceAndAConfigChangeAppliesInPlace) {
  implementation_ = std::make_unique<HKM::ModifierKeyImplementation>(
      ModifierConfig{ModHID::Key::leftControl, false, AS::CGEventFlags{kModifierHyper}});
  EXPECT_FALSE(implementation_->health().keyEventHandlerActive);
  implementation_->enable();
  implementation_->enable();
  auto health = implementation_->health();
  EXPECT_TRUE(health.keyEventHandlerActive);
  EXPECT_EQ(health.keyEventListenerMask, 5) << "key-down and flags-changed only";
  EXPECT_EQ(implementation_->physicalKey(), ModHID::Key::leftControl);
  // The new config goes to the handler, and physicalKey() reports it at once, without a disable()
  // and enable() in between.
  implementation_->eventTapHandler()->setConfig(
      ModifierConfig{ModHID::Key::rightOption, false, AS::CGEventFlags{kModifierHyper}});
  EXPECT_EQ(implementation_->physicalKey(), ModHID::Key::rightOption);
  implementation_->disable();
  EXPECT_FALSE(implementation_->health().keyEventHandlerActive);

  // Trust is withdrawn after the first implementation is disabled, so the refusal below concerns
  // the new one alone.
  accessibility_->setTrusted(false);
  auto untrusted = std::make_unique<HKM::ModifierKeyImplementation>(
      ModifierConfig{ModHID::Key::leftControl, false, AS::CGEventFlags{kModifierHyper}});
  // A try block in place of EXPECT_THROW, because the error's case has to be read as well.
  // ADD_FAILURE does not throw, so an enable() that succeeds is still reported.
  try {
    untrusted->enable();
    ADD_FAILURE() << "enabled without trust";
  } catch (const HKM::StartupError& error) {
    EXPECT_EQ(error.errorCase(), HKM::StartupError::Case::missingAccessibilityPermissions);
  }
  EXPECT_FALSE(untrusted->health().keyEventHandlerActive);
}

}  // namespace
