/*
 * Ties a global shortcut and the keyboard input source to the launcher window. The shortcut is one
 * subscription object: a new one replaces the old, and its callback reaches the window through a
 * weak reference. The input source goes through an optional switcher that is told when the window
 * is about to show, becomes key, resigns key or has its opening cancelled. Failures while
 * switching are logged and swallowed, whereas a failure to create the switcher also reaches the
 * caller.
 */
#include <utility>

#include "Dispatch/MainThreadPrecondition.hpp"
#include "MainWindow+Log.hpp"
#include "TolvaneDesktopApp/WebViewWindows/MainWindow.hpp"

namespace tolvane::WebViewWindows {

std::optional<Keyboard::Shortcut> MainWindow::shortcut() const {
  if (!shortcutSubscription_) return std::nullopt;
  return shortcutSubscription_->shortcut();
}

void MainWindow::setShortcut(std::optional<Keyboard::Shortcut> requested) {
  Dispatch::preconditionMainThread("MainWindow");
  // These two early returns cover requests that change nothing: the shortcut already held, or none
  // while none is held.
  if (shortcutSubscription_ && requested && shortcutSubscription_->shortcut() == *requested) return;
  if (!shortcutSubscription_ && !requested) return;
  // Dropping the last reference cancels it.
  shortcutSubscription_.reset();
  if (!requested) return;
  // The window owns the subscription, so a strong reference in the callback would form a cycle and
  // keep the window alive.
  std::weak_ptr<MainWindow> weak = std::static_pointer_cast<MainWindow>(shared_from_this());
  try {
    shortcutSubscription_ = requested->subscribe(Keyboard::Scope::global, [weak](const Keyboard::ShortcutEvent&) {
      // The callback answers true even if the window is gone or has no hotkeyPressed function.
      if (auto window = weak.lock(); window && window->environment_.hotkeyPressed) {
        window->environment_.hotkeyPressed(*window);
      }
      return true;
    });
  } catch (...) {
    // A shortcut that cannot be subscribed leaves the launcher without one.
    shortcutSubscription_.reset();
  }
}

void MainWindow::autoSwitchInputSource(std::optional<std::string> id) {
  Dispatch::preconditionMainThread("MainWindow");
  if (!id) {
    if (inputSourceAutoSwitcher_) mainWindowLog::info("Input source auto-switch disabled (setting cleared)");
    inputSourceAutoSwitcher_.reset();
    return;
  }
  mainWindowLog::info("Configuring input source auto-switch", [&](Log::MessageEvent& event) {
    event.metadata().set("Input Source ID", *id);
    event.metadata().set("Previous Switcher Active", inputSourceAutoSwitcher_ != nullptr);
  });
  try {
    inputSourceAutoSwitcher_ = std::make_unique<InputSourceAutoSwitcher>(*id);
  } catch (...) {
    auto failure = Foundation::currentError();
    mainWindowLog::error("Failed to configure input source auto-switch", failure,
                         [&](Log::MessageEvent& event) { event.metadata().set("Input Source ID", *id); });
    // The constructor threw before the assignment took place, so the previous switcher is still
    // held; dropping it keeps an old input source from staying in force under a new setting.
    inputSourceAutoSwitcher_.reset();
    throw;
  }
}

namespace {

// Gives the switcher one event; a failure is logged with `message` and
// stops nothing.
void inputSourceSwitch(InputSourceAutoSwitcher* switcher, InputSourceAutoSwitcher::WindowEvent event,
                       const char* message) {
  // A missing switcher means the setting is off, so callers can send events without checking.
  if (!switcher) return;
  try {
    switcher->switchTo(event);
  } catch (...) {
    mainWindowLog::error(message, Foundation::currentError());
  }
}

}  // namespace

void MainWindow::prepareInputSourceForShow() {
  Dispatch::preconditionMainThread("MainWindow");
  inputSourceSwitch(inputSourceAutoSwitcher_.get(), InputSourceAutoSwitcher::WindowEvent::appear,
                    "Failed to switch input source before showing main window");
}

void MainWindow::restoreInputSourceIfNeeded() {
  Dispatch::preconditionMainThread("MainWindow");
  inputSourceSwitch(inputSourceAutoSwitcher_.get(), InputSourceAutoSwitcher::WindowEvent::disappear,
                    "Failed to restore input source after cancelled main window open");
}

void MainWindow::becomeKeyWindow() {
  Dispatch::preconditionMainThread("MainWindow");
  WebViewPanel::becomeKeyWindow();
  reportMissingWebViewFirstResponder();
  inputSourceSwitch(inputSourceAutoSwitcher_.get(), InputSourceAutoSwitcher::WindowEvent::becomeKey,
                    "Failed to switch input source on main window become key");
}

void MainWindow::resignKeyWindow() {
  Dispatch::preconditionMainThread("MainWindow");
  bool developmentOrInternal =
      environment_.flavor == BuildFlavor::development || environment_.flavor == BuildFlavor::internal;
  // The keep-visible flag counts in development and internal builds alone, while an active Quick
  // Look keeps the window up in any flavor.
  bool keep = (keepVisibleOnResignKey_ && developmentOrInternal) ||
              (environment_.quickLookIsActive && environment_.quickLookIsActive());
  resignKey(keep);
  // Sent whether resignKey() hid the window, kept it or began a recovery.
  inputSourceSwitch(inputSourceAutoSwitcher_.get(), InputSourceAutoSwitcher::WindowEvent::disappear,
                    "Failed to switch back input source on main window resign key");
}

}  // namespace tolvane::WebViewWindows
