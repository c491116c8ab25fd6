/*
 * Hosts a web view in a floating panel and fades it in and out. The constructor leaves the panel
 * at alpha 0, setUpContent installs the container once, and animateIn raises the alpha. Fading out
 * orders the panel out and then runs a completion script in the page; a flag records that
 * order-out so the next animateIn can undo it. The fades run as main-actor tasks that hold the
 * window weakly, and close cancels the ones whose handles are stored.
 */
#include "TolvaneDesktopApp/PortalWindows/PortalWindow.hpp"

#include <utility>

#include "AppKit/NSAnimationContext.hpp"
#include "Dispatch/MainThreadPrecondition.hpp"
#include "Foundation/FatalError.hpp"
#include "PortalWindow+Chrome.hpp"
#include "PortalWindow+Script.hpp"
#include "PortalWindows+Log.hpp"
#include "TolvaneKit/Concurrency/Continuation.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"

namespace tolvane::PortalWindows {

namespace {

// Titled, non-activating panel, full-size content view.
constexpr AppKit::NSWindowStyleMask kPortalStyleMask{32897};

// Runs one animation group in which the window's animator sets `alpha`,
// and resumes when the group completed.
Async<void> portalAlphaGroup(std::weak_ptr<PortalWindow> weak, double duration, double alpha) {
  // If the window is gone, the group has nothing to animate but still completes, so the waiting
  // coroutine is resumed. The group itself is not cut short by cancellation, so callers check for
  // that afterwards.
  auto body = [weak, duration, alpha](Continuation<void> continuation) {
    AppKit::NSAnimationContext::runAnimationGroup(
        [&](AppKit::NSAnimationContext& context) {
          context.setDuration(duration);
          if (auto window = weak.lock()) window->animator().setAlphaValue(alpha);
        },
        [continuation] { continuation.resume(); });
  };
  auto waiting = withCheckedContinuation<void>("NSAnimationContext.runAnimationGroup", std::move(body));
  co_await std::move(waiting);
}

}  // namespace

PortalWindow::PortalWindow(std::string id, const std::shared_ptr<WebKit::WKWebView>& parentWebView)
    : AppKit::NSPanel(Foundation::CGRect{}), id_(std::move(id)), parentWebView_(parentWebView) {
  Dispatch::preconditionMainThread("PortalWindow");
  setStyleMask(kPortalStyleMask);
  setFloatingPanel(true);
  setUpPortalChrome(*this, parentWebView);
}

PortalWindow::~PortalWindow() = default;

// Needs setUpContent first. That holds for webView and animateOut too, as both come through here.
const std::shared_ptr<MacOSUI::WindowContainerViewController>& PortalWindow::containerViewController() const {
  if (!containerViewController_) Foundation::fatalError("The portal window's container is not set up");
  return containerViewController_;
}

void PortalWindow::setContainerViewController(std::shared_ptr<MacOSUI::WindowContainerViewController> container) {
  if (containerViewController_) Foundation::fatalError("The portal window's container is already set up");
  containerViewController_ = std::move(container);
}

// Null when the container's content is not a Controller.
std::shared_ptr<WebKit::WKWebView> PortalWindow::webView() const {
  auto controller = std::dynamic_pointer_cast<Controller>(containerViewController()->contentViewController());
  return controller ? controller->webView() : nullptr;
}

// Requires a window already owned by a shared_ptr, so it cannot be used from the constructor.
std::weak_ptr<PortalWindow> PortalWindow::weakPortal() {
  return std::static_pointer_cast<PortalWindow>(shared_from_this());
}

void PortalWindow::setUpContent(std::shared_ptr<WebKit::WKWebView> webView) {
  auto container =
      std::make_shared<MacOSUI::WindowContainerViewController>(true, 0, std::nullopt, true, cornerRadius().value_or(0));
  container->setContentViewController(std::make_shared<Controller>(std::move(webView)));
  setContainerViewController(container);
  setContentViewController(container);
  setFrame(Foundation::CGRect{}, false);
}

void PortalWindow::resize(Foundation::CGSize size, const std::shared_ptr<WebKit::WKWebView>& /*relativeTo*/) {
  setContentSize(size);
}

void PortalWindow::animateIn() {
  Dispatch::preconditionMainThread("PortalWindow");
  // Brings back only a window that an animate-out took off screen; otherwise ordering the window
  // front is left to the caller.
  if (didOrderOutAfterAnimateOut_) {
    didOrderOutAfterAnimateOut_ = false;
    orderFrontRegardless();
  }
  double duration = animateInDuration();
  // Written as a negation so that NaN also takes the immediate path.
  if (!(duration > 0)) {
    setAlphaValue(1);
    return;
  }
  // Replaces the handle without cancelling the previous fade-in; `close`
  // cancels the one held here.
  inAnimationTask_ = MainActor::startTask([weak = weakPortal(), duration] { return fadeIn(weak, duration); });
}

Async<void> PortalWindow::fadeIn(std::weak_ptr<PortalWindow> weak, double duration) {
  // Named first: g++ 12 mishandles temporaries inside a co_await expression.
  auto fading = portalAlphaGroup(weak, duration, 1);
  co_await std::move(fading);
  // Cancellation is seen only after the fade has reached alpha 1, so a second group of zero
  // duration takes the window back to 0.
  if (!CurrentTask::isCancelled()) co_return;
  auto hiding = portalAlphaGroup(weak, 0, 0);
  co_await std::move(hiding);
}

void PortalWindow::animateOut() {
  Dispatch::preconditionMainThread("PortalWindow");
  double duration = animateOutDuration();
  if (duration > 0) {
    // Replaces the handle without cancelling the previous fade-out; `close`
    // and `cancelAnimateOut` cancel the one held here.
    outAnimationTask_ = MainActor::startTask([weak = weakPortal(), duration] { return fadeOut(weak, duration); });
    return;
  }
  setAlphaValue(0);
  // The flag is set only for a window that was on screen, so one already hidden is not brought
  // forward by the next animateIn.
  if (isVisible()) {
    didOrderOutAfterAnimateOut_ = true;
    orderOut();
  }
  // The outcome is not observed after an immediate animate-out.
  if (auto view = webView()) view->evaluateJavaScript(kAnimateOutCompleteScript, [](auto&&, auto&&) {});
}

Async<void> PortalWindow::fadeOut(std::weak_ptr<PortalWindow> weak, double duration) {
  // The handler may run on the cancelling thread: it only hops to the main
  // actor to show the window again.
  auto restore = [weak] {
    MainActor::runOrStartDetached([weak] {
      if (auto window = weak.lock()) window->setAlphaValue(1);
    });
  };
  // Cancelling acts in two places: the handler puts the alpha back to 1, and the operation, on
  // finding itself cancelled after its group, skips the order-out and the script.
  auto operation =
      withTaskCancellationHandler([weak, duration] { return fadeOutOperation(weak, duration); }, std::move(restore));
  co_await std::move(operation);
}

Async<void> PortalWindow::fadeOutOperation(std::weak_ptr<PortalWindow> weak, double duration) {
  auto fading = portalAlphaGroup(weak, duration, 0);
  co_await std::move(fading);
  if (CurrentTask::isCancelled()) co_return;
  auto window = weak.lock();
  if (!window) co_return;
  if (window->isVisible()) {
    window->didOrderOutAfterAnimateOut_ = true;
    window->orderOut();
  }
  auto view = window->webView();
  // Dropped before the wait so that the window can go away while the script runs; the view is held
  // separately.
  window.reset();
  if (!view) co_return;
  auto evaluating = evaluatePortalScript(view, kAnimateOutCompleteScript);
  auto failure = co_await std::move(evaluating);
  if (!failure) co_return;
  // The page could not run its completion step, so the window is closed from here. It is locked
  // again because it may have gone during the wait. After a successful script it is left open.
  if (auto closing = weak.lock()) closing->close();
  portalWindowsLog::error("Error executing window.onAnimateOutComplete()", *failure);
}

void PortalWindow::cancelAnimateOut() {
  Dispatch::preconditionMainThread("PortalWindow");
  // Only requests the cancellation; the task's handler restores the alpha, and the handle stays
  // stored.
  if (outAnimationTask_) outAnimationTask_->cancel();
}

void PortalWindow::close() {
  Dispatch::preconditionMainThread("PortalWindow");
  // Both fades are cancelled before the window closes, so a fade-out still in its group does not
  // go on to order out and run the completion script.
  if (inAnimationTask_) inAnimationTask_->cancel();
  if (outAnimationTask_) outAnimationTask_->cancel();
  AppKit::NSWindow::orderOut();
  AppKit::NSWindow::close();
}

}  // namespace tolvane::PortalWindows
