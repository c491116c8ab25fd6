/*
 * Stands in for the launcher window and the window controller. Calls that ask for something to be
 * done report a step to `steps_`, which logs each step's first arrival, so repeated calls do not
 * flood the log. Plain getters report nothing and answer with fixed values. Setters drop what they
 * are given, so a value set here is never read back.
 */
#include "TolvaneDesktopApp/Neighbours/Placeholders+Windows.hpp"

#include "TolvaneDesktopApp/Neighbours/Steps/MainWindowSteps.hpp"
#include "TolvaneDesktopApp/Neighbours/Steps/WindowControllerSteps.hpp"

namespace tolvane {

// --- The launcher window ---------------------------------------------------

Async<void> PlaceholderMainWindow::primePersistentWebKitVisibility() {
  steps_->reached(MainWindowSteps::kPrimePersistentWebKitVisibility);
  co_return;
}
void PlaceholderMainWindow::orderFrontRegardless() { steps_->reached(MainWindowSteps::kOrderFrontRegardless); }
// A constant answer: setting another mode reports a step but does not change what is read here.
MacOSUI::NSWindow::PresentationMode PlaceholderMainWindow::presentationMode() const {
  return MacOSUI::NSWindow::PresentationMode::screenContainingMouse;
}
void PlaceholderMainWindow::setPresentationMode(MacOSUI::NSWindow::PresentationMode) {
  steps_->reached(MainWindowSteps::kPresentationMode);
}
void PlaceholderMainWindow::setDisplayMode(MainWindow::DisplayMode) { steps_->reached(MainWindowSteps::kDisplayMode); }
// A zoom of 1 whatever was set: after `setUiZoom(1.5)` this still gives 1.
double PlaceholderMainWindow::uiZoom() const { return 1; }
void PlaceholderMainWindow::setUiZoom(double) { steps_->reached(MainWindowSteps::kUiZoom); }
std::optional<MainWindowInterface::ScreenIdentifier> PlaceholderMainWindow::screen() const { return std::nullopt; }
// Stays empty even after `setShortcut`, which keeps no shortcut.
std::optional<Keyboard::Shortcut> PlaceholderMainWindow::shortcutSubscription() const { return std::nullopt; }
void PlaceholderMainWindow::setShortcut(std::optional<Keyboard::Shortcut>) {
  steps_->reached(MainWindowSteps::kSetShortcut);
}
void PlaceholderMainWindow::autoSwitchInputSource(std::optional<std::string>) {
  steps_->reached(MainWindowSteps::kAutoSwitchInputSource);
}

// --- The window controller -------------------------------------------------

std::shared_ptr<PageWindowInterface> PlaceholderWindowController::pageWindow(PageWindow) const { return nullptr; }
// Nothing is stored: the page is let go when the call returns, and `pageWindow` still gives null
// for that slot. Passing null, which empties a slot, therefore has nothing to drop.
void PlaceholderWindowController::setPageWindow(PageWindow window, std::shared_ptr<PageWindowInterface> page) {
  // Dropping from an empty slot is no step.
  if (page) steps_->reached(WindowControllerSteps::pageWindowStep(window).slot);
}
// The screen and zoom are ignored, since no window is made. Callers must cope with the null
// result.
std::shared_ptr<PageWindowInterface> PlaceholderWindowController::makeCachedWindow(
    PageWindow window, MainWindowInterface::ScreenIdentifier, std::optional<double>) {
  // `pageWindowStep` gives a window two steps: `make` for building it, reported here, and `slot`
  // for storing it, reported by `setPageWindow`.
  steps_->reached(WindowControllerSteps::pageWindowStep(window).make);
  return nullptr;
}
Async<void> PlaceholderWindowController::open(FrontendIdentifier, WindowOpenPayload) {
  steps_->reached(WindowControllerSteps::kOpen);
  co_return;
}
Async<void> PlaceholderWindowController::toggle(FrontendIdentifier, WindowOpenPayload) {
  steps_->reached(WindowControllerSteps::kToggle);
  co_return;
}
Async<void> PlaceholderWindowController::close(FrontendIdentifier) {
  steps_->reached(WindowControllerSteps::kClose);
  co_return;
}
void PlaceholderWindowController::toggleMain() { steps_->reached(WindowControllerSteps::kToggleMain); }
Async<void> PlaceholderWindowController::toggleFeedback() {
  steps_->reached(WindowControllerSteps::kToggleFeedback);
  co_return;
}
Async<void> PlaceholderWindowController::openSettings() {
  steps_->reached(WindowControllerSteps::kOpenSettings);
  co_return;
}
Async<void> PlaceholderWindowController::openWelcome() {
  steps_->reached(WindowControllerSteps::kOpenWelcome);
  co_return;
}
Async<void> PlaceholderWindowController::openMainFromWelcome() {
  steps_->reached(WindowControllerSteps::kOpenMainFromWelcome);
  co_return;
}
Async<void> PlaceholderWindowController::closeAll() {
  steps_->reached(WindowControllerSteps::kCloseAll);
  co_return;
}
void PlaceholderWindowController::applyActivationBehavior(ActivationBehavior) {
  steps_->reached(WindowControllerSteps::kApplyActivationBehavior);
}
Async<void> PlaceholderWindowController::refreshThemeBackgroundColors(SettingsGetGeneralSettingsRequestOutput) {
  steps_->reached(WindowControllerSteps::kRefreshThemeBackgroundColors);
  co_return;
}
// Stays false even after `setCachingWindows(true)`, so a caller that asks first will see caching
// as off.
bool PlaceholderWindowController::isCachingWindows() const { return false; }
void PlaceholderWindowController::setCachingWindows(bool) { steps_->reached(WindowControllerSteps::kIsCacheEnabled); }

}  // namespace tolvane
