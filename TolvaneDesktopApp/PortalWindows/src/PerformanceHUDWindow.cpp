/*
 * Places a panel 8 points below its parent window and keeps it there while the parent moves. A
 * resize records the wanted size, finds the parent, makes sure that parent is observed and sets
 * the frame. The observer task then repeats the same placement from the recorded size whenever the
 * parent moves, resizes or changes screen. Both the task and the panel hold the parent and each
 * other weakly, and closing or destroying the panel cancels the task.
 */
#include "TolvaneDesktopApp/PortalWindows/PerformanceHUDWindow.hpp"

#include <algorithm>
#include <utility>

#include "AppKit/NSGlassEffectView.hpp"
#include "AppKit/NSScreen.hpp"
#include "AppKit/PrivateApi.hpp"
#include "Dispatch/MainThreadPrecondition.hpp"
#include "Foundation/NotificationCenter.hpp"
#include "TolvaneFoundation/NotificationCenter+Streams.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneMacOSUI/NSColor+Dynamic.hpp"
#include "TolvaneMacOSUI/NSScreen.hpp"

namespace tolvane::PortalWindows {

namespace {

// The gap between the parent's bottom and the panel.
constexpr Foundation::CGFloat kPerformanceHUDGap = 8;
// The glass's private variant for this panel.
constexpr std::int64_t kPerformanceHUDGlassVariant = 20;

}  // namespace

// Screen coordinates grow upward, so the panel's height is subtracted too: a parent at y 500 and a
// panel 200 high give 500 - 200 - 8 = 292. Without a screen the result is not clamped.
Foundation::CGRect PerformanceHUDWindow::frameBelow(const AppKit::NSWindow& parent, Foundation::CGSize size) {
  auto above = parent.frame();
  Foundation::CGPoint origin{above.origin.x, above.origin.y - size.height - kPerformanceHUDGap};
  if (auto screen = parent.screen()) {
    auto bounds = MacOSUI::NSScreen::frameExcludingSafeArea(*screen);
    // Minimum first, maximum last: the maximum sides win on a small screen.
    origin.x =
        std::min(std::max(origin.x, Foundation::CGRectGetMinX(bounds)), Foundation::CGRectGetMaxX(bounds) - size.width);
    // The clamp may push the panel up over its parent: with the parent at y 100, a height of 200
    // and bounds starting at 0, -108 becomes 0.
    origin.y = std::min(std::max(origin.y, Foundation::CGRectGetMinY(bounds)),
                        Foundation::CGRectGetMaxY(bounds) - size.height);
  }
  return {origin, size};
}

void PerformanceHUDWindow::setUpContent(std::shared_ptr<WebKit::WKWebView> webView) {
  auto container = std::make_shared<MacOSUI::WindowContainerViewController>(true, 0, std::nullopt, true, 22);
  container->setContentViewController(std::make_shared<Controller>(std::move(webView)));
  container->setBackgroundColors(
      MacOSUI::WindowContainerViewController::Colors{MacOSUI::NSColor::popoverTint(), std::nullopt});
  auto& api = AppKit::PrivateApi::shared();
  // The setter is private API, so it is sent only if the class answers to it; otherwise the glass
  // keeps its own variant.
  if (auto glass = container->glassEffectView(); glass && api.respondsToSelector("NSGlassEffectView", "set_variant:")) {
    api.send<void(AppKit::NSGlassEffectView&, std::int64_t)>("NSGlassEffectView", "set_variant:", *glass,
                                                             kPerformanceHUDGlassVariant);
  }
  // Storing a second container is a fatal error, so this method can run only once per panel.
  setContainerViewController(container);
  setContentViewController(container);
  setFrame(Foundation::CGRect{}, false);
}

void PerformanceHUDWindow::resize(Foundation::CGSize size, const std::shared_ptr<WebKit::WKWebView>& relativeTo) {
  Dispatch::preconditionMainThread("PerformanceHUDWindow");
  // Recorded before the parent lookup, so an observer that is already running uses the new size
  // even when this call returns early.
  latestPreferredSize_ = size;
  std::shared_ptr<AppKit::NSWindow> parent = relativeTo ? relativeTo->window() : nullptr;
  if (!parent) parent = parentWindow();
  if (!parent) return;
  observeParentWindow(parent);
  setFrame(frameBelow(*parent, size), true);
  // A hidden parent does not bring the panel up, and a panel already on screen keeps its order.
  if (parent->isVisible() && !isVisible()) orderFrontRegardless();
}

void PerformanceHUDWindow::observeParentWindow(const std::shared_ptr<AppKit::NSWindow>& parent) {
  Dispatch::preconditionMainThread("PerformanceHUDWindow");
  // Repeated resizes with the same parent keep the running observer; an expired parent locks to
  // null and so counts as a different one.
  if (!parent || observedParentWindow_.lock() == parent) return;
  cancelParentWindowObserver();
  observedParentWindow_ = parent;
  auto stream = notifications(Foundation::NotificationCenter::defaultCenter(),
                              {Foundation::Notification::Name(AppKit::NSWindowDidMoveNotification),
                               Foundation::Notification::Name(AppKit::NSWindowDidResizeNotification),
                               Foundation::Notification::Name(AppKit::NSWindowDidChangeScreenNotification)},
                              parent);
  // The panel owns the task, so a strong capture would form a cycle and the destructor that
  // cancels the task would not run.
  std::weak_ptr<PerformanceHUDWindow> weak = std::static_pointer_cast<PerformanceHUDWindow>(shared_from_this());
  // Ends with the stream, or when a new parent, the close or the end of
  // the panel cancels it.
  parentWindowObserverTask_ = MainActor::startTask(
      [weak, stream = std::move(stream)]() mutable -> Async<void> {
        auto iterator = stream.makeAsyncIterator();
        while (auto notification = co_await iterator.next()) {
          auto window = weak.lock();
          // A panel that is gone follows nothing any more.
          if (!window) co_return;
          auto followed = window->observedParentWindow_.lock();
          // A missing parent or size skips just this notification; the loop goes on waiting.
          if (!followed || !window->latestPreferredSize_) continue;
          window->setFrame(frameBelow(*followed, *window->latestPreferredSize_), true);
        }
      },
      "Parent Window Observer", TaskPriority::userInitiated);
}

void PerformanceHUDWindow::cancelParentWindowObserver() {
  if (!parentWindowObserverTask_) return;
  // The field is emptied before the cancel, so code reached from the cancellation finds no task to
  // cancel again.
  auto task = std::move(*parentWindowObserverTask_);
  parentWindowObserverTask_.reset();
  task.cancel();
}

PerformanceHUDWindow::~PerformanceHUDWindow() { cancelParentWindowObserver(); }

void PerformanceHUDWindow::close() {
  Dispatch::preconditionMainThread("PerformanceHUDWindow");
  cancelParentWindowObserver();
  PortalWindow::close();
}

}  // namespace tolvane::PortalWindows
