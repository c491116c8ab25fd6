/*
 * Checks how the launcher window binds its global shortcut and its input source switcher. A test
 * sets a shortcut, lets the desktop settle, then presses the simulated keys; the press travels
 * through the simulated Carbon hot keys to the window's handler, which counts it. The shortcut
 * registry is shared by the whole process, so the fixture resets it both before and after each
 * test.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include "MainWindowTestSupport.hpp"
#include "SimulatedDesktop/SimulatedCarbon.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldHotKeys.hpp"
#include "TolvaneDesktopApp/WebViewWindows/MainWindow.hpp"
#include "TolvaneMacOSUtils/Shortcut/Shortcut+Registry.hpp"

namespace tolvane::testing {
namespace {

using LauncherShortcut = Keyboard::Shortcut;
using LauncherModifiers = Keyboard::Modifiers;

constexpr ApplicationServices::CGKeyCode kLauncherSpace = 49;
constexpr ApplicationServices::CGKeyCode kLauncherOption = 58;

class MainWindowShortcutTests : public MainWindowFixture {
 protected:
  MainWindowShortcutTests() {
    SimulatedDesktop::installCarbon(sharedLink(), ::getpid());
    Keyboard::Shortcut::Registry::resetForTesting();
    runUntilIdle();
  }
  // Runs before the base fixture is torn down, so registrations left by a test go while the
  // simulated desktop still stands.
  ~MainWindowShortcutTests() override { Keyboard::Shortcut::Registry::resetForTesting(); }

  // The handler keeps a plain pointer to the fixture and counts into presses_, so the window must
  // not be used after the fixture is gone.
  std::shared_ptr<MainWindow> makeHotkeyWindow() {
    return makeWindow(true, [this](MainWindow::Environment& environment) {
      environment.hotkeyPressed = [this](MainWindow&) { ++presses_; };
    });
  }
  // Counts what the simulated world holds for this process, not what the window believes it has
  // registered.
  std::size_t registrations() {
    return query("hotKeys", [](SimulatedDesktop::World& world) { return world.hotKeys().registrations(selfPid()); })
        .size();
  }
  void pressOptionSpace() {
    keyboard().press(kLauncherSpace, {kLauncherOption});
    runUntilIdle();
  }

  int presses_ = 0;
  const LauncherShortcut optionSpace_ = LauncherShortcut::keyCode(LauncherModifiers::option(), kLauncherSpace);
};

TEST_F(MainWindowShortcutTests, theHotkeyRunsTheWindowsHandlerAndTheSameShortcutKeepsItsSubscription) {
  auto window = makeHotkeyWindow();
  window->setShortcut(optionSpace_);
  runUntilIdle();
  ASSERT_EQ(window->shortcut(), optionSpace_);
  ASSERT_EQ(registrations(), 1U);
  window->setShortcut(optionSpace_);
  runUntilIdle();
  EXPECT_EQ(registrations(), 1U);
  pressOptionSpace();
  // One press gives exactly one call: setting the same shortcut twice has not subscribed the
  // handler twice.
  EXPECT_EQ(presses_, 1);

  window->setShortcut(std::nullopt);
  runUntilIdle();
  EXPECT_EQ(window->shortcut(), std::nullopt);
  EXPECT_EQ(registrations(), 0U);
}

TEST_F(MainWindowShortcutTests, aRetiredWindowIgnoresTheHotkey) {
  auto window = makeHotkeyWindow();
  window->setShortcut(optionSpace_);
  runUntilIdle();
  window->makeKeyAndOrderFront({}, firstScreen());
  window->retireForReplacement();
  // Lets the retirement reach the desktop before the keys are pressed.
  runUntilIdle();
  pressOptionSpace();
  EXPECT_EQ(presses_, 0);
}

TEST_F(MainWindowShortcutTests, aRejectedInputSourceDropsTheWorkingSwitcherAndThrows) {
  auto window = makeHotkeyWindow();
  auto selected = keyboard().selectedInputSource();
  ASSERT_TRUE(selected);
  window->autoSwitchInputSource(*selected);
  ASSERT_NE(window->inputSourceAutoSwitcher(), nullptr);
  // A failed change does not fall back to the earlier switcher: the working one is gone by the
  // time the exception arrives, and the failure is logged once.
  EXPECT_ANY_THROW(window->autoSwitchInputSource(std::string("com.example.keylayout.Missing")));
  EXPECT_EQ(window->inputSourceAutoSwitcher(), nullptr);
  EXPECT_EQ(count("Failed to configure input source auto-switch"), 1U);
  // Clearing without a switcher logs nothing.
  window->autoSwitchInputSource(std::nullopt);
  EXPECT_EQ(count("Input source auto-switch disabled (setting cleared)"), 0U);
}

}  // namespace
}  // namespace tolvane::testing
