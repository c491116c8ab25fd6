#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/Error.hpp"
#include "TolvaneDesktopApp/Neighbours/NeighbourServices.hpp"

namespace tolvane::testing {

// The one ordered record of every step that the recording doubles were
// asked to take, shared by all of them: "Owner.member(arguments)" lines in
// call order. Any thread (harmonisation's tasks run on the shared pool).
class Transcript {
 public:
  void record(std::string line);
  std::vector<std::string> lines() const;
  // The lines that begin with `prefix`, in order.
  std::vector<std::string> linesStartingWith(std::string_view prefix) const;
  // How many lines equal `line`.
  std::size_t count(std::string_view line) const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

// Logging, the guards and the launch facts: records each call; the answers
// are the fields. `exitProcess` records "exit(<status>)" and returns.
class RecordingLaunchProcess final : public LaunchProcessServices {
 public:
  explicit RecordingLaunchProcess(std::shared_ptr<Transcript> transcript) : transcript_(std::move(transcript)) {}
  void setBufferLogs(std::int64_t capacity) override;
  void terminateIfRunningFromUnsupportedLocation() override;
  bool acquireSingleInstance() override;
  void handleAnotherInstanceRunning() override;
  void exitProcess(int status) override;
  void startProcessSession() override;
  void endProcessSession() override;
  bool isLaunchedAtLogin() override;
  bool isSilentRestart() override;

  bool anotherInstanceRunning = false;
  bool launchedAtLogin = false;
  bool silentRestart = false;

 private:
  std::shared_ptr<Transcript> transcript_;
};

// A page window that keeps its zoom; visible as the test sets it.
class RecordingPageWindow final : public PageWindowInterface {
 public:
  RecordingPageWindow(std::shared_ptr<Transcript> transcript, std::string name, double zoom = 1);
  double uiZoom() const override { return zoom_; }
  void setUiZoom(double zoom) override;
  bool isVisible() const override { return visible; }
  const std::string& name() const { return name_; }

  bool visible = false;

 private:
  std::shared_ptr<Transcript> transcript_;
  std::string name_;
  double zoom_;
};

// The launcher window: keeps its presentation mode, zoom and shortcut;
// `autoSwitchInputSource` throws `inputSourceError` when one is set.
class RecordingMainWindow final : public MainWindowInterface {
 public:
  explicit RecordingMainWindow(std::shared_ptr<Transcript> transcript) : transcript_(std::move(transcript)) {}

  Async<void> primePersistentWebKitVisibility() override;
  void orderFrontRegardless() override;
  NSWindow::PresentationMode presentationMode() const override { return presentationMode_; }
  void setPresentationMode(NSWindow::PresentationMode mode) override;
  void setDisplayMode(MainWindow::DisplayMode mode) override;
  double uiZoom() const override { return zoom_; }
  void setUiZoom(double zoom) override;
  std::optional<ScreenIdentifier> screen() const override { return screen_; }
  std::optional<Keyboard::Shortcut> shortcutSubscription() const override { return shortcut_; }
  void setShortcut(std::optional<Keyboard::Shortcut> shortcut) override;
  void autoSwitchInputSource(std::optional<std::string> id) override;

  Foundation::AnyError inputSourceError;
  std::optional<ScreenIdentifier> screen_;
  // What the factory gave the window to call when its page is first ready.
  std::function<void()> endStartupTrace;

 private:
  std::shared_ptr<Transcript> transcript_;
  NSWindow::PresentationMode presentationMode_ = NSWindow::PresentationMode::screenContainingMouse;
  double zoom_ = 1;
  std::optional<Keyboard::Shortcut> shortcut_;
};

// The window controller; a test opens page windows with `openPageWindow`
// (unrecorded). Storing in a slot records "Windows.settings = SettingsWindow"
// ("= nil" when dropped); making a cached window records
// "SettingsWindow.init(screen: 3)" ("AiChatWindow.init(screen: 3, uiZoom:
// 1.5)") and gives a hidden `RecordingPageWindow` of that name.
class RecordingWindowController final : public WindowControllerInterface {
 public:
  explicit RecordingWindowController(std::shared_ptr<Transcript> transcript) : transcript_(std::move(transcript)) {}

  void openPageWindow(PageWindow window, std::shared_ptr<PageWindowInterface> page) { pages_[window] = page; }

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
  bool isCachingWindows() const override { return caching_; }
  void setCachingWindows(bool caching) override;

 private:
  std::shared_ptr<Transcript> transcript_;
  std::map<PageWindow, std::shared_ptr<PageWindowInterface>> pages_;
  bool caching_ = false;
};

// The hotkey registry: records the ids it is given, in the map's order, and
// keeps the last map.
class RecordingHotkeys final : public HotkeysRegistry {
 public:
  explicit RecordingHotkeys(std::shared_ptr<Transcript> transcript) : transcript_(std::move(transcript)) {}
  void setUp(Map hotkeys) override;
  Map lastHotkeys;

 private:
  std::shared_ptr<Transcript> transcript_;
};

class RecordingAutoQuitApplicationService final : public AutoQuitApplicationServiceInterface {
 public:
  explicit RecordingAutoQuitApplicationService(std::shared_ptr<Transcript> transcript)
      : transcript_(std::move(transcript)) {}
  void start() override;
  void update(std::vector<Rule> rules) override;

 private:
  std::shared_ptr<Transcript> transcript_;
};

// The application object: records every set-up; `setUpLaunchAtLogin`
// throws `launchAtLoginError` when one is set.
class RecordingApplicationObject final : public ApplicationObject {
 public:
  explicit RecordingApplicationObject(std::shared_ptr<Transcript> transcript, double startTime = 0)
      : transcript_(std::move(transcript)), startTime_(startTime) {}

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

  Foundation::AnyError launchAtLoginError;
  // The configurations the snippet observer was started with.
  std::vector<SnippetActor::Configuration> snippetConfigurations;

 private:
  void record(std::string line) const { transcript_->record(std::move(line)); }

  std::shared_ptr<Transcript> transcript_;
  double startTime_;
  std::shared_ptr<RecordingAutoQuitApplicationService> autoQuit_;
};

class RecordingWebKitWindowVisibilitySwizzle final : public WebKitWindowVisibilitySwizzle {
 public:
  explicit RecordingWebKitWindowVisibilitySwizzle(std::shared_ptr<Transcript> transcript)
      : transcript_(std::move(transcript)) {}
  void install() override;

 private:
  std::shared_ptr<Transcript> transcript_;
};

class RecordingUserNotificationManager final : public UserNotificationManagerInterface {
 public:
  explicit RecordingUserNotificationManager(std::shared_ptr<Transcript> transcript)
      : transcript_(std::move(transcript)) {}
  void becomeNotificationCenterDelegate() override;
  Async<void> handleClick(std::string id, std::string targetWindowId) override;

 private:
  std::shared_ptr<Transcript> transcript_;
};

// The Spotlight gesture operations: each throws its error when one is set;
// the Dock's preferences report `preferencesChanged`.
class RecordingSpotlightGesture final : public SpotlightGestureInterface {
 public:
  explicit RecordingSpotlightGesture(std::shared_ptr<Transcript> transcript) : transcript_(std::move(transcript)) {}
  void unhookInterceptor() override;
  bool setDockGesturePreferences(bool spotlight, bool desktop) override;
  Async<void> restartDock() override;

  Foundation::AnyError unhookError;
  Foundation::AnyError preferencesError;
  Foundation::AnyError restartError;
  bool preferencesChanged = false;

 private:
  std::shared_ptr<Transcript> transcript_;
};

// The accessibility helper: trusted or not as set; each call throws its
// error when one is set.
class RecordingAccessibilityHelper final : public AccessibilityHelperService {
 public:
  explicit RecordingAccessibilityHelper(std::shared_ptr<Transcript> transcript) : transcript_(std::move(transcript)) {}
  bool isProcessTrusted() const override { return trusted; }
  Async<void> start() override;
  Async<void> observeMenuBarChange() override;

  bool trusted = true;
  Foundation::AnyError startError;
  Foundation::AnyError observeError;

 private:
  std::shared_ptr<Transcript> transcript_;
};

// Every double over one transcript, and the services object made of them.
// The factories record their calls: "MainWindow.init(startupTracer:)" (and
// keep the window they made in `mainWindow`), "Hotkeys.init()",
// "FileSystemWatchdog.init(userSearchScopes: [a, b])" (returning none),
// "WindowManagement.respectStageManager = true".
struct RecordingNeighbours {
  RecordingNeighbours();

  NeighbourServices services();

  std::shared_ptr<Transcript> transcript = std::make_shared<Transcript>();
  std::shared_ptr<RecordingLaunchProcess> process;
  std::shared_ptr<RecordingApplicationObject> application;
  std::shared_ptr<RecordingWindowController> windows;
  std::shared_ptr<RecordingMainWindow> mainWindow;
  std::shared_ptr<RecordingHotkeys> hotkeys;
  std::shared_ptr<RecordingWebKitWindowVisibilitySwizzle> swizzle;
  std::shared_ptr<RecordingUserNotificationManager> notifications;
  std::shared_ptr<RecordingSpotlightGesture> spotlight;
  std::shared_ptr<RecordingAccessibilityHelper> accessibility;
};

// A text for transcripts of any error: its description.
std::string describe(const Foundation::AnyError& error);

}  // namespace tolvane::testing
