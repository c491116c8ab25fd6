#include <chrono>
#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "Dispatch/MainThreadPrecondition.hpp"
#include "TolvaneDesktopApp/WebViewWindows/Application+Windows.hpp"
#include "TolvaneDesktopApp/WebViewWindows/WebViewWindow.hpp"
#include "TolvaneIPC/IPCComponent.hpp"

// Closing one window by its kind, closing them all, and the notes page's
// say before its window closes.
namespace tolvane::WebViewWindows {

namespace {

using namespace std::chrono_literals;

constexpr Duration kClosingMainOcclusionWait = 1s;

}  // namespace

Async<void> ApplicationWindows::closeAll() {
  Dispatch::preconditionMainThread("Application.Delegate.Windows");
  auto self = shared_from_this();
  // The launcher is not among them.
  for (auto page : {FrontendIdentifier::settings, FrontendIdentifier::ai, FrontendIdentifier::notes,
                    FrontendIdentifier::themeStudio, FrontendIdentifier::feedback, FrontendIdentifier::playground,
                    FrontendIdentifier::welcome}) {
    auto found = window(page);
    if (!found || !found->isVisible()) continue;
    auto closing = closeWindow(std::move(found));
    co_await std::move(closing);
  }
}

Async<void> ApplicationWindows::closeWindow(std::shared_ptr<AppKit::NSWindow> window) {
  auto self = shared_from_this();
  if (main_ && window == main_) {
    window.reset();
    auto closing = MainWindow::closeAndAwaitOcclusionChange(main_, kClosingMainOcclusionWait);
    co_await std::move(closing);
    co_return;
  }
  if (std::dynamic_pointer_cast<StandInNotesPanel>(window)) {
    auto checking = runNotesShouldCloseCheck(std::move(window));
    co_await std::move(checking);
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

Async<void> ApplicationWindows::runNotesShouldCloseCheck(std::shared_ptr<AppKit::NSWindow> window) {
  auto self = shared_from_this();
  auto panel = std::dynamic_pointer_cast<StandInNotesPanel>(window);
  window.reset();
  // A check already waits for the page: this close has nothing to add.
  if (!panel || panel->isClosing()) co_return;
  panel->setClosing(true);
  auto page = panel->id();
  std::weak_ptr<StandInNotesPanel> weak = panel;
  panel.reset();
  auto requests = dependencies_.requests;
  auto logger = requests->performanceLogger();
  std::optional<ClockInstant> start;
  std::string label;
  if (logger) {
    start = logger->now();
    label = PerformanceLogger::requestLabel(IPCComponent::frontend(page).rawValue(), "general.shouldCloseWindow");
  }
  bool shouldClose = true;
  bool succeeded = true;
  try {
    // No time limit: the page may be asking the user (a note not saved yet),
    // and only it can tell when that ends. Meanwhile `isClosing` turns every
    // other close of the window into nothing.
    auto asking = requests->shouldCloseWindow(page);
    shouldClose = co_await std::move(asking);
  } catch (...) {
    // A page that cannot answer lets its window go.
    succeeded = false;
    shouldClose = true;
  }
  if (logger) logger->logDuration(label, succeeded, *start);
  auto notes = weak.lock();
  if (!notes) co_return;
  // The panel's own close would ask again.
  if (shouldClose) notes->WebViewPanel::close();
  notes->setClosing(false);
}

}  // namespace tolvane::WebViewWindows
