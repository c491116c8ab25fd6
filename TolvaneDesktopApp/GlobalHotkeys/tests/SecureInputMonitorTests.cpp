// The Secure Input monitor on the simulated desktop: the world's secure
// input flag, typing focus and frontmost application, the check's delay in
// virtual time.
#include "TolvaneDesktopApp/GlobalHotkeys/SecureInputMonitor.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "AppKit/NSWorkspace.hpp"
#include "HotkeysTestSupport.hpp"
#include "SimulatedDesktop/SimulatedWorkspace.hpp"
#include "SimulatedDesktop/World.hpp"

namespace {

using namespace std::chrono_literals;
using namespace tolvane;
using SimulatedDesktop::World;

constexpr const char* kLostFocus = "Secure Input remained active after owner app lost focus";
constexpr const char* kTerminated = "Secure Input remained active after owner app terminated";

class SecureInputMonitorTest : public tolvane::testing::HotkeysFixture {
 protected:
  SecureInputMonitorTest() {
    AppKit::NSWorkspace::install(std::make_shared<SimulatedDesktop::SimulatedWorkspace>(sharedLink(), selfPid()));
  }
  ~SecureInputMonitorTest() override {
    monitor_.reset();
    runUntilIdle();
  }

  void makeMonitor() {
    SecureInputMonitor::Dependencies dependencies;
    dependencies.clock = time().continuous();
    monitor_ = SecureInputMonitor::make(std::move(dependencies));
    runUntilIdle();
  }
  pid_t launchApplication(const std::string& bundleIdentifier) {
    return launch(SimulatedDesktop::ApplicationDescription{.bundleIdentifier = bundleIdentifier,
                                                           .localizedName = bundleIdentifier});
  }
  void activate(pid_t pid) {
    query("activate", [pid](World& world) { world.activate(pid); });
    runUntilIdle();
  }
  void secureInputOf(pid_t pid, bool on) {
    query("secureInput", [pid, on](World& world) { world.secureInput(on, pid); });
    runUntilIdle();
  }

  std::shared_ptr<SecureInputMonitor> monitor_;
};

TEST_F(SecureInputMonitorTest, AnOwnerThatLosesFocusIsNamedOnceAfterAQuarterSecond) {
  auto editor = launchFrontmostEditor();
  auto other = launchApplication("com.example.Other");
  activate(editor);
  secureInputOf(editor, true);
  makeMonitor();
  ASSERT_TRUE(monitor_->session());
  EXPECT_EQ(monitor_->session()->bundleId, "com.example.Editor");

  activate(other);
  runFor(249ms);
  EXPECT_TRUE(logged(kLostFocus).empty());
  runFor(1ms);
  auto warnings = logged(kLostFocus);
  ASSERT_EQ(warnings.size(), 1U);
  EXPECT_NE(warnings.front().find("com.example.Editor"), std::string::npos) << warnings.front();
  EXPECT_NE(warnings.front().find("com.example.Other"), std::string::npos) << warnings.front();
  EXPECT_NE(warnings.front().find(std::to_string(editor)), std::string::npos) << warnings.front();

  // At most one warning per owner: later switches schedule nothing.
  activate(editor);
  activate(other);
  runFor(1s);
  EXPECT_EQ(logged(kLostFocus).size(), 1U);
  EXPECT_TRUE(monitor_->session()) << "the owner stays until Secure Input goes off";
}

// The application frontmost when the monitor starts is no activation: only
// a later change of the frontmost application schedules the check.
TEST_F(SecureInputMonitorTest, TheApplicationFrontmostAtTheStartIsNoActivation) {
  auto editor = launchFrontmostEditor();
  auto other = launchApplication("com.example.Other");
  activate(other);
  // The owner types in the background.
  query("typingFocus", [editor](World& world) { world.setTypingFocus(editor); });
  secureInputOf(editor, true);
  makeMonitor();
  ASSERT_TRUE(monitor_->session());
  ASSERT_EQ(monitor_->session()->bundleId, "com.example.Editor");
  runFor(1s);
  EXPECT_TRUE(logged(kLostFocus).empty()) << "no switch has happened yet";

  activate(editor);
  activate(other);
  runFor(250ms);
  auto warnings = logged(kLostFocus);
  ASSERT_EQ(warnings.size(), 1U) << "the real loss of focus is named";
  EXPECT_NE(warnings.front().find("com.example.Other"), std::string::npos) << warnings.front();
}

TEST_F(SecureInputMonitorTest, AnOwnerThatEndsIsNamedAsTerminatedAndForgotten) {
  auto editor = launchFrontmostEditor();
  launchApplication("com.example.Other");
  activate(editor);
  // Another process keeps Secure Input on after the owner ends.
  secureInputOf(5'000'001, true);
  secureInputOf(editor, true);
  makeMonitor();
  ASSERT_TRUE(monitor_->session());
  query("terminate", [editor](World& world) { world.terminate(editor); });
  runUntilIdle();
  runFor(250ms);
  EXPECT_EQ(logged(kTerminated).size(), 1U);
  EXPECT_TRUE(logged(kLostFocus).empty());
  EXPECT_FALSE(monitor_->session());
}

TEST_F(SecureInputMonitorTest, SecureInputGoingOffDuringTheWaitLogsNothing) {
  auto editor = launchFrontmostEditor();
  auto other = launchApplication("com.example.Other");
  activate(editor);
  secureInputOf(editor, true);
  makeMonitor();
  activate(other);
  runFor(100ms);
  secureInputOf(editor, false);
  EXPECT_FALSE(monitor_->session());
  runFor(1s);
  EXPECT_TRUE(logged(kLostFocus).empty());
  EXPECT_TRUE(logged(kTerminated).empty());
}

TEST_F(SecureInputMonitorTest, OurOwnApplicationWithTheTypingFocusIsNoOwner) {
  auto other = launchApplication("com.example.Other");
  activate(selfPid());
  secureInputOf(selfPid(), true);
  makeMonitor();
  EXPECT_FALSE(monitor_->session());
  activate(other);
  runFor(1s);
  EXPECT_TRUE(logged(kLostFocus).empty());
}

TEST_F(SecureInputMonitorTest, ASecondInstanceOfTheOwnerSchedulesNothing) {
  auto editor = launchFrontmostEditor();
  auto twin = launchApplication("com.example.Editor");
  activate(editor);
  secureInputOf(editor, true);
  makeMonitor();
  auto application = AppKit::NSWorkspace::shared().runningApplication(twin);
  ASSERT_TRUE(application);
  monitor_->applicationActivated(*application);
  runFor(1s);
  EXPECT_TRUE(logged(kLostFocus).empty());
  // Another application's activation does schedule the check.
  application->bundleIdentifier = "com.example.Other";
  monitor_->applicationActivated(*application);
  runFor(250ms);
  EXPECT_EQ(logged(kLostFocus).size(), 1U);
}

}  // namespace
