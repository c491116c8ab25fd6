#include "TolvaneDesktopApp/Neighbours/Steps/NeighbourStep.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TolvaneDesktopApp/Neighbours/Steps/ApplicationObjectSteps.hpp"
#include "TolvaneDesktopApp/Neighbours/Steps/MainWindowSteps.hpp"
#include "TolvaneDesktopApp/Neighbours/Steps/UserNotificationManagerSteps.hpp"
#include "TolvaneDesktopApp/Neighbours/Steps/WindowControllerSteps.hpp"

namespace tolvane {
namespace {

// One step in its three spellings: the placeholder's record, and the
// recording's call and property set.
TEST(NeighbourStepTest, AStepGivesThePlaceholdersNameAndTheRecordingsLine) {
  struct Case {
    NeighbourStep step;
    std::string selector;
    std::string call;
    std::string set;
  };
  std::vector<Case> cases{
      {MainWindowSteps::kSetShortcut, "MainWindow.setShortcut(_:)", "MainWindow.setShortcut(none)",
       "MainWindow.setShortcut = none"},
      {MainWindowSteps::kUiZoom, "MainWindow.uiZoom", "MainWindow.uiZoom(none)", "MainWindow.uiZoom = none"},
      {ApplicationObjectSteps::kSetUpHyperKey, "Application.setUpHyperKey(key:includeShift:quickPressAction:)",
       "Application.setUpHyperKey(none)", "Application.setUpHyperKey = none"},
      {ApplicationObjectSteps::kAppTogglerBehavior, "AppToggler.behavior", "AppToggler.behavior(none)",
       "AppToggler.behavior = none"},
      {UserNotificationManagerSteps::kBecomeNotificationCenterDelegate, "UNUserNotificationCenter.delegate",
       "UNUserNotificationCenter.delegate(none)", "UNUserNotificationCenter.delegate = none"},
      // The controller's owner as a recording names it.
      {WindowControllerSteps::kToggleMain.of(WindowControllerSteps::kRecordedOwner), "Windows.toggleMain(_:)",
       "Windows.toggleMain(none)", "Windows.toggleMain = none"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.selector);
    EXPECT_EQ(c.step.selector(), c.selector);
    EXPECT_EQ(c.step.call("none"), c.call);
    EXPECT_EQ(c.step.set("none"), c.set);
  }
  EXPECT_EQ(MainWindowSteps::kOrderFrontRegardless.call(), "MainWindow.orderFrontRegardless()");
  EXPECT_EQ(WindowControllerSteps::kOpen.selector(), "Application.Delegate.Windows.open(_:payload:)");
}

TEST(NeighbourStepTest, EachPageWindowHasItsSlotAndItsType) {
  using PageWindow = WindowControllerInterface::PageWindow;
  struct Case {
    PageWindow window;
    std::string slot;
    std::string make;
  };
  std::vector<Case> cases{
      {PageWindow::aiChat, "Application.Delegate.Windows.aiChat", "AiChatWindow.init"},
      {PageWindow::settings, "Application.Delegate.Windows.settings", "SettingsWindow.init"},
      {PageWindow::notes, "Application.Delegate.Windows.notes", "NotesWindow.init"},
      {PageWindow::feedback, "Application.Delegate.Windows.feedback", "FeedbackWindow.init"},
      {PageWindow::themeStudio, "Application.Delegate.Windows.themeStudio", "ThemeStudioWindow.init"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.slot);
    auto step = WindowControllerSteps::pageWindowStep(c.window);
    EXPECT_EQ(step.slot.selector(), c.slot);
    EXPECT_EQ(step.make.selector(), c.make);
  }
  auto settings = WindowControllerSteps::pageWindowStep(PageWindow::settings);
  EXPECT_EQ(settings.slot.of(WindowControllerSteps::kRecordedOwner).set("nil"), "Windows.settings = nil");
  EXPECT_EQ(settings.make.call("screen: 3"), "SettingsWindow.init(screen: 3)");
}

}  // namespace
}  // namespace tolvane
