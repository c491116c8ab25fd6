#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AppKit/NSApplication.hpp"
#include "AppKit/NSImage.hpp"
#include "AppKit/NSScreen.hpp"
#include "Foundation/Geometry.hpp"
#include "TolvaneDesktopApp/PortalWindows/GridPlacementWindow.hpp"
#include "TolvaneDesktopApp/PortalWindows/GridSelection.hpp"
#include "TolvaneDesktopApp/Records/GeneralRequests.hpp"
#include "TolvaneDesktopApp/WindowManagement/GridPlacementController.hpp"
#include "TolvaneKit/Concurrency/Continuation.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"
#include "TolvaneMacOSUtils/Accessibility/AXUIElement.hpp"

namespace tolvane::PortalWindows {

// The grid placement overlay: asked to place one window of another
// application, it shows a grid and a preview window on every screen,
// follows the pointer from screen to screen, and writes the frame of the
// cells the user drags out through accessibility. One overlay at a time: a
// second `show` takes the first down and shows nothing. Every way out
// (placement, cancel, Escape, settings, a click in another of our windows)
// goes through `dismiss`, which lets the waiting `show` return. Main actor;
// the process's one instance is installed as the window-management seam's
// shared controller.
class GridPlacementController final : public tolvane::GridPlacementController,
                                      public std::enable_shared_from_this<GridPlacementController> {
 public:
  struct Environment {
    // Sends "general.openSettings" to the main window's page (the program:
    // through the application's context).
    std::function<Async<void>(GeneralOpenSettingsRequestInput)> openSettings;
  };

  static std::shared_ptr<GridPlacementController> make(Environment environment);
  explicit GridPlacementController(Environment environment);
  ~GridPlacementController() override;

  // Throws `CommonError` "No screen found" when there is no screen at all;
  // otherwise returns when the overlay has gone.
  Async<void> show(AXUIElement axWindow, Foundation::CGRect windowRect, std::string appName,
                   std::shared_ptr<AppKit::NSImage> appIcon) override;
  // Moves and resizes the window to the selection's part of the screen
  // (three attempts), then dismisses the overlay.
  void applyPlacement(const AXUIElement& axWindow, const std::shared_ptr<AppKit::NSScreen>& screen,
                      const GridSelection& selection);
  void dismiss() override;

  bool isShown() const { return !gridWindows_.empty(); }
  const std::vector<std::shared_ptr<GridPlacementWindow>>& gridWindows() const { return gridWindows_; }
  const std::vector<std::shared_ptr<GridHighlightWindow>>& highlightWindows() const { return highlightWindows_; }

  // The event monitor's two cases: a press in a window that is no grid
  // dismisses the overlay and is swallowed (true); a move onto another
  // screen makes that screen's grid the active one.
  bool handleMouseDown(AppKit::NSWindowNumber windowNumber);
  void handleMouseMoved(Foundation::CGPoint location);
  // Turns "AXEnhancedUserInterface" off on the application for the writes;
  // answers whether it was on (and so is to be turned on again). A failed
  // write does not stop the placement.
  static bool disableEnhancedUserInterface(const std::optional<AXUIElement>& application);

  // The log's texts.
  static constexpr const char* kNoScreenFound = "No screen found";
  static constexpr int kPlacementAttempts = 3;
  static constexpr const char* kSettingsFailed = "Failed to open Window Management settings from grid placement";
  static constexpr const char* kSettingsRoute = "/extensions/e:t:window-management";

 private:
  void setUp(const AXUIElement& axWindow, const std::shared_ptr<AppKit::NSScreen>& target, const std::string& appName,
             const std::shared_ptr<AppKit::NSImage>& appIcon);
  GridPlacementViewModel::Callbacks callbacks(const AXUIElement& axWindow,
                                              const std::shared_ptr<AppKit::NSScreen>& screen);
  std::shared_ptr<GridPlacementWindow> activeGridWindow() const;
  void makeActiveGridKey() const;
  void removeEventMonitor();

  Environment environment_;
  std::vector<std::shared_ptr<GridPlacementWindow>> gridWindows_;
  std::vector<std::shared_ptr<GridHighlightWindow>> highlightWindows_;
  std::optional<Continuation<void>> continuation_;
  std::shared_ptr<AppKit::NSApplication::EventMonitor> eventMonitor_;
};

// The program's environment: the request goes through the application's
// context to the main window's page.
GridPlacementController::Environment programGridPlacementEnvironment();

}  // namespace tolvane::PortalWindows
