#include "TolvaneDesktopApp/Neighbours/LauncherShortcutWindow.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "TolvaneDesktopAppNeighboursTesting/RecordingNeighbours.hpp"

namespace tolvane {
namespace {

using Lines = std::vector<std::string>;

TEST(LauncherShortcutWindowTest, TheWrappedWindowAnswersAndActs) {
  testing::RecordingNeighbours neighbours;
  neighbours.mainWindow->screen_ = 4;
  LauncherShortcutWindow window(neighbours.mainWindow, neighbours.windows);
  window.orderFrontRegardless();
  window.setUiZoom(1.5);
  window.setPresentationMode(MacOSUI::NSWindow::PresentationMode::screenContainingMouse);
  window.autoSwitchInputSource(std::string("com.apple.keylayout.US"));
  EXPECT_EQ(window.uiZoom(), 1.5);
  EXPECT_EQ(window.screen(), 4);
  EXPECT_EQ(window.presentationMode(), MacOSUI::NSWindow::PresentationMode::screenContainingMouse);
  EXPECT_EQ(neighbours.transcript->lines(),
            (Lines{"MainWindow.orderFrontRegardless()", "MainWindow.uiZoom = 1.5",
                   "MainWindow.presentationMode = " +
                       std::string(rawValue(MacOSUI::NSWindow::PresentationMode::screenContainingMouse)),
                   "MainWindow.autoSwitchInputSource(id: com.apple.keylayout.US)"}));
}

// The shortcut is the wrapper's own: the wrapped window never sees it.
TEST(LauncherShortcutWindowTest, NoShortcutIsSubscribedUntilOneIsSet) {
  testing::RecordingNeighbours neighbours;
  LauncherShortcutWindow window(neighbours.mainWindow, neighbours.windows);
  EXPECT_EQ(window.shortcutSubscription(), std::nullopt);
  window.setShortcut(std::nullopt);
  EXPECT_EQ(window.shortcutSubscription(), std::nullopt);
  EXPECT_TRUE(neighbours.transcript->linesStartingWith("MainWindow.setShortcut").empty());
}

}  // namespace
}  // namespace tolvane
