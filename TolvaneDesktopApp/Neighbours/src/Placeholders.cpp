#include "TolvaneDesktopApp/Neighbours/Placeholders.hpp"

#include <string>

#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneLog/Logger.hpp"

namespace tolvane {

void PlaceholderSteps::reached(std::string_view step) {
  {
    std::lock_guard lock(mutex_);
    if (!reached_.emplace(step).second) return;
  }
  Log::logger::info(Log::Domains::App{}, std::string(step) + " not available yet");
}

bool PlaceholderSteps::wasReached(std::string_view step) const {
  std::lock_guard lock(mutex_);
  return reached_.find(step) != reached_.end();
}

// --- The launcher window ---------------------------------------------------

Async<void> PlaceholderMainWindow::primePersistentWebKitVisibility() {
  steps_->reached("MainWindow.primePersistentWebKitVisibility()");
  co_return;
}
void PlaceholderMainWindow::orderFrontRegardless() { steps_->reached("MainWindow.orderFrontRegardless()"); }
NSWindow::PresentationMode PlaceholderMainWindow::presentationMode() const {
  return NSWindow::PresentationMode::screenContainingMouse;
}
void PlaceholderMainWindow::setPresentationMode(NSWindow::PresentationMode) {
  steps_->reached("MainWindow.presentationMode");
}
void PlaceholderMainWindow::setDisplayMode(MainWindow::DisplayMode) { steps_->reached("MainWindow.displayMode"); }
double PlaceholderMainWindow::uiZoom() const { return 1; }
void PlaceholderMainWindow::setUiZoom(double) { steps_->reached("MainWindow.uiZoom"); }
std::optional<MainWindowInterface::ScreenIdentifier> PlaceholderMainWindow::screen() const { return std::nullopt; }
std::optional<Keyboard::Shortcut> PlaceholderMainWindow::shortcutSubscription() const { return std::nullopt; }
void PlaceholderMainWindow::setShortcut(std::optional<Keyboard::Shortcut>) {
  steps_->reached("MainWindow.setShortcut(_:)");
}
void PlaceholderMainWindow::autoSwitchInputSource(std::optional<std::string>) {
  steps_->reached("MainWindow.autoSwitchInputSource(id:)");
}

// --- The window controller -------------------------------------------------

namespace {

// The window's slot and its making, in the system's spelling.
struct PageWindowNames {
  std::string_view slot;
  std::string_view make;
};

PageWindowNames names(WindowControllerInterface::PageWindow window) {
  using PageWindow = WindowControllerInterface::PageWindow;
  switch (window) {
    case PageWindow::aiChat:
      return {"Application.Delegate.Windows.aiChat", "AiChatWindow.init"};
    case PageWindow::settings:
      return {"Application.Delegate.Windows.settings", "SettingsWindow.init"};
    case PageWindow::notes:
      return {"Application.Delegate.Windows.notes", "NotesWindow.init"};
    case PageWindow::feedback:
      return {"Application.Delegate.Windows.feedback", "FeedbackWindow.init"};
    case PageWindow::themeStudio:
      return {"Application.Delegate.Windows.themeStudio", "ThemeStudioWindow.init"};
  }
  return {"Application.Delegate.Windows", "PageWindow.init"};
}

}  // namespace

std::shared_ptr<PageWindowInterface> PlaceholderWindowController::pageWindow(PageWindow) const { return nullptr; }
void PlaceholderWindowController::setPageWindow(PageWindow window, std::shared_ptr<PageWindowInterface> page) {
  // Dropping from an empty slot is no step.
  if (page) steps_->reached(names(window).slot);
}
std::shared_ptr<PageWindowInterface> PlaceholderWindowController::makeCachedWindow(
    PageWindow window, MainWindowInterface::ScreenIdentifier, std::optional<double>) {
  steps_->reached(names(window).make);
  return nullptr;
}
Async<void> PlaceholderWindowController::open(FrontendIdentifier, std::optional<AnyCodableValue>) {
  steps_->reached("Application.Delegate.Windows.open(_:payload:)");
  co_return;
}
void PlaceholderWindowController::toggleMain() { steps_->reached("Application.Delegate.Windows.toggleMain(_:)"); }
Async<void> PlaceholderWindowController::toggleFeedback() {
  steps_->reached("Application.Delegate.Windows.toggleFeedback()");
  co_return;
}
Async<void> PlaceholderWindowController::openSettings() {
  steps_->reached("Application.Delegate.Windows.openSettings()");
  co_return;
}
Async<void> PlaceholderWindowController::openWelcome() {
  steps_->reached("Application.Delegate.Windows.openWelcome()");
  co_return;
}
Async<void> PlaceholderWindowController::openMainFromWelcome() {
  steps_->reached("Application.Delegate.Windows.openMainFromWelcome()");
  co_return;
}
Async<void> PlaceholderWindowController::closeAll() {
  steps_->reached("Application.Delegate.Windows.closeAll()");
  co_return;
}
void PlaceholderWindowController::applyActivationBehavior(ActivationBehavior) {
  steps_->reached("Application.Delegate.Windows.applyActivationBehavior(_:)");
}
Async<void> PlaceholderWindowController::refreshThemeBackgroundColors(SettingsGetGeneralSettingsRequestOutput) {
  steps_->reached("Application.Delegate.Windows.refreshThemeBackgroundColors(settings:)");
  co_return;
}
bool PlaceholderWindowController::isCachingWindows() const { return false; }
void PlaceholderWindowController::setCachingWindows(bool) {
  steps_->reached("Application.Delegate.Windows.isCacheEnabled");
}

// --- Hotkeys and automatic quitting ----------------------------------------

void PlaceholderHotkeys::setUp(Map) { steps_->reached("Hotkeys.setUp(_:)"); }

void PlaceholderAutoQuitApplicationService::start() { steps_->reached("AutoQuitApplicationService.start()"); }
void PlaceholderAutoQuitApplicationService::update(std::vector<Rule>) {
  steps_->reached("AutoQuitApplicationService.update(intervalsByBundleId:)");
}

// --- The application object ------------------------------------------------

void PlaceholderApplicationObject::setUpLogOptions() { reached("Application.setUpLogOptions()"); }
void PlaceholderApplicationObject::setUpFileLog() { reached("Application.setUpFileLog()"); }
void PlaceholderApplicationObject::setUpSentry() { reached("Application.setUpSentry()"); }
void PlaceholderApplicationObject::setUpAppRelocationMonitor() { reached("Application.setUpAppRelocationMonitor()"); }
void PlaceholderApplicationObject::registerDefaults() { reached("Application.registerDefaults()"); }
void PlaceholderApplicationObject::setUpWebKitLogging() { reached("Application.setUpWebKitLogging()"); }

Async<void> PlaceholderApplicationObject::setUpLaunchAtLogin(bool) {
  reached("Application.setUpLaunchAtLogin(_:)");
  co_return;
}
void PlaceholderApplicationObject::setUpTidyMenuBar(bool) { reached("Application.setUpTidyMenuBar(_:)"); }
void PlaceholderApplicationObject::setUpHyperKey(std::optional<HID::Key>, bool,
                                                 std::optional<HyperKey::QuickPressAction>) {
  reached("Application.setUpHyperKey(key:includeShift:quickPressAction:)");
}
void PlaceholderApplicationObject::setUpClipboard(bool) { reached("Application.setUpClipboard(_:)"); }
void PlaceholderApplicationObject::setUpSnippetActorsObserver(SnippetActor::Configuration) {
  reached("Application.setUpSnippetActorsObserver(configuration:)");
}
Async<void> PlaceholderApplicationObject::setUpNotesMenuBarToggle(bool, bool) {
  reached("Application.setUpNotesMenuBarToggle(enabled:showToggle:)");
  co_return;
}
std::shared_ptr<AutoQuitApplicationServiceInterface> PlaceholderApplicationObject::autoQuitApplicationService() {
  if (!autoQuit_) autoQuit_ = std::make_shared<PlaceholderAutoQuitApplicationService>(steps_);
  return autoQuit_;
}
void PlaceholderApplicationObject::setAppTogglerBehavior(AppToggler::Behavior) { reached("AppToggler.behavior"); }

void PlaceholderApplicationObject::setUpCommandEscapeSubscription() {
  reached("Application.setUpCommandEscapeSubscription()");
}
void PlaceholderApplicationObject::installFrontmostEntityHistory(std::size_t) {
  reached("NSWorkspace.frontmostEntityHistory");
}
void PlaceholderApplicationObject::setUpApplicationsObserver() { reached("Application.setUpApplicationsObserver()"); }
void PlaceholderApplicationObject::setUpFrontmostAppObserver() { reached("Application.setUpFrontmostAppObserver()"); }
void PlaceholderApplicationObject::setUpSecureInputMonitor() { reached("Application.setUpSecureInputMonitor()"); }
void PlaceholderApplicationObject::setUpMenuBarOwningAppObserver() {
  reached("Application.setUpMenuBarOwningAppObserver()");
}
Async<void> PlaceholderApplicationObject::setUpKeyboardLayoutObserver() {
  reached("Application.setUpKeyboardLayoutObserver()");
  co_return;
}
void PlaceholderApplicationObject::setupSessionObserver() { reached("Application.setupSessionObserver()"); }
void PlaceholderApplicationObject::setupNetworkObserver() { reached("Application.setupNetworkObserver()"); }
void PlaceholderApplicationObject::setUpPowerSourceObserver() { reached("Application.setUpPowerSourceObserver()"); }
void PlaceholderApplicationObject::setUpEventStoreObserver() { reached("Application.setUpEventStoreObserver()"); }
void PlaceholderApplicationObject::setUpContactsObserver() { reached("Application.setUpContactsObserver()"); }
void PlaceholderApplicationObject::setUpSystemIconStyleObserver() {
  reached("Application.setUpSystemIconStyleObserver()");
}
void PlaceholderApplicationObject::setUpPermissionsMonitor() { reached("Application.setUpPermissionsMonitor()"); }

Async<void> PlaceholderApplicationObject::cleanUpMenuBarForTermination() {
  reached("Application.cleanUpMenuBarForTermination()");
  co_return;
}

// --- The other neighbours --------------------------------------------------

void PlaceholderWebKitWindowVisibilitySwizzle::install() {
  steps_->reached("NSWindow.unsafeSwizzle_WKWindowVisibilityObserver_persistent");
}

void PlaceholderUserNotificationManager::becomeNotificationCenterDelegate() {
  steps_->reached("UNUserNotificationCenter.delegate");
}
Async<void> PlaceholderUserNotificationManager::handleClick(std::string, std::string) {
  steps_->reached("UserNotificationManager.handleClick(id:targetWindowId:)");
  co_return;
}

void PlaceholderSpotlightGesture::unhookInterceptor() { steps_->reached("SpotlightGestureInterceptor.unhook()"); }
bool PlaceholderSpotlightGesture::setDockGesturePreferences(bool, bool) {
  steps_->reached("SpotlightGesture.setDockGesturePreferences(spotlight:desktop:)");
  return false;
}
Async<void> PlaceholderSpotlightGesture::restartDock() {
  steps_->reached("SpotlightGesture.restartDock()");
  co_return;
}

bool PlaceholderAccessibilityHelper::isProcessTrusted() const { return false; }
Async<void> PlaceholderAccessibilityHelper::start() {
  steps_->reached("XPC.Accessibility.start()");
  co_return;
}
Async<void> PlaceholderAccessibilityHelper::observeMenuBarChange() {
  steps_->reached("XPC.Accessibility.observeMenuBarChange()");
  co_return;
}

}  // namespace tolvane
