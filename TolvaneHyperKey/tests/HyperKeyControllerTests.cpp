// The Hyper key controller over the real implementations, a recording
// event system and key remapper, a table of running applications, a
// temporary record folder and a workspace observation the test drives.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ApplicationServices/AccessibilityService.hpp"
#include "ApplicationServices/CGEventTapList.hpp"
#include "ApplicationServicesTesting/FakeAccessibilityService.hpp"
#include "Dispatch/Notify.hpp"
#include "HyperKeyTestSupport.hpp"
#include "IOKit/IOHIDManager.hpp"
#include "TolvaneHyperKey/HyperKey+Controller.hpp"
#include "TolvaneHyperKey/HyperKey+Environment.hpp"
#include "TolvaneHyperKey/HyperKey+ModifierKeyImplementation.hpp"
#include "TolvaneHyperKey/HyperKey+RegularKeyImplementation.hpp"
#include "TolvaneHyperKey/HyperKey+RightControlKeyImplementation.hpp"
#include "TolvaneKitTesting/DrivenMainLoop.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"
#include "TolvaneLog/SystemLog.hpp"
#include "TolvaneLogTesting/RecordingSystemLog.hpp"
#include "TolvaneMacOSUtils/Keyboard/CGEvent+Keyboard.hpp"

namespace {

namespace AS = ApplicationServices;
namespace CHK = tolvane::HyperKey;
namespace cfs = std::filesystem;
using CKey = tolvane::HID::Key;
using CHK::testing::kindOf;
using CEvent = CHK::DiagnosticsEvent;

// The workspace observation the controller makes: its reactions while it
// lives, and how many were made.
struct FakeWorkspace {
  std::optional<CHK::Controller::WorkspaceReactions> reactions;
  int observations = 0;
  struct Token {
    std::shared_ptr<FakeWorkspace> owner;
    int number = 0;
    // Only the newest observation's end clears the reactions.
    ~Token() {
      if (owner && owner->observations == number) owner->reactions.reset();
    }
  };
  // Runs a reaction from a copy (the reaction may end this observation).
  template <class F>
  void react(F pick) {
    ASSERT_TRUE(reactions) << "no observation";
    auto copy = *reactions;
    pick(copy);
  }
};

class HyperKeyControllerTest : public ::testing::Test {
 protected:
  HyperKeyControllerTest() {
    tolvane::Log::setSystemLogs(tolvane::Log::SystemSettings(false, false));
    CHK::Diagnostics::resetForTesting();
    CHK::Controller::resetForTesting();
    recorder_.emplace();
    AS::installEventService(events_);
    AS::installAccessibilityService(accessibility_);
    CHK::Environment::setPidfileBaseDirectory(base_.path());
    CHK::Environment::Processes processes;
    const CHK::Environment::RunningApplication self{::getpid(), "com.tolvane.test", "Tolvane",
                                                    Foundation::Date::fromTimeIntervalSinceReferenceDate(1000)};
    processes.application = [self](pid_t pid) -> std::optional<CHK::Environment::RunningApplication> {
      if (pid == self.processIdentifier) return self;
      return std::nullopt;
    };
    processes.applications = [](std::string_view) { return std::vector<CHK::Environment::RunningApplication>{}; };
    processes.current = [self] { return self; };
    CHK::Environment::setProcessesForTesting(processes);

    CHK::Controller::Services services;
    services.capsLock.remapper = remapper_;
    services.capsLock.setCapsLockState = [](bool) {};
    services.capsLock.romanSwitchState = [] { return false; };
    services.capsLock.toggleLastLatinInputSource = [] {};
    services.observeWorkspaceEvents = [workspace = workspace_](CHK::Controller::WorkspaceReactions reactions) {
      workspace->reactions = std::move(reactions);
      ++workspace->observations;
      auto token = std::make_shared<FakeWorkspace::Token>();
      token->owner = workspace;
      token->number = workspace->observations;
      return std::shared_ptr<void>(token);
    };
    CHK::Controller::setServices(services);
  }
  ~HyperKeyControllerTest() override {
    CHK::Controller::resetForTesting();
    loop_.poll();
    auto deadline = std::chrono::steady_clock::now() + tolvane::testing::kWaitBound;
    while (tolvane::Keyboard::Interceptor::runningTapThreads() > 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::yield();
    }
    CHK::Environment::setProcessesForTesting(std::nullopt);
    CHK::Environment::setPidfileBaseDirectory(std::nullopt);
    AS::installAccessibilityService(nullptr);
    AS::installEventService(nullptr);
    CHK::Diagnostics::resetForTesting();
  }

  std::size_t records() const {
    const auto folder = base_ / "HyperKey" / "pid";
    if (!cfs::exists(folder)) return 0;
    return static_cast<std::size_t>(std::distance(cfs::directory_iterator(folder), cfs::directory_iterator()));
  }
  std::size_t logged(const std::string& text) const {
    auto texts = logging_.systemLog().texts();
    return static_cast<std::size_t>(std::count_if(
        texts.begin(), texts.end(), [&text](const std::string& line) { return line.find(text) != std::string::npos; }));
  }

  tolvane::testing::LoggingScope logging_;
  tolvane::testing::DrivenMainLoop loop_;
  tolvane::testing::TemporaryFolder base_;
  std::shared_ptr<CHK::testing::RecordingEventService> events_ =
      std::make_shared<CHK::testing::RecordingEventService>();
  std::shared_ptr<ApplicationServices::testing::FakeAccessibilityService> accessibility_ =
      std::make_shared<ApplicationServices::testing::FakeAccessibilityService>(true);
  std::shared_ptr<CHK::testing::RecordingKeyRemapper> remapper_ =
      std::make_shared<CHK::testing::RecordingKeyRemapper>();
  std::shared_ptr<FakeWorkspace> workspace_ = std::make_shared<FakeWorkspace>();
  std::optional<CHK::testing::DiagnosticsRecorder> recorder_;
};

TEST_F(HyperKeyControllerTest, TheSameConfigurationTwiceKeepsTheObjectsAndWritesOneMoreRecord) {
  recorder_->take();
  CHK::Controller::enable(CKey::leftControl, false, std::nullopt);
  auto* first = CHK::Controller::activeImplementationForTesting();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(records(), 1U);
  EXPECT_EQ(recorder_->takeKinds(), std::vector<std::size_t>{kindOf<CEvent::HyperKeyEnabled>()});
  CHK::Controller::enable(CKey::leftControl, false, std::nullopt);
  EXPECT_EQ(CHK::Controller::activeImplementationForTesting(), first);
  EXPECT_EQ(workspace_->observations, 1);
  EXPECT_EQ(records(), 2U);
  EXPECT_TRUE(recorder_->take().empty());
  EXPECT_TRUE(CHK::Controller::isEnabled());
  EXPECT_EQ(CHK::Controller::activePhysicalKey(), CKey::leftControl);
  ASSERT_TRUE(CHK::Controller::activeHealth());
  EXPECT_TRUE(CHK::Controller::activeHealth()->keyEventHandlerActive);
  EXPECT_EQ(CHK::Diagnostics::activePhysicalKey(), CKey::leftControl);
}

TEST_F(HyperKeyControllerTest, AnotherModifierIsReconfiguredInPlace) {
  recorder_->take();
  CHK::Controller::enable(CKey::leftControl, false, std::nullopt);
  auto* first = CHK::Controller::activeImplementationForTesting();
  recorder_->take();
  CHK::Controller::enable(CKey::rightOption, true, std::nullopt);
  EXPECT_EQ(CHK::Controller::activeImplementationForTesting(), first);
  EXPECT_EQ(CHK::Controller::activePhysicalKey(), CKey::rightOption);
  auto* modifier = dynamic_cast<CHK::ModifierKeyImplementation*>(first);
  ASSERT_NE(modifier, nullptr);
  EXPECT_EQ(modifier->eventTapHandler()->config(),
            (CHK::ModifierKeyImplementation::Config{CKey::rightOption, true, AS::CGEventFlags{0x1E0000}}));
  EXPECT_EQ(logged("Updating Hyper Key"), 1U);
  auto recorded = recorder_->take();
  ASSERT_EQ(recorded.size(), 1U);
  const auto& changed = std::get<CEvent::ConfigurationChanged>(recorded[0]);
  EXPECT_EQ(changed.key, CKey::rightOption);
  EXPECT_TRUE(changed.includeShift);
}

TEST_F(HyperKeyControllerTest, TheKeyChoosesTheImplementation) {
  CHK::Controller::enable(CKey::rightControl, false, CHK::QuickPressAction::triggerKey);
  EXPECT_NE(dynamic_cast<CHK::ModifierKeyImplementation*>(CHK::Controller::activeImplementationForTesting()), nullptr)
      << "right Control is a modifier key";
  CHK::Controller::enable(CKey::capsLock, false, CHK::QuickPressAction::triggerKey);
  EXPECT_NE(dynamic_cast<CHK::CapsLockKeyImplementation*>(CHK::Controller::activeImplementationForTesting()), nullptr);
  EXPECT_EQ(remapper_->active, (CHK::KeyMap{{CKey::capsLock, CKey::f20}}));
  CHK::Controller::setUseRightControlForCapsLock(true);
  CHK::Controller::enable(CKey::capsLock, false, CHK::QuickPressAction::triggerKey);
  EXPECT_NE(dynamic_cast<CHK::RightControlKeyImplementation*>(CHK::Controller::activeImplementationForTesting()),
            nullptr);
  EXPECT_EQ(remapper_->active,
            (CHK::KeyMap{{CKey::capsLock, CKey::rightControl}, {CKey::rightControl, CKey::leftControl}}));
  EXPECT_EQ(workspace_->observations, 3) << "a new kind, a new observation";
}

TEST_F(HyperKeyControllerTest, AFailedStartIsReportedKeptAndStreamedToLateSubscribers) {
  CHK::Controller::enable(CKey::leftControl, false, std::nullopt);
  accessibility_->setTrusted(false);
  recorder_->take();
  EXPECT_THROW(CHK::Controller::enable(CKey::capsLock, false, CHK::QuickPressAction::triggerKey), CHK::StartupError);
  EXPECT_FALSE(CHK::Controller::isHyperKeyActive());
  EXPECT_EQ(CHK::Controller::activeHealth(), std::nullopt);
  EXPECT_EQ(CHK::Diagnostics::activePhysicalKey(), std::nullopt);
  ASSERT_NE(CHK::Controller::startupFailure(), nullptr);
  EXPECT_TRUE(CHK::Controller::isEnabled()) << "the configuration stays as it was";
  EXPECT_EQ(CHK::Controller::state().key, CKey::leftControl);
  EXPECT_EQ(recorder_->takeKinds().back(), kindOf<CEvent::FailedToStartHyperKey>());
  const std::string text =
      "Tolvane requires Accessibility permissions to use Hyper Key. Grant permission in System Settings > Privacy & "
      "Security > Accessibility then restart Tolvane.";
  auto errors = CHK::Controller::errors();
  auto first = tolvane::testing::runBlocking(
      [errors]() -> tolvane::Async<std::optional<CHK::Error>> { co_return co_await errors.next(); });
  ASSERT_TRUE(first);
  EXPECT_EQ(first->failedToStart.description, text);
  // No observation any more: nothing reacts until the next start.
  EXPECT_FALSE(workspace_->reactions);
  // Without a HID system a function key fails with the set-up error.
  accessibility_->setTrusted(true);
  EXPECT_THROW(CHK::Controller::enable(CKey::f5, false, std::nullopt), CHK::StartupError);
}

TEST_F(HyperKeyControllerTest, LockThenSleepPausesOnceAndTheUnlockReinstalls) {
  CHK::Controller::enable(CKey::leftOption, false, std::nullopt);
  ASSERT_EQ(records(), 1U);
  recorder_->take();
  workspace_->react([](auto& reactions) { reactions.onScreenLock(); });
  workspace_->react([](auto& reactions) { reactions.onSleep(); });
  EXPECT_TRUE(CHK::Controller::isPaused());
  EXPECT_FALSE(CHK::Controller::isHyperKeyActive());
  EXPECT_EQ(records(), 0U) << "no record while paused";
  EXPECT_EQ(recorder_->takeKinds(), std::vector<std::size_t>{kindOf<CEvent::HyperKeyDisabled>()});
  EXPECT_EQ(logged("Paused Hyper Key on locked screen"), 1U);
  EXPECT_EQ(logged("Paused Hyper Key on system sleep"), 1U);
  // A wake with the screen locked waits for the unlock.
  workspace_->react([](auto& reactions) { reactions.onWake(true); });
  EXPECT_TRUE(CHK::Controller::isPaused());
  workspace_->react([](auto& reactions) { reactions.onScreenUnlock(); });
  EXPECT_TRUE(CHK::Controller::isHyperKeyActive());
  EXPECT_EQ(CHK::Controller::activePhysicalKey(), CKey::leftOption);
  EXPECT_EQ(records(), 1U);
  EXPECT_EQ(logged("Reinstalled Hyper Key from locked screen"), 1U);
  EXPECT_TRUE(recorder_->take().empty()) << "a reinstall changes no configuration";
  // A wake with the screen unlocked reinstalls a running key afresh.
  const int observations = workspace_->observations;
  workspace_->react([](auto& reactions) { reactions.onWake(false); });
  EXPECT_TRUE(CHK::Controller::isHyperKeyActive());
  EXPECT_EQ(workspace_->observations, observations + 1) << "installed again";
  EXPECT_EQ(recorder_->takeKinds(), std::vector<std::size_t>{kindOf<CEvent::HyperKeyDisabled>()});
  EXPECT_EQ(logged("Reinstalled Hyper Key after wake from sleep"), 1U);
}

TEST_F(HyperKeyControllerTest, DisablingWhilePausedEndsTheObservation) {
  EXPECT_FALSE(CHK::Controller::pause()) << "nothing enabled";
  CHK::Controller::enable(CKey::leftCommand, false, std::nullopt);
  EXPECT_TRUE(CHK::Controller::pause());
  EXPECT_TRUE(workspace_->reactions) << "the paused state keeps the observation";
  recorder_->take();
  CHK::Controller::disable();
  EXPECT_TRUE(recorder_->take().empty()) << "nothing was running";
  EXPECT_FALSE(workspace_->reactions) << "no later unlock reinstalls";
  EXPECT_FALSE(CHK::Controller::isEnabled());
  EXPECT_FALSE(CHK::Controller::isPaused());
  EXPECT_EQ(records(), 0U);
}

TEST_F(HyperKeyControllerTest, DisablingARunningKeyStopsItAndRemovesTheRecord) {
  CHK::Controller::enable(CKey::capsLock, true, CHK::QuickPressAction::triggerEscape);
  recorder_->take();
  CHK::Controller::disable();
  EXPECT_EQ(remapper_->active, std::nullopt);
  EXPECT_EQ(records(), 0U);
  EXPECT_EQ(recorder_->takeKinds().back(), kindOf<CEvent::HyperKeyDisabled>());
  EXPECT_EQ(CHK::Controller::state().key, CKey::capsLock) << "the other fields keep their values";
  EXPECT_EQ(logged("Disabled Hyper Key"), 1U);
}

}  // namespace

namespace {

// The window server's tap list as a test sets it; `failing` makes every
// listing fail.
struct TapTable final : AS::EventTapListService {
  std::optional<std::vector<AS::CGEventTapInformation>> eventTaps() const override {
    std::lock_guard lock(mutex);
    if (failing) return std::nullopt;
    return taps;
  }
  void set(std::vector<AS::CGEventTapInformation> next, bool fail = false) {
    std::lock_guard lock(mutex);
    taps = std::move(next);
    failing = fail;
  }
  mutable std::mutex mutex;
  std::vector<AS::CGEventTapInformation> taps;
  bool failing = false;
};

AS::CGEventTapInformation tap(std::uint32_t id, AS::CGEventTapOptions options) {
  AS::CGEventTapInformation information;
  information.eventTapID = id;
  information.options = options;
  information.tapPoint = AS::kCGSessionEventTap;
  information.enabled = true;
  return information;
}

TEST_F(HyperKeyControllerTest, OnlyActiveFilterTapsMadeOrRemovedAreLogged) {
  auto table = std::make_shared<TapTable>();
  AS::installEventTapListService(table);
  table->set({tap(1, AS::kCGEventTapOptionDefault)});
  CHK::Controller::enable(CKey::leftControl, false, std::nullopt);
  table->set({tap(1, AS::kCGEventTapOptionDefault), tap(2, AS::kCGEventTapOptionListenOnly)});
  Dispatch::notify_post("com.apple.coregraphics.eventTapAdded");
  loop_.poll();
  EXPECT_EQ(logged("Detected event tap creation"), 0U);
  table->set({tap(1, AS::kCGEventTapOptionDefault), tap(2, AS::kCGEventTapOptionListenOnly),
              tap(3, AS::kCGEventTapOptionDefault), tap(4, AS::kCGEventTapOptionDefault)});
  Dispatch::notify_post("com.apple.coregraphics.eventTapAdded");
  loop_.poll();
  EXPECT_EQ(logged("Detected event tap creation"), 2U);
  // A removal while the list cannot be read: every known active tap went.
  table->set({}, true);
  Dispatch::notify_post("com.apple.coregraphics.eventTapRemoved");
  loop_.poll();
  EXPECT_EQ(logged("Failed to fetch event tap count"), 1U);
  EXPECT_EQ(logged("Detected event tap removal"), 3U);
  // Disabled: nothing listens any more.
  CHK::Controller::disable();
  table->set({tap(5, AS::kCGEventTapOptionDefault)});
  Dispatch::notify_post("com.apple.coregraphics.eventTapAdded");
  loop_.poll();
  EXPECT_EQ(logged("Detected event tap creation"), 2U);
  AS::installEventTapListService(nullptr);
}

}  // namespace

namespace {

// The HID system of one function-key test; at its end the controller
// stops and the last key-event stream closes the HID manager.
struct ControllerHIDSystem {
  explicit ControllerHIDSystem(tolvane::testing::DrivenMainLoop& loop) : loop(loop) {
    IOKit::installHIDSystemService(service);
  }
  ~ControllerHIDSystem() {
    CHK::Controller::resetForTesting();
    loop.poll();
    IOKit::installHIDSystemService(nullptr);
  }
  ControllerHIDSystem(const ControllerHIDSystem&) = delete;
  ControllerHIDSystem& operator=(const ControllerHIDSystem&) = delete;

  tolvane::testing::DrivenMainLoop& loop;
  std::shared_ptr<CHK::testing::FakeHIDSystemService> service = std::make_shared<CHK::testing::FakeHIDSystemService>();
};

TEST_F(HyperKeyControllerTest, AnotherFunctionKeyReplacesTheImplementationAndTheSameOneIsReconfigured) {
  ControllerHIDSystem hid(loop_);
  recorder_->take();
  CHK::Controller::enable(CKey::f3, false, CHK::QuickPressAction::triggerKey);
  auto* f3 = dynamic_cast<CHK::RegularKeyImplementation*>(CHK::Controller::activeImplementationForTesting());
  ASSERT_NE(f3, nullptr);
  EXPECT_EQ(remapper_->active, (CHK::KeyMap{{CKey::f3, CKey::leftCommand}}));
  EXPECT_EQ(logged("Enabled Regular Key Hyper Key"), 1U);
  recorder_->take();
  // The same key: its action and flags change in place.
  CHK::Controller::enable(CKey::f3, true, CHK::QuickPressAction::triggerEscape);
  EXPECT_EQ(CHK::Controller::activeImplementationForTesting(), f3);
  EXPECT_EQ(f3->quickPressAction(), CHK::QuickPressAction::triggerEscape);
  EXPECT_EQ(f3->hyperKeyFlags().rawValue, 0x1E0000U);
  EXPECT_EQ(remapper_->mapCount, 1);
  EXPECT_EQ(recorder_->takeKinds(), std::vector<std::size_t>{kindOf<CEvent::ConfigurationChanged>()});
  // Another function key: the old one is stopped, a new one installed.
  CHK::Controller::enable(CKey::f5, false, CHK::QuickPressAction::triggerKey);
  EXPECT_EQ(remapper_->resetCount, 1);
  EXPECT_EQ(remapper_->active, (CHK::KeyMap{{CKey::f5, CKey::leftCommand}}));
  EXPECT_EQ(CHK::Controller::activePhysicalKey(), CKey::f5);
  EXPECT_EQ(workspace_->observations, 2);
  EXPECT_EQ(logged("Enabled Regular Key Hyper Key"), 2U);
  // The keyboards' presses reach the new key through the HID manager.
  loop_.poll();
  events_->clearPosted();
  hid.service->press(0x3E, true);
  loop_.poll();
  hid.service->press(0x3E, false);
  loop_.poll();
  auto posted = events_->posted();
  ASSERT_EQ(posted.size(), 2U);
  EXPECT_EQ(tolvane::keyCode(posted[0].event), 96);
  EXPECT_EQ(tolvane::keyCode(posted[1].event), 96);
}

TEST_F(HyperKeyControllerTest, TheDiagnosticsHealthReadsTheRunningImplementation) {
  ControllerHIDSystem hid(loop_);
  CHK::Controller::enable(CKey::f7, false, std::nullopt);
  auto health = CHK::Controller::activeImplementationForTesting()->health();
  EXPECT_TRUE(CHK::Diagnostics::isHyperKeyActive());
  EXPECT_EQ(CHK::Diagnostics::activePhysicalKey(), CKey::f7);
  EXPECT_EQ(CHK::Diagnostics::keyEventHandlerActive(), true);
  EXPECT_EQ(CHK::Diagnostics::eventTapActive(), health.eventTapActive);
  EXPECT_EQ(CHK::Diagnostics::runLoopSourceValid(), health.runLoopSourceValid);
  EXPECT_EQ(CHK::Diagnostics::keyEventListenerMask(), health.keyEventListenerMask);
  EXPECT_EQ(health.keyEventMonitorActive, true);
  // Paused: nothing is active, every field absent.
  ASSERT_TRUE(CHK::Controller::pause());
  EXPECT_FALSE(CHK::Diagnostics::isHyperKeyActive());
  EXPECT_EQ(CHK::Diagnostics::activePhysicalKey(), std::nullopt);
  EXPECT_EQ(CHK::Diagnostics::keyEventHandlerActive(), std::nullopt);
  EXPECT_EQ(CHK::Diagnostics::eventTapActive(), std::nullopt);
  EXPECT_EQ(CHK::Diagnostics::runLoopSourceValid(), std::nullopt);
  EXPECT_EQ(CHK::Diagnostics::keyEventListenerMask(), std::nullopt);
}

}  // namespace
