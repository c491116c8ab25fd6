// The launcher's interface zoom: the instant resize of a hidden window and
// the animated one of a visible window.
#include "TolvaneDesktopApp/WebViewWindows/MainWindow.hpp"

#include <chrono>
#include <cmath>
#include <limits>
#include <utility>

#include "AppKit/NSLayoutConstraint.hpp"
#include "AppKit/NSView.hpp"
#include "Dispatch/MainThreadPrecondition.hpp"
#include "Foundation/Error.hpp"
#include "TolvaneDesktopApp/WebViewHost/WebView.hpp"
#include "TolvaneDesktopApp/WebViewWindows/NSWindow+AnimatedResize.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneMacOSUI/NSScreen.hpp"
#include "TolvaneMacOSUI/NSWindow+PresentationMode.hpp"

namespace tolvane::WebViewWindows {

namespace {

using namespace std::chrono_literals;

constexpr Duration kUiZoomSettle = 200ms;
constexpr double kUiZoomFadeIn = 0.25;
// How close to its default origin a window counts as sitting there.
constexpr Foundation::CGFloat kUiZoomHomeTolerance = 1;

// Applies changed constraints at once instead of in the next layout pass.
void uiZoomLayOut(AppKit::NSWindow& window) {
  if (auto content = window.contentView()) content->layoutSubtreeIfNeeded();
}

}  // namespace

void MainWindow::updateWebViewSizeConstraints(Foundation::CGSize size) {
  // The list mixes width and height constraints, so each is matched by its attribute; others are
  // left alone.
  for (const auto& constraint : webViewSizeConstraints_) {
    if (constraint->firstAttribute() == AppKit::NSLayoutAttribute::width) constraint->setConstant(size.width);
    if (constraint->firstAttribute() == AppKit::NSLayoutAttribute::height) constraint->setConstant(size.height);
  }
}

void MainWindow::setUiZoom(CGFloat zoom) {
  Dispatch::preconditionMainThread("MainWindow");
  // A zoom that scales nothing to a size is no zoom.
  if (!std::isfinite(zoom) || zoom <= 0 || zoom == uiZoom_) return;
  // Has to be read before uiZoom_ changes, since the animated path compares the window's place
  // with the old size.
  auto previous = regularSize(uiZoom_);
  uiZoom_ = zoom;
  // The older run still finishes an animation it has begun and restores the style mask, but it
  // stops before the fade, which is left to the newest run.
  cancel(uiZoomWindowResizeTask_);
  auto next = regularSize(zoom);
  // Stays off while window and web view change size; both the instant path and runUiZoomResize()
  // turn it on again once the new sizes are set.
  if (webViewRightConstraint_) webViewRightConstraint_->setActive(false);
  if (isRevealed()) {
    std::weak_ptr<MainWindow> weak = std::static_pointer_cast<MainWindow>(shared_from_this());
    // Holds the window weakly; a newer zoom change or the teardown cancels
    // it (hiding the window does not).
    uiZoomWindowResizeTask_ =
        MainActor::startTask([weak, previous, next]() { return runUiZoomResize(weak, previous, next); });
    return;
  }
  // Hidden or primed: at once, the bottom-left corner kept.
  updateWebViewSizeConstraints(next);
  setMaxSize(next);
  setFrame({frame().origin, displayModeSize()}, false);
  if (webViewRightConstraint_) webViewRightConstraint_->setActive(true);
  uiZoomLayOut(*this);
}

Async<void> MainWindow::runUiZoomResize(std::weak_ptr<MainWindow> weak, Foundation::CGSize previous,
                                        Foundation::CGSize next) {
  auto window = weak.lock();
  // A run cancelled before it began touches nothing, because the newer one does the whole change.
  if (!window || CurrentTask::isCancelled()) co_return;
  // The frame follows the display mode's size, whereas the web view's constraints and the maximum
  // size use `next`, the regular size.
  auto size = window->displayModeSize();
  // Tries the window's current screen first, then the one AppKit reports, then the one its
  // presentation mode picks.
  auto screen = MacOSUI::NSWindow::currentScreen(*window);
  if (!screen) screen = window->screen();
  if (!screen) screen = MacOSUI::NSWindow::screen(window->presentationMode_);
  // Noted before the window moves, as it decides at the end whether the new position is saved.
  bool hadCachedOrigin = screen && window->positionCache_.cachedTopLeftOrigin(*screen).has_value();

  auto current = window->frame();
  CGFloat x = 0;
  CGFloat top = 0;
  if (!screen) {
    // Without a screen the top edge and the horizontal centre stay: a window 800 wide at x 100
    // that grows to 1000 moves to x 0.
    x = current.origin.x + (current.size.width - size.width) / 2;
    top = Foundation::CGRectGetMaxY(current);
  } else {
    // A window within one point of the default corner for its old size goes to the default corner
    // for the new one, so a window that was never moved stays at home.
    auto home = defaultOrigin(*screen, previous.width, previous.height);
    auto corner = MacOSUI::NSWindow::topLeftOrigin(current);
    if (std::abs(corner.x - home.x) <= kUiZoomHomeTolerance && std::abs(corner.y - home.y) <= kUiZoomHomeTolerance) {
      auto moved = defaultOrigin(*screen, next.width, next.height);
      x = moved.x;
      top = moved.y;
    } else {
      auto visible = MacOSUI::NSScreen::frameExcludingSafeArea(*screen);
      auto screenHeight = Foundation::CGRectGetHeight(visible);
      auto screenBottom = Foundation::CGRectGetMinY(visible);
      // Stands in when the old height equals the screen's, where the division below would be by
      // zero.
      CGFloat relative = 0.5;
      if (screenHeight != previous.height) {
        // The share of the free height that lies below the window. On a screen with bottom 0 and
        // height 1000, a window 600 high with its top at 800 gives (800 - 600) / 400 = 0.5. At a
        // new height of 700 the top becomes 700 + 0.5 * 300 = 850, so the gaps above and below
        // remain equal.
        relative =
            (Foundation::CGRectGetMaxY(current) - screenBottom - previous.height) / (screenHeight - previous.height);
      }
      top = screenBottom + next.height + relative * (screenHeight - next.height);
      x = Foundation::CGRectGetMidX(current) - size.width / 2;
    }
  }
  // AppKit frames start at the bottom left, so the height is taken off the top edge.
  Foundation::CGRect target{{x, top - size.height}, size};

  // The page is hidden while its size changes; the fade at the end brings it back.
  window->webView()->setAlphaValue(0);
  // Remembered so that the style is removed afterwards only if it was added here.
  bool addedResizable = !window->styleMask().contains(AppKit::NSWindowStyleMask::resizable());
  if (addedResizable) window->setStyleMask(window->styleMask() | AppKit::NSWindowStyleMask::resizable());
  constexpr CGFloat kLargest = std::numeric_limits<CGFloat>::max();
  // Opens the limits for the animation, since the old maximum is smaller than the target when the
  // zoom grows.
  window->setMinSize({0, 0});
  window->setMaxSize({kLargest, kLargest});
  // A started animation always completes; cancellation is checked after it.
  auto resizing = animateResize(std::move(window), target, [weak, next] {
    auto window = weak.lock();
    if (!window) return;
    window->updateWebViewSizeConstraints(next);
    uiZoomLayOut(*window);
  });
  co_await std::move(resizing);

  window = weak.lock();
  if (!window) co_return;
  // Runs for a cancelled task too, so the temporary style does not outlast the animation.
  if (addedResizable) {
    window->setStyleMask(
        AppKit::NSWindowStyleMask{window->styleMask().rawValue & ~AppKit::NSWindowStyleMask::resizable().rawValue});
  }
  window->setMaxSize(next);
  if (window->webViewRightConstraint_) window->webViewRightConstraint_->setActive(true);
  uiZoomLayOut(*window);
  auto clock = window->environment_.clock;
  window.reset();
  try {
    auto settling = clock->sleep(kUiZoomSettle);
    co_await std::move(settling);
  } catch (const Foundation::CancellationError&) {
    // Only a cancellation ends the pause early; the check below decides.
  }
  // A newer zoom change may be resizing the page now, and fading it in here would show it halfway.
  if (CurrentTask::isCancelled()) co_return;
  window = weak.lock();
  if (!window) co_return;
  auto fading = fadeInWebView(std::move(window), kUiZoomFadeIn);
  co_await std::move(fading);
  if (CurrentTask::isCancelled()) co_return;
  window = weak.lock();
  if (!window) co_return;
  // A window that had no remembered place keeps having none.
  if (hadCachedOrigin) window->updateCachedPosition();
  // Only a run that was not cancelled gets this far, so the handle it clears is its own and not a
  // newer run's.
  window->uiZoomWindowResizeTask_.reset();
}

}  // namespace tolvane::WebViewWindows
