/*
 * Implements the launcher window interface by forwarding calls to the MainWindow in window_, which
 * must be set because the methods dereference it directly. Values pass through unchanged except
 * for the screen, which is reduced to its display identifier.
 */
#include "TolvaneDesktopApp/WebViewWindows/MainWindow+Interface.hpp"

#include <utility>

#include "Dispatch/MainThreadPrecondition.hpp"

namespace tolvane::WebViewWindows {

Async<void> MainWindowAdapter::primePersistentWebKitVisibility() {
  // The static coroutine takes a weak pointer, so its waits add no ownership of the window beyond
  // what the adapter already holds.
  auto priming = MainWindow::primePersistentWebKitVisibility(window_);
  co_await std::move(priming);
}

void MainWindowAdapter::orderFrontRegardless() { window_->orderFrontRegardless(); }

MacOSUI::NSWindow::PresentationMode MainWindowAdapter::presentationMode() const { return window_->presentationMode(); }

void MainWindowAdapter::setPresentationMode(MacOSUI::NSWindow::PresentationMode mode) {
  window_->setPresentationMode(mode);
}

void MainWindowAdapter::setDisplayMode(::tolvane::MainWindow::DisplayMode mode) { window_->setDisplayMode(mode); }

double MainWindowAdapter::uiZoom() const { return window_->uiZoom(); }

void MainWindowAdapter::setUiZoom(double zoom) { window_->setUiZoom(zoom); }

std::optional<MainWindowInterface::ScreenIdentifier> MainWindowAdapter::screen() const {
  auto screen = window_->screen();
  // A window that is on no screen has no identifier to report.
  if (!screen) return std::nullopt;
  return screen->info().displayID;
}

std::optional<Keyboard::Shortcut> MainWindowAdapter::shortcutSubscription() const { return window_->shortcut(); }

void MainWindowAdapter::setShortcut(std::optional<Keyboard::Shortcut> shortcut) {
  window_->setShortcut(std::move(shortcut));
}

void MainWindowAdapter::autoSwitchInputSource(std::optional<std::string> id) {
  window_->autoSwitchInputSource(std::move(id));
}

}  // namespace tolvane::WebViewWindows
