#pragma once

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "TolvaneDesktopApp/ApplicationObservers/ApplicationObject.hpp"
#include "TolvaneDesktopApp/GlobalHotkeys/HotkeysRegistry.hpp"
#include "TolvaneDesktopApp/MenuBarExtras/UserNotificationManagerInterface.hpp"
#include "TolvaneDesktopApp/Neighbours/AccessibilityHelperService.hpp"
#include "TolvaneDesktopApp/SystemHandlers/SpotlightGestureInterface.hpp"
#include "TolvaneDesktopApp/Windows/MainWindowInterface.hpp"
#include "TolvaneDesktopApp/Windows/WindowControllerInterface.hpp"
#include "TolvaneMacOSUtils/SystemIntegration/WebKitWindowVisibilitySwizzle.hpp"

namespace tolvane {

// Remembers which placeholder steps were reached: the first time a step is
// reached it logs "<step> not available yet" (info, "macos-app", a
// breadcrumb only); later times log nothing. One per services object,
// shared by its placeholders. Any thread: placeholders are reached from
// whatever thread their caller runs on, so a lock (held only to look up and
// insert the name, never while logging) guards the set.
class PlaceholderSteps {
 public:
  // Notes that `step` was reached.
  void reached(std::string_view step);
  // Whether `step` was reached.
  bool wasReached(std::string_view step) const;

 private:
  mutable std::mutex mutex_;
  std::set<std::string, std::less<>> reached_;
};

// The launcher window until the window subsystem exists: every operation
// does nothing, the queries give a window that is on no screen, has no
// shortcut, zoom 1 and the default presentation mode.
class PlaceholderMainWindow final : public MainWindowInterface {
 public:
  explicit PlaceholderMainWindow(std::shared_ptr<PlaceholderSteps> steps) : steps_(std::move(steps)) {}

  Async<void> primePersistentWebKitVisibility() override;
  void orderFrontRegardless() override;
  NSWindow::PresentationMode presentationMode() const override;
  void setPresentationMode(NSWindow::PresentationMode mode) override;
  void setDisplayMode(MainWindow::DisplayMode mode) override;
  double uiZoom() const override;
  void setUiZoom(double zoom) override;
  std::optional<ScreenIdentifier> screen() const override;
  std::optional<Keyboard::Shortcut> shortcutSubscription() const override;
  void setShortcut(std::optional<Keyboard::Shortcut> shortcut) override;
  void autoSwitchInputSource(std::optional<std::string> id) override;

 private:
  std::shared_ptr<PlaceholderSteps> steps_;
};

// The window controller until the window subsystem exists: no page window
// is ever open and no window is cached; opening does nothing, no cached
// window is made and a slot keeps nothing.
class PlaceholderWindowController final : public WindowControllerInterface {
 public:
  explicit PlaceholderWindowController(std::shared_ptr<PlaceholderSteps> steps) : steps_(std::move(steps)) {}

  std::shared_ptr<PageWindowInterface> pageWindow(PageWindow window) const override;
  void setPageWindow(PageWindow window, std::shared_ptr<PageWindowInterface> page) override;
  std::shared_ptr<PageWindowInterface> makeCachedWindow(PageWindow window, MainWindowInterface::ScreenIdentifier screen,
                                                        std::optional<double> uiZoom) override;
  Async<void> open(FrontendIdentifier page, std::optional<AnyCodableValue> payload) override;
  void toggleMain() override;
  Async<void> toggleFeedback() override;
  Async<void> openSettings() override;
  Async<void> openWelcome() override;
  Async<void> openMainFromWelcome() override;
  Async<void> closeAll() override;
  void applyActivationBehavior(ActivationBehavior behavior) override;
  Async<void> refreshThemeBackgroundColors(SettingsGetGeneralSettingsRequestOutput settings) override;
  bool isCachingWindows() const override;
  void setCachingWindows(bool caching) override;

 private:
  std::shared_ptr<PlaceholderSteps> steps_;
};

// The hotkey registry until global hotkeys exist: registers nothing.
class PlaceholderHotkeys final : public HotkeysRegistry {
 public:
  explicit PlaceholderHotkeys(std::shared_ptr<PlaceholderSteps> steps) : steps_(std::move(steps)) {}
  void setUp(Map hotkeys) override;

 private:
  std::shared_ptr<PlaceholderSteps> steps_;
};

// The automatic quitting service until it exists: schedules nothing.
class PlaceholderAutoQuitApplicationService final : public AutoQuitApplicationServiceInterface {
 public:
  explicit PlaceholderAutoQuitApplicationService(std::shared_ptr<PlaceholderSteps> steps) : steps_(std::move(steps)) {}
  void start() override;
  void update(std::vector<Rule> rules) override;

 private:
  std::shared_ptr<PlaceholderSteps> steps_;
};

// The application object until the application observers exist: every
// set-up does nothing; the start time is the one given. The program's
// adapter derives from it and overrides the set-ups it performs for real.
class PlaceholderApplicationObject : public ApplicationObject {
 public:
  PlaceholderApplicationObject(std::shared_ptr<PlaceholderSteps> steps, double startTime)
      : steps_(std::move(steps)), startTime_(startTime) {}

  double startTime() const override { return startTime_; }

  void setUpLogOptions() override;
  void setUpFileLog() override;
  void setUpSentry() override;
  void setUpAppRelocationMonitor() override;
  void registerDefaults() override;
  void setUpWebKitLogging() override;

  Async<void> setUpLaunchAtLogin(bool enabled) override;
  void setUpTidyMenuBar(bool enabled) override;
  void setUpHyperKey(std::optional<HID::Key> key, bool includeShift,
                     std::optional<HyperKey::QuickPressAction> quickPressAction) override;
  void setUpClipboard(bool enabled) override;
  void setUpSnippetActorsObserver(SnippetActor::Configuration configuration) override;
  Async<void> setUpNotesMenuBarToggle(bool enabled, bool showToggle) override;
  std::shared_ptr<AutoQuitApplicationServiceInterface> autoQuitApplicationService() override;
  void setAppTogglerBehavior(AppToggler::Behavior behavior) override;

  void setUpCommandEscapeSubscription() override;
  void installFrontmostEntityHistory(std::size_t capacity) override;
  void setUpApplicationsObserver() override;
  void setUpFrontmostAppObserver() override;
  void setUpSecureInputMonitor() override;
  void setUpMenuBarOwningAppObserver() override;
  Async<void> setUpKeyboardLayoutObserver() override;
  void setupSessionObserver() override;
  void setupNetworkObserver() override;
  void setUpPowerSourceObserver() override;
  void setUpEventStoreObserver() override;
  void setUpContactsObserver() override;
  void setUpSystemIconStyleObserver() override;
  void setUpPermissionsMonitor() override;

  Async<void> cleanUpMenuBarForTermination() override;

 protected:
  void reached(std::string_view step) const { steps_->reached(step); }

 private:
  std::shared_ptr<PlaceholderSteps> steps_;
  const double startTime_;
  std::shared_ptr<AutoQuitApplicationServiceInterface> autoQuit_;  // on the main actor, made on first use
};

// The WebKit visibility exchange until the wrappers exist: installs nothing.
class PlaceholderWebKitWindowVisibilitySwizzle final : public WebKitWindowVisibilitySwizzle {
 public:
  explicit PlaceholderWebKitWindowVisibilitySwizzle(std::shared_ptr<PlaceholderSteps> steps)
      : steps_(std::move(steps)) {}
  void install() override;

 private:
  std::shared_ptr<PlaceholderSteps> steps_;
};

// The notification centre's delegate until it exists: handles nothing.
class PlaceholderUserNotificationManager final : public UserNotificationManagerInterface {
 public:
  explicit PlaceholderUserNotificationManager(std::shared_ptr<PlaceholderSteps> steps) : steps_(std::move(steps)) {}
  void becomeNotificationCenterDelegate() override;
  Async<void> handleClick(std::string id, std::string targetWindowId) override;

 private:
  std::shared_ptr<PlaceholderSteps> steps_;
};

// The Spotlight gesture operations until they exist: nothing to undo, the
// Dock's preferences never change.
class PlaceholderSpotlightGesture final : public SpotlightGestureInterface {
 public:
  explicit PlaceholderSpotlightGesture(std::shared_ptr<PlaceholderSteps> steps) : steps_(std::move(steps)) {}
  void unhookInterceptor() override;
  bool setDockGesturePreferences(bool spotlight, bool desktop) override;
  Async<void> restartDock() override;

 private:
  std::shared_ptr<PlaceholderSteps> steps_;
};

// An accessibility helper for a process that is never trusted; opening a
// session does nothing.
class PlaceholderAccessibilityHelper final : public AccessibilityHelperService {
 public:
  explicit PlaceholderAccessibilityHelper(std::shared_ptr<PlaceholderSteps> steps) : steps_(std::move(steps)) {}
  bool isProcessTrusted() const override;
  Async<void> start() override;
  Async<void> observeMenuBarChange() override;

 private:
  std::shared_ptr<PlaceholderSteps> steps_;
};

}  // namespace tolvane
