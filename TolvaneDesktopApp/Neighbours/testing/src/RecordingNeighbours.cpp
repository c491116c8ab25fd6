#include "TolvaneDesktopAppNeighboursTesting/RecordingNeighbours.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "TolvaneDesktopApp/Records/SettingsGetGeneralSettingsRequestOutput.hpp"

namespace tolvane::testing {
namespace {

std::string text(bool value) { return value ? "true" : "false"; }

std::string join(const std::vector<std::string>& items) {
  std::string joined;
  for (const auto& item : items) {
    if (!joined.empty()) joined += ", ";
    joined += item;
  }
  return joined;
}

}  // namespace

std::string describe(const Foundation::AnyError& error) { return error ? error->localizedDescription() : "none"; }

// --- Transcript --------------------------------------------------------------

void Transcript::record(std::string line) {
  std::lock_guard lock(mutex_);
  lines_.push_back(std::move(line));
}

std::vector<std::string> Transcript::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

std::vector<std::string> Transcript::linesStartingWith(std::string_view prefix) const {
  std::vector<std::string> found;
  for (auto& line : lines()) {
    if (std::string_view(line).substr(0, prefix.size()) == prefix) found.push_back(std::move(line));
  }
  return found;
}

std::size_t Transcript::count(std::string_view line) const {
  auto all = lines();
  return static_cast<std::size_t>(std::count(all.begin(), all.end(), line));
}

// --- The process ------------------------------------------------------------

void RecordingLaunchProcess::setBufferLogs(std::int64_t capacity) {
  transcript_->record(fmt::format("Log.bufferLogs = Log.BufferSettings(capacity: {})", capacity));
}
void RecordingLaunchProcess::terminateIfRunningFromUnsupportedLocation() {
  transcript_->record("TranslocationGuard.terminateIfRunningFromUnsupportedLocation()");
}
bool RecordingLaunchProcess::acquireSingleInstance() {
  transcript_->record("SingleInstanceGuard.acquire()");
  return anotherInstanceRunning;
}
void RecordingLaunchProcess::handleAnotherInstanceRunning() {
  transcript_->record("SingleInstanceGuard.handleAnotherInstanceRunning()");
}
void RecordingLaunchProcess::exitProcess(int status) { transcript_->record(fmt::format("exit({})", status)); }
void RecordingLaunchProcess::startProcessSession() { transcript_->record("Log.startProcessSession()"); }
void RecordingLaunchProcess::endProcessSession() { transcript_->record("Log.endProcessSession()"); }
bool RecordingLaunchProcess::isLaunchedAtLogin() {
  transcript_->record("AppProcessInfo.isLaunchedAtLogin");
  return launchedAtLogin;
}
bool RecordingLaunchProcess::isSilentRestart() {
  transcript_->record("AppProcessInfo.isSilentRestart");
  return silentRestart;
}

// --- Windows -----------------------------------------------------------------

RecordingPageWindow::RecordingPageWindow(std::shared_ptr<Transcript> transcript, std::string name, double zoom)
    : transcript_(std::move(transcript)), name_(std::move(name)), zoom_(zoom) {}

void RecordingPageWindow::setUiZoom(double zoom) {
  transcript_->record(fmt::format("{}.uiZoom = {}", name_, zoom));
  zoom_ = zoom;
}

Async<void> RecordingMainWindow::primePersistentWebKitVisibility() {
  transcript_->record("MainWindow.primePersistentWebKitVisibility()");
  co_return;
}
void RecordingMainWindow::orderFrontRegardless() { transcript_->record("MainWindow.orderFrontRegardless()"); }
void RecordingMainWindow::setPresentationMode(NSWindow::PresentationMode mode) {
  transcript_->record(fmt::format("MainWindow.presentationMode = {}", rawValue(mode)));
  presentationMode_ = mode;
}
void RecordingMainWindow::setDisplayMode(MainWindow::DisplayMode mode) {
  transcript_->record(fmt::format("MainWindow.displayMode = {}", rawValue(mode)));
}
void RecordingMainWindow::setUiZoom(double zoom) {
  transcript_->record(fmt::format("MainWindow.uiZoom = {}", zoom));
  zoom_ = zoom;
}
void RecordingMainWindow::setShortcut(std::optional<Keyboard::Shortcut> shortcut) {
  transcript_->record(std::string("MainWindow.setShortcut(") + (shortcut ? "shortcut" : "none") + ")");
  shortcut_ = std::move(shortcut);
}
void RecordingMainWindow::autoSwitchInputSource(std::optional<std::string> id) {
  transcript_->record("MainWindow.autoSwitchInputSource(id: " + id.value_or("none") + ")");
  if (inputSourceError) inputSourceError->raise();
}

std::shared_ptr<PageWindowInterface> RecordingWindowController::pageWindow(PageWindow window) const {
  auto found = pages_.find(window);
  return found == pages_.end() ? nullptr : found->second;
}
namespace {

// The window's slot and type names, in the system's spelling.
std::pair<std::string, std::string> names(WindowControllerInterface::PageWindow window) {
  using PageWindow = WindowControllerInterface::PageWindow;
  switch (window) {
    case PageWindow::aiChat:
      return {"aiChat", "AiChatWindow"};
    case PageWindow::settings:
      return {"settings", "SettingsWindow"};
    case PageWindow::notes:
      return {"notes", "NotesWindow"};
    case PageWindow::feedback:
      return {"feedback", "FeedbackWindow"};
    case PageWindow::themeStudio:
      return {"themeStudio", "ThemeStudioWindow"};
  }
  return {"page", "PageWindow"};
}

}  // namespace

void RecordingWindowController::setPageWindow(PageWindow window, std::shared_ptr<PageWindowInterface> page) {
  std::string shown = "nil";
  if (const auto* recording = dynamic_cast<const RecordingPageWindow*>(page.get())) {
    shown = recording->name();
  } else if (page) {
    shown = names(window).second;
  }
  transcript_->record("Windows." + names(window).first + " = " + shown);
  if (page) {
    pages_[window] = std::move(page);
  } else {
    pages_.erase(window);
  }
}
std::shared_ptr<PageWindowInterface> RecordingWindowController::makeCachedWindow(
    PageWindow window, MainWindowInterface::ScreenIdentifier screen, std::optional<double> uiZoom) {
  auto name = names(window).second;
  transcript_->record(uiZoom ? fmt::format("{}.init(screen: {}, uiZoom: {})", name, screen, *uiZoom)
                             : fmt::format("{}.init(screen: {})", name, screen));
  return std::make_shared<RecordingPageWindow>(transcript_, name, uiZoom.value_or(1));
}
Async<void> RecordingWindowController::open(FrontendIdentifier page, std::optional<AnyCodableValue> payload) {
  transcript_->record(fmt::format("Windows.open({}{})", rawValue(page), payload ? ", payload" : ""));
  co_return;
}
void RecordingWindowController::toggleMain() { transcript_->record("Windows.toggleMain()"); }
Async<void> RecordingWindowController::toggleFeedback() {
  transcript_->record("Windows.toggleFeedback()");
  co_return;
}
Async<void> RecordingWindowController::openSettings() {
  transcript_->record("Windows.openSettings()");
  co_return;
}
Async<void> RecordingWindowController::openWelcome() {
  transcript_->record("Windows.openWelcome()");
  co_return;
}
Async<void> RecordingWindowController::openMainFromWelcome() {
  transcript_->record("Windows.openMainFromWelcome()");
  co_return;
}
Async<void> RecordingWindowController::closeAll() {
  transcript_->record("Windows.closeAll()");
  co_return;
}
void RecordingWindowController::applyActivationBehavior(ActivationBehavior behavior) {
  transcript_->record(fmt::format("Windows.applyActivationBehavior({})", rawValue(behavior)));
}
Async<void> RecordingWindowController::refreshThemeBackgroundColors(SettingsGetGeneralSettingsRequestOutput settings) {
  transcript_->record(fmt::format("Windows.refreshThemeBackgroundColors({})", rawValue(settings.appearance)));
  co_return;
}
void RecordingWindowController::setCachingWindows(bool caching) {
  transcript_->record("Windows.isCacheEnabled = " + text(caching));
  caching_ = caching;
}

// --- Hotkeys and automatic quitting --------------------------------------------

void RecordingHotkeys::setUp(Map hotkeys) {
  std::vector<std::string> ids;
  for (const auto& [id, hotkey] : hotkeys) ids.push_back(id);
  transcript_->record("Hotkeys.setUp([" + join(ids) + "])");
  lastHotkeys = std::move(hotkeys);
}

void RecordingAutoQuitApplicationService::start() { transcript_->record("AutoQuitApplicationService.start()"); }
void RecordingAutoQuitApplicationService::update(std::vector<Rule> rules) {
  std::vector<std::string> texts;
  for (const auto& rule : rules) texts.push_back(fmt::format("{}: {}", rule.bundleId, rule.intervalMinutes));
  transcript_->record("AutoQuitApplicationService.update([" + join(texts) + "])");
}

// --- The application object ------------------------------------------------------

void RecordingApplicationObject::setUpLogOptions() { record("Application.setUpLogOptions()"); }
void RecordingApplicationObject::setUpFileLog() { record("Application.setUpFileLog()"); }
void RecordingApplicationObject::setUpSentry() { record("Application.setUpSentry()"); }
void RecordingApplicationObject::setUpAppRelocationMonitor() { record("Application.setUpAppRelocationMonitor()"); }
void RecordingApplicationObject::registerDefaults() { record("Application.registerDefaults()"); }
void RecordingApplicationObject::setUpWebKitLogging() { record("Application.setUpWebKitLogging()"); }
Async<void> RecordingApplicationObject::setUpLaunchAtLogin(bool enabled) {
  record("Application.setUpLaunchAtLogin(" + text(enabled) + ")");
  if (launchAtLoginError) launchAtLoginError->raise();
  co_return;
}
void RecordingApplicationObject::setUpTidyMenuBar(bool enabled) {
  record("Application.setUpTidyMenuBar(" + text(enabled) + ")");
}
void RecordingApplicationObject::setUpHyperKey(std::optional<HID::Key> key, bool includeShift,
                                               std::optional<HyperKey::QuickPressAction> quickPressAction) {
  auto code = hyperKeyCode(key);
  std::string keyText = code ? std::string(rawValue(*code)) : (key ? "f20" : "none");
  std::string actionText = "none";
  if (quickPressAction) {
    actionText = *quickPressAction == HyperKey::QuickPressAction::triggerKey ? "triggerKey" : "triggerEscape";
  }
  record(fmt::format("Application.setUpHyperKey(key: {}, includeShift: {}, quickPressAction: {})", keyText,
                     text(includeShift), actionText));
}
void RecordingApplicationObject::setUpClipboard(bool enabled) {
  record("Application.setUpClipboard(" + text(enabled) + ")");
}
void RecordingApplicationObject::setUpSnippetActorsObserver(SnippetActor::Configuration configuration) {
  record("Application.setUpSnippetActorsObserver(configuration:)");
  snippetConfigurations.push_back(std::move(configuration));
}
Async<void> RecordingApplicationObject::setUpNotesMenuBarToggle(bool enabled, bool showToggle) {
  record(
      fmt::format("Application.setUpNotesMenuBarToggle(enabled: {}, showToggle: {})", text(enabled), text(showToggle)));
  co_return;
}
std::shared_ptr<AutoQuitApplicationServiceInterface> RecordingApplicationObject::autoQuitApplicationService() {
  if (!autoQuit_) autoQuit_ = std::make_shared<RecordingAutoQuitApplicationService>(transcript_);
  return autoQuit_;
}
void RecordingApplicationObject::setAppTogglerBehavior(AppToggler::Behavior behavior) {
  record(fmt::format("AppToggler.behavior = {}", rawValue(behavior)));
}
void RecordingApplicationObject::setUpCommandEscapeSubscription() {
  record("Application.setUpCommandEscapeSubscription()");
}
void RecordingApplicationObject::installFrontmostEntityHistory(std::size_t capacity) {
  record(fmt::format("NSWorkspace.frontmostEntityHistory = FrontmostEntityHistory(capacity: {})", capacity));
}
void RecordingApplicationObject::setUpApplicationsObserver() { record("Application.setUpApplicationsObserver()"); }
void RecordingApplicationObject::setUpFrontmostAppObserver() { record("Application.setUpFrontmostAppObserver()"); }
void RecordingApplicationObject::setUpSecureInputMonitor() { record("Application.setUpSecureInputMonitor()"); }
void RecordingApplicationObject::setUpMenuBarOwningAppObserver() {
  record("Application.setUpMenuBarOwningAppObserver()");
}
Async<void> RecordingApplicationObject::setUpKeyboardLayoutObserver() {
  record("Application.setUpKeyboardLayoutObserver()");
  co_return;
}
void RecordingApplicationObject::setupSessionObserver() { record("Application.setupSessionObserver()"); }
void RecordingApplicationObject::setupNetworkObserver() { record("Application.setupNetworkObserver()"); }
void RecordingApplicationObject::setUpPowerSourceObserver() { record("Application.setUpPowerSourceObserver()"); }
void RecordingApplicationObject::setUpEventStoreObserver() { record("Application.setUpEventStoreObserver()"); }
void RecordingApplicationObject::setUpContactsObserver() { record("Application.setUpContactsObserver()"); }
void RecordingApplicationObject::setUpSystemIconStyleObserver() {
  record("Application.setUpSystemIconStyleObserver()");
}
void RecordingApplicationObject::setUpPermissionsMonitor() { record("Application.setUpPermissionsMonitor()"); }
Async<void> RecordingApplicationObject::cleanUpMenuBarForTermination() {
  record("Application.cleanUpMenuBarForTermination()");
  co_return;
}

// --- The other neighbours ----------------------------------------------------------

void RecordingWebKitWindowVisibilitySwizzle::install() {
  transcript_->record("NSWindow.unsafeSwizzle_WKWindowVisibilityObserver_persistent");
}

void RecordingUserNotificationManager::becomeNotificationCenterDelegate() {
  transcript_->record("UNUserNotificationCenter.delegate = UserNotificationManager");
}
Async<void> RecordingUserNotificationManager::handleClick(std::string id, std::string targetWindowId) {
  transcript_->record("UserNotificationManager.handleClick(id: " + id + ", targetWindowId: " + targetWindowId + ")");
  co_return;
}

void RecordingSpotlightGesture::unhookInterceptor() {
  transcript_->record("SpotlightGestureInterceptor.unhook()");
  if (unhookError) unhookError->raise();
}
bool RecordingSpotlightGesture::setDockGesturePreferences(bool spotlight, bool desktop) {
  transcript_->record(fmt::format("SpotlightGesture.setDockGesturePreferences(spotlight: {}, desktop: {})",
                                  text(spotlight), text(desktop)));
  if (preferencesError) preferencesError->raise();
  return preferencesChanged;
}
Async<void> RecordingSpotlightGesture::restartDock() {
  transcript_->record("SpotlightGesture.restartDock()");
  if (restartError) restartError->raise();
  co_return;
}

Async<void> RecordingAccessibilityHelper::start() {
  transcript_->record("XPC.Accessibility.start()");
  if (startError) startError->raise();
  co_return;
}
Async<void> RecordingAccessibilityHelper::observeMenuBarChange() {
  transcript_->record("XPC.Accessibility.observeMenuBarChange()");
  if (observeError) observeError->raise();
  co_return;
}

// --- The whole set -------------------------------------------------------------------

RecordingNeighbours::RecordingNeighbours()
    : process(std::make_shared<RecordingLaunchProcess>(transcript)),
      application(std::make_shared<RecordingApplicationObject>(transcript)),
      windows(std::make_shared<RecordingWindowController>(transcript)),
      mainWindow(std::make_shared<RecordingMainWindow>(transcript)),
      hotkeys(std::make_shared<RecordingHotkeys>(transcript)),
      swizzle(std::make_shared<RecordingWebKitWindowVisibilitySwizzle>(transcript)),
      notifications(std::make_shared<RecordingUserNotificationManager>(transcript)),
      spotlight(std::make_shared<RecordingSpotlightGesture>(transcript)),
      accessibility(std::make_shared<RecordingAccessibilityHelper>(transcript)) {}

NeighbourServices RecordingNeighbours::services() {
  NeighbourServices services;
  services.process = process;
  services.application = application;
  services.windows = windows;
  services.makeMainWindow = [transcript = transcript, window = mainWindow](std::function<void()> endStartupTrace) {
    transcript->record("MainWindow.init(startupTracer:)");
    window->endStartupTrace = std::move(endStartupTrace);
    return std::shared_ptr<MainWindowInterface>(window);
  };
  services.makeHotkeys = [transcript = transcript, registry = hotkeys] {
    transcript->record("Hotkeys.init()");
    return std::shared_ptr<HotkeysRegistry>(registry);
  };
  services.makeApplicationsObserver = [transcript = transcript](const std::set<std::string>& userSearchScopes) {
    transcript->record("FileSystemWatchdog.init(userSearchScopes: [" +
                       join(std::vector<std::string>(userSearchScopes.begin(), userSearchScopes.end())) + "])");
    return std::shared_ptr<FileSystemWatchdog>();
  };
  services.setRespectStageManager = [transcript = transcript](bool respect) {
    transcript->record("WindowManagement.respectStageManager = " + text(respect));
  };
  services.webKitWindowVisibilitySwizzle = swizzle;
  services.userNotificationManager = notifications;
  services.spotlightGesture = spotlight;
  services.accessibility = accessibility;
  return services;
}

}  // namespace tolvane::testing
