/*
 * Resizes page windows when their zoom changes, moves the title-bar buttons to match and makes
 * AppKit animation groups awaitable. `changeUiZoom` stores the factor, lays out the buttons and
 * starts `runZoomResize`, which hides the page, lifts the size limits, animates to the new frame,
 * pauses and fades the page in. Button positions are worked out from the platform's own frames,
 * kept beside the adjusted ones in a state object attached to the window, so repeated passes do
 * not add up. A newer zoom cancels the running task, which stops at its next check.
 */
#include "TolvaneDesktopApp/WebViewWindows/NSWindow+AnimatedResize.hpp"

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "AppKit/NSAnimationContext.hpp"
#include "AppKit/NSButton.hpp"
#include "Dispatch/MainThreadPrecondition.hpp"
#include "Foundation/Error.hpp"
#include "Foundation/FatalError.hpp"
#include "TolvaneDesktopApp/WebViewHost/NSWindow+WebHost.hpp"
#include "TolvaneDesktopApp/WebViewHost/WebView.hpp"
#include "TolvaneKit/Concurrency/Continuation.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"

namespace tolvane::WebViewWindows {

namespace {

using namespace std::chrono_literals;

// The address under which a window's layout state is attached.
const char kTrafficLightStateKey = 0;

// The page stays hidden for this long after the resize has ended, before the fade-in starts.
constexpr Duration kZoomResizeSettle = 200ms;
constexpr double kZoomResizeFadeIn = 0.25;

// One button of a layout pass.
struct TrafficLightButtonLayout {
  std::shared_ptr<AppKit::NSButton> button;
  std::shared_ptr<AppKit::NSView> superview;
  // The `NSWindowButton` value, which is also the key into both frame maps of the layout state.
  int key = 0;
  Foundation::CGRect baseFrame;
};

// Each of the four numbers may differ by less than half a point: x 7 and 7.4 match, 7 and 7.5 do
// not.
bool trafficLightFrameMatches(const Foundation::CGRect& a, const Foundation::CGRect& b) {
  return std::fabs(a.origin.x - b.origin.x) < 0.5 && std::fabs(a.origin.y - b.origin.y) < 0.5 &&
         std::fabs(a.size.width - b.size.width) < 0.5 && std::fabs(a.size.height - b.size.height) < 0.5;
}

// Finds the frame the platform gave the button. If the button is no longer where the last pass put
// it, the platform has laid it out anew and its present frame becomes the base. A missing button,
// or one without a superview, gives nothing.
std::optional<TrafficLightButtonLayout> trafficLightButtonLayout(AppKit::NSWindow& window, int key,
                                                                 const TrafficLightButtonLayoutState& state) {
  auto button = window.standardWindowButton(static_cast<AppKit::NSWindowButton>(key));
  if (!button) return std::nullopt;
  auto superview = button->superview();
  if (!superview) return std::nullopt;
  auto current = button->frame();
  auto base = current;
  if (auto adjusted = state.adjustedFrames.find(key);
      adjusted != state.adjustedFrames.end() && trafficLightFrameMatches(current, adjusted->second)) {
    // Still where it was put: the platform's frame is the stored one.
    if (auto stored = state.baseFrames.find(key); stored != state.baseFrames.end()) base = stored->second;
  }
  return TrafficLightButtonLayout{std::move(button), std::move(superview), key, base};
}

void layoutTrafficLightButtons(AppKit::NSWindow& window, CGFloat offset, CGFloat zoom) {
  auto state = trafficLightButtonLayoutState(window);
  std::vector<TrafficLightButtonLayout> layouts;
  // The values 0, 1 and 2 are the close, minimise and zoom buttons.
  for (int key = 0; key < 3; ++key) {
    if (auto layout = trafficLightButtonLayout(window, key, *state)) layouts.push_back(std::move(*layout));
  }
  if (layouts.empty()) return;
  CGFloat leftmost = layouts.front().baseFrame.origin.x;
  for (const auto& layout : layouts) leftmost = std::min(leftmost, layout.baseFrame.origin.x);
  // One shift for all the buttons, taken from the leftmost, keeps the gaps between them. With base
  // x 7, 27 and 47 and a zoom of 1.5 the shift is round(3.5) = 4, which gives 11, 31 and 51.
  CGFloat shift = roundedPoints((zoom - 1) * leftmost);
  for (const auto& layout : layouts) {
    // A positive offset moves the buttons down: y grows downwards in a flipped view and upwards in
    // any other.
    CGFloat dy = layout.superview->isFlipped() ? offset : -offset;
    state->baseFrames.insert_or_assign(layout.key, layout.baseFrame);
    Foundation::CGRect moved{{layout.baseFrame.origin.x + shift, layout.baseFrame.origin.y + dy},
                             layout.baseFrame.size};
    // Recorded so that the next pass recognises this frame and starts from the base again instead
    // of shifting the button a second time.
    state->adjustedFrames.insert_or_assign(layout.key, moved);
    layout.button->setFrame(moved);
  }
}

std::shared_ptr<WebView> animatedResizeWebView(AppKit::NSWindow& window) {
  // A window that hosts no page and a host without a view are both fatal, so callers get a pointer
  // that is not null.
  auto* host = dynamic_cast<NSWindow::WebHost*>(&window);
  if (!host) Foundation::fatalError("The window does not host a page");
  auto view = host->webView();
  if (!view) Foundation::fatalError("The window's page has no web view");
  return view;
}

}  // namespace

// Runs `changes` inside an animation group and suspends the caller until the group's completion
// handler resumes the continuation.
Async<void> animatedResizeGroup(std::function<void(AppKit::NSAnimationContext&)> changes) {
  // Named first: g++ 12 mishandles temporaries inside a co_await expression.
  auto body = [changes = std::move(changes)](Continuation<void> continuation) {
    AppKit::NSAnimationContext::runAnimationGroup(changes, [continuation] { continuation.resume(); });
  };
  auto waiting = withCheckedContinuation<void>("NSAnimationContext.runAnimationGroup", std::move(body));
  co_await std::move(waiting);
}

// Halves go away from zero: 2.5 becomes 3 and -2.5 becomes -3.
CGFloat roundedPoints(CGFloat value) { return std::round(value); }

CGFloat trafficLightButtonsOffset(CGFloat zoom, CGFloat size) { return roundedPoints((zoom * size - size) * 0.5); }

// Keeps the centre: a 200 by 100 frame at (100, 100) resized to 300 by 150 moves to (50, 75). The
// result is not rounded.
Foundation::CGRect centredFrame(const Foundation::CGRect& frame, Foundation::CGSize size) {
  CGFloat midX = frame.origin.x + frame.size.width / 2;
  CGFloat midY = frame.origin.y + frame.size.height / 2;
  return {{midX - size.width / 2, midY - size.height / 2}, size};
}

Foundation::CGRect roundedFrame(const Foundation::CGRect& frame) {
  return {{roundedPoints(frame.origin.x), roundedPoints(frame.origin.y)},
          {roundedPoints(frame.size.width), roundedPoints(frame.size.height)}};
}

std::shared_ptr<TrafficLightButtonLayoutState> trafficLightButtonLayoutState(AppKit::NSWindow& window) {
  if (auto existing = existingTrafficLightButtonLayoutState(window)) return existing;
  auto made = std::make_shared<TrafficLightButtonLayoutState>();
  window.setAssociatedObject(&kTrafficLightStateKey, made);
  return made;
}

// Attaches nothing, so a window that was never laid out gives null. The static cast relies on
// `trafficLightButtonLayoutState` being the one place that stores an object under this key.
std::shared_ptr<TrafficLightButtonLayoutState> existingTrafficLightButtonLayoutState(const AppKit::NSWindow& window) {
  return std::static_pointer_cast<TrafficLightButtonLayoutState>(window.associatedObject(&kTrafficLightStateKey));
}

// Lays the buttons out at once and again one turn later, because the platform's own layout in
// between can put them back.
void applyTrafficLightButtonsLayout(AppKit::NSWindow& window, CGFloat zoom, CGFloat size) {
  Dispatch::preconditionMainThread("NSWindow.applyTrafficLightButtonsLayout");
  auto state = trafficLightButtonLayoutState(window);
  state->uiZoom = zoom;
  state->toolbarBaseHeight = size;
  layoutTrafficLightButtons(window, trafficLightButtonsOffset(zoom, size), zoom);
  // An earlier second pass that still waits would lay the buttons out for its old zoom.
  if (state->scheduledUpdateTask) state->scheduledUpdateTask->cancel();
  std::weak_ptr<AppKit::NSWindow> weakWindow = window.shared_from_this();
  // The state owns the task, so a strong pointer to the state inside the task would keep both
  // alive.
  std::weak_ptr<TrafficLightButtonLayoutState> weakState = state;
  state->scheduledUpdateTask = MainActor::startTask([weakWindow, weakState, zoom, size]() -> Async<void> {
    // The platform's own title-bar layout of this turn runs first.
    co_await boost::asio::post(boost::asio::use_awaitable);
    // A cancelled pass leaves before it touches the task field, which may already hold its
    // successor.
    if (CurrentTask::isCancelled()) co_return;
    if (auto window = weakWindow.lock()) {
      auto current = trafficLightButtonLayoutState(*window);
      current->uiZoom = zoom;
      current->toolbarBaseHeight = size;
      layoutTrafficLightButtons(*window, trafficLightButtonsOffset(zoom, size), zoom);
    }
    if (auto state = weakState.lock()) state->scheduledUpdateTask.reset();
  });
}

Async<void> animateResize(std::shared_ptr<AppKit::NSWindow> window, Foundation::CGRect frame,
                          std::function<void()> changes) {
  Dispatch::preconditionMainThread("NSWindow.animateResize");
  std::weak_ptr<AppKit::NSWindow> weak = window;
  window.reset();
  auto grouping = animatedResizeGroup([weak, frame, changes = std::move(changes)](AppKit::NSAnimationContext& context) {
    auto window = weak.lock();
    if (!window) return;
    context.setDuration(window->animationResizeTime(frame));
    context.setAllowsImplicitAnimation(true);
    // Runs inside the group and before the new frame is set, so limits and buttons changed here
    // belong to the same step as the resize.
    if (changes) changes();
    window->setFrame(frame, true);
  });
  co_await std::move(grouping);
}

Async<void> fadeInWebView(std::shared_ptr<AppKit::NSWindow> window, double duration) {
  Dispatch::preconditionMainThread("NSWindow.fadeInWebView");
  auto view = animatedResizeWebView(*window);
  // The fade needs only the view, so this reference to the window is dropped before the wait.
  window.reset();
  auto grouping = animatedResizeGroup([view, duration](AppKit::NSAnimationContext& context) {
    context.setDuration(duration);
    view->animator().setAlphaValue(1);
  });
  co_await std::move(grouping);
}

// --- The zoom resize task ----------------------------------------------------------------------

ZoomableWindow::~ZoomableWindow() {
  if (uiZoomWindowResizeTask_) uiZoomWindowResizeTask_->cancel();
}

void ZoomableWindow::changeUiZoom(CGFloat zoom, std::shared_ptr<const Clock> clock) {
  Dispatch::preconditionMainThread("uiZoom");
  // A zoom that scales nothing to a size (none, negative, not finite) is
  // no zoom: it changes nothing.
  if (!std::isfinite(zoom) || zoom <= 0 || zoom == uiZoom_) return;
  // The old factor travels with the task, because `uiZoom_` already holds the new one when the
  // target frame is worked out.
  CGFloat previous = uiZoom_;
  uiZoom_ = zoom;
  auto& window = zoomableWindow();
  applyTrafficLightButtonsLayout(window, zoom, trafficLightToolbarHeight());
  if (auto running = std::exchange(uiZoomWindowResizeTask_, std::nullopt)) running->cancel();
  // Called while the frame is still the old one, so that the window can note what it needs to know
  // about it.
  zoomWillChange();
  std::weak_ptr<AppKit::NSWindow> weak = window.shared_from_this();
  uiZoomWindowResizeTask_ = MainActor::startTask(
      [weak, previous, clock = std::move(clock)]() { return runZoomResize(weak, previous, clock); });
}

Async<void> ZoomableWindow::runZoomResize(std::weak_ptr<AppKit::NSWindow> weak, CGFloat previous,
                                          std::shared_ptr<const Clock> clock) {
  auto window = weak.lock();
  if (!window || CurrentTask::isCancelled()) co_return;
  auto* zoomable = dynamic_cast<ZoomableWindow*>(window.get());
  if (!zoomable) co_return;
  CGFloat zoom = zoomable->uiZoom_;
  auto target = roundedFrame(zoomable->zoomTargetFrame(zoom, previous));
  auto view = animatedResizeWebView(*window);
  view->setAlphaValue(0);
  view.reset();
  bool wasResizable = window->styleMask().contains(AppKit::NSWindowStyleMask::resizable());
  if (!wasResizable) window->setStyleMask(window->styleMask() | AppKit::NSWindowStyleMask::resizable());
  constexpr CGFloat kLargest = std::numeric_limits<CGFloat>::max();
  // The limits for the old zoom could hold the window back from its new size. They are lifted for
  // the resize, and `restoreZoomLimits` sets the new ones inside the animation group.
  window->setMinSize({0, 0});
  window->setMaxSize({kLargest, kLargest});
  auto resizing = animateResize(window, target, [weak, zoom] {
    auto window = weak.lock();
    if (!window) return;
    auto* zoomable = dynamic_cast<ZoomableWindow*>(window.get());
    if (!zoomable) return;
    zoomable->restoreZoomLimits(zoom);
    applyTrafficLightButtonsLayout(*window, zoom, zoomable->trafficLightToolbarHeight());
  });
  co_await std::move(resizing);
  // Done before the cancellation check, so a cancelled resize also takes back the resizable style
  // it added.
  if (!wasResizable) {
    window->setStyleMask(
        AppKit::NSWindowStyleMask{window->styleMask().rawValue & ~AppKit::NSWindowStyleMask::resizable().rawValue});
  }
  try {
    auto settling = clock->sleep(kZoomResizeSettle);
    co_await std::move(settling);
  } catch (const Foundation::CancellationError&) {
    // Only a cancellation ends the pause early; the check below decides.
  }
  // After a newer zoom, the fade-in is the business of that zoom's task; fading in here would show
  // the page in the middle of the next resize.
  if (CurrentTask::isCancelled()) co_return;
  auto fading = fadeInWebView(window, kZoomResizeFadeIn);
  co_await std::move(fading);
  // Only a task that was not cancelled empties the field, since a cancelled one could throw away
  // its successor.
  if (CurrentTask::isCancelled()) co_return;
  zoomable->uiZoomWindowResizeTask_.reset();
}

}  // namespace tolvane::WebViewWindows
