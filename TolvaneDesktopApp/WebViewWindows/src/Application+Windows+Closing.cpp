/*
 * Closes windows one after another, each in the way its kind needs. closeAll walks a list of pages
 * and hands the visible ones to closeWindow, which picks the route by comparing with the launcher
 * and then by type.
 */
#include <chrono>
#include <utility>

#include "Dispatch/MainThreadPrecondition.hpp"
#include "TolvaneDesktopApp/WebViewWindows/Application+Windows.hpp"
#include "TolvaneDesktopApp/WebViewWindows/NotesWindow.hpp"
#include "TolvaneDesktopApp/WebViewWindows/WebViewWindow.hpp"

// Closing one window by its kind and closing them all.
namespace tolvane::WebViewWindows {

namespace {

using namespace std::chrono_literals;

constexpr Duration kClosingMainOcclusionWait = 1s;

}  // namespace

Async<void> ApplicationWindows::closeAll() {
  Dispatch::preconditionMainThread("Application.Delegate.Windows");
  // Keeps this object alive across the waits below.
  auto self = shared_from_this();
  // The launcher is not among them.
  for (auto page : {FrontendIdentifier::settings, FrontendIdentifier::ai, FrontendIdentifier::notes,
                    FrontendIdentifier::themeStudio, FrontendIdentifier::feedback, FrontendIdentifier::playground,
                    FrontendIdentifier::welcome}) {
    // Looked up afresh on each round, since windows may come or go during the previous wait.
    auto found = window(page);
    if (!found || !found->isVisible()) continue;
    auto closing = closeWindow(std::move(found));
    co_await std::move(closing);
  }
}

// The window must not be null: a null one matches no cast and would reach the plain close at the
// end.
Async<void> ApplicationWindows::closeWindow(std::shared_ptr<AppKit::NSWindow> window) {
  auto self = shared_from_this();
  if (main_ && window == main_) {
    // The caller's reference is dropped before the wait; main_ still holds the launcher.
    window.reset();
    auto closing = MainWindow::closeAndAwaitOcclusionChange(main_, kClosingMainOcclusionWait);
    co_await std::move(closing);
    co_return;
  }
  if (auto notes = std::dynamic_pointer_cast<NotesWindow>(window)) {
    // The panel's own should-close question, shared with its close button:
    // one request at a time.
    window.reset();
    auto closing = notes->requestClose();
    notes.reset();
    co_await std::move(closing);
    co_return;
  }
  if (auto page = std::dynamic_pointer_cast<WebViewWindow>(window)) {
    window.reset();
    auto dismissing = page->dismiss(self);
    co_await std::move(dismissing);
    co_return;
  }
  if (auto standIn = std::dynamic_pointer_cast<StandInPageWindow>(window)) {
    standIn->dismiss(self);
    co_return;
  }
  window->close();
}

}  // namespace tolvane::WebViewWindows
