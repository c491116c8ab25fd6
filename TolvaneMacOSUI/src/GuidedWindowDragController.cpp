#include "TolvaneMacOSUI/GuidedWindowDragController.hpp"

#include <cmath>
#include <limits>
#include <utility>

#include "AppKit/NSApplication.hpp"
#include "AppKit/NSHapticFeedbackManager.hpp"
#include "Dispatch/MainThreadPrecondition.hpp"
#include "Foundation/FatalError.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneMacOSUI/GuidedWindowDragController+FullScreenOverlayWindow.hpp"
#include "TolvaneMacOSUI/GuidedWindowDragController+WindowGridView.hpp"
#include "TolvaneMacOSUI/NSScreen.hpp"

namespace tolvane::MacOSUI {

namespace {

using Foundation::CGFloat;
using Foundation::CGPoint;
using Foundation::CGRect;

// The haptic confirmation of a snap.
void tick() {
  AppKit::NSHapticFeedbackManager::defaultPerformer().perform(AppKit::NSHapticFeedbackPattern::alignment,
                                                              AppKit::NSHapticFeedbackPerformanceTime::defaultTime);
}

}  // namespace

GuidedWindowDragController::GuidedWindowDragController(const std::shared_ptr<AppKit::NSWindow>& window,
                                                       CGFloat defaultWindowHeight)
    : dragStartMouseLocation_(AppKit::NSEvent::mouseLocation()),
      dragStartWindowOrigin_(window->frame().origin),
      currentScreen_(NSScreen::screenContainingMouse()),
      window_(window),
      defaultWindowHeight_(defaultWindowHeight) {
  Dispatch::preconditionMainThread("The guided window drag");
  CGPoint home{0, 0};
  if (currentScreen_) home = centeredOrigin(*currentScreen_, *window);
  wasCenteredHorizontally_ = dragStartWindowOrigin_.x == home.x;
  wasCenteredVertically_ = dragStartWindowOrigin_.y == home.y;
}

GuidedWindowDragController::~GuidedWindowDragController() = default;

AsyncStream<GuidedWindowDragController::DragEventData> GuidedWindowDragController::drag(
    const std::shared_ptr<AppKit::NSWindow>& window, Foundation::CGSize defaultWindowSize) {
  Dispatch::preconditionMainThread("The guided window drag");
  // The monitor's handler keeps the controller for the drag's length.
  auto controller = std::make_shared<GuidedWindowDragController>(window, defaultWindowSize.height);
  auto made = AsyncStream<DragEventData>::makeStream(AsyncStreamBufferingPolicy::unbounded());
  auto stream = std::move(made.first);
  auto continuation = std::move(made.second);
  std::weak_ptr<AppKit::NSApplication> application = AppKit::NSApplication::shared();
  using Mask = AppKit::NSEvent::EventTypeMask;
  auto monitor = AppKit::NSApplication::shared()->addLocalMonitorForEvents(
      Mask::leftMouseUp() | Mask::leftMouseDragged(),
      [controller, continuation](const AppKit::NSEvent& event) -> std::optional<AppKit::NSEvent> {
        Dispatch::preconditionMainThread("The guided window drag");
        if (event.type == AppKit::NSEvent::EventType::leftMouseUp) {
          controller->dismissGrid();
          continuation.finish();
        } else if (event.type == AppKit::NSEvent::EventType::leftMouseDragged) {
          auto data = DragEventData::from(event);
          controller->handleDrag(data);
          continuation.yield(data);
        }
        return event;
      });
  // The end may come from the consumer's thread: the handler holds the
  // controller and the application weakly and does its work on the main actor.
  std::weak_ptr<GuidedWindowDragController> weakController = controller;
  continuation.setOnTermination([application, monitor, weakController](AsyncStreamTermination termination) {
    MainActor::runOrStartDetached([application, monitor, weakController, termination] {
      // The controller goes with the monitor's handler: take it first.
      auto controller = weakController.lock();
      if (auto app = application.lock()) app->removeMonitor(monitor);
      if (termination == AsyncStreamTermination::cancelled && controller) controller->dismissGrid();
    });
  });
  return stream;
}

void GuidedWindowDragController::handleDrag(const DragEventData& event) {
  Dispatch::preconditionMainThread("The guided window drag");
  if (lastDragEvents_.size() >= kLastDragEventsMax) {
    lastDragEvents_.erase(lastDragEvents_.begin(),
                          lastDragEvents_.end() - static_cast<std::ptrdiff_t>(kLastDragEventsMax - 1));
  }
  lastDragEvents_.push_back(event);

  auto window = window_.lock();
  if (!window) return;
  auto mouse = AppKit::NSEvent::mouseLocation();
  CGRect frame{{dragStartWindowOrigin_.x + (mouse.x - dragStartMouseLocation_.x),
                dragStartWindowOrigin_.y + (mouse.y - dragStartMouseLocation_.y)},
               window->frame().size};
  if (behavior_ == WindowDragBehavior::spotlightSnapping) frame = snappedOrigin(frame);
  window->setFrame(frame);

  if (!showGuides_) return;
  auto screen = NSScreen::screenContainingMouse();
  if (!screen) return;
  if (!currentScreen_ || currentScreen_ != screen) {
    if (gridWindow_) fadeOutAndClose(gridWindow_);
    gridWindow_.reset();
    currentScreen_ = screen;
  }
  if (!gridWindow_) makeGridWindow(*screen, *window);
  auto screenFrame = screen->frame();
  auto windowFrame = window->frame();
  CGRect local{{windowFrame.origin.x - Foundation::CGRectGetMinX(screenFrame),
                windowFrame.origin.y - Foundation::CGRectGetMinY(screenFrame)},
               windowFrame.size};
  gridWindow_->gridView()->update(local, dragSpeed());
}

void GuidedWindowDragController::dismissGrid() {
  Dispatch::preconditionMainThread("The guided window drag");
  if (gridWindow_) fadeOutAndClose(gridWindow_);
  gridWindow_.reset();
}

void GuidedWindowDragController::fadeOutAndClose(const std::shared_ptr<FullScreenOverlayWindow>& overlay) {
  // The completion keeps the overlay until it has faded.
  overlay->gridView()->hideGuides([overlay] {
    Dispatch::preconditionMainThread("The guided window drag");
    overlay->close();
  });
}

GuidedWindowDragController::DragSpeed GuidedWindowDragController::dragSpeed() const {
  if (lastDragEvents_.size() < 2) return {};
  double span = lastDragEvents_.back().timestamp - lastDragEvents_.front().timestamp;
  // No time (or time running backwards): a speed that passes no limit.
  if (!(span > 0) || !std::isfinite(span)) {
    constexpr auto kInfinite = std::numeric_limits<CGFloat>::infinity();
    return {kInfinite, kInfinite};
  }
  CGFloat horizontal = 0;
  CGFloat vertical = 0;
  for (const auto& event : lastDragEvents_) {
    horizontal += std::abs(event.deltaX);
    vertical += std::abs(event.deltaY);
  }
  return {horizontal / span, vertical / span};
}

CGPoint GuidedWindowDragController::centeredOrigin(const AppKit::NSScreen& screen, const AppKit::NSWindow& window,
                                                   std::optional<CGFloat> referenceHeight) {
  auto frame = screen.frame();
  auto size = window.frame().size;
  CGFloat reference = referenceHeight.value_or(size.height);
  CGFloat x = std::floor(Foundation::CGRectGetMinX(frame) + (frame.size.width - size.width) * 0.5);
  CGFloat share = frame.size.height < 1.8 * reference ? 0.54 : 0.73;
  // std::round takes halves away from zero.
  CGFloat y = std::round(Foundation::CGRectGetMinY(frame) + share * (frame.size.height - reference)) +
              (reference - size.height);
  return {x, y};
}

CGRect GuidedWindowDragController::snappedOrigin(CGRect proposedFrame) {
  Dispatch::preconditionMainThread("The guided window drag");
  auto window = window_.lock();
  CGPoint proposed = proposedFrame.origin;
  auto speed = dragSpeed();
  CGPoint home{0, 0};
  if (auto screen = NSScreen::screenContainingMouse(); screen && window) {
    home = centeredOrigin(*screen, *window, defaultWindowHeight_);
  }
  CGPoint current = window ? window->frame().origin : CGPoint{};
  CGFloat dx = std::abs(proposed.x - home.x);
  CGFloat dy = std::abs(proposed.y - home.y);
  CGFloat sx = speed.horizontal;
  CGFloat sy = speed.vertical;
  CGFloat nx = proposed.x;
  CGFloat ny = proposed.y;

  if (current.x != home.x) {
    // Off the centre column: only a horizontal snap can engage.
    nx = dx < 12 && sx < 200 ? home.x : proposed.x;
    if (nx == home.x) {
      flashVerticalAxes();
      tick();
    }
  } else {
    // On the centre column: hold the snap, and consider the home height.
    nx = dx < 20 && sx < 500 ? home.x : proposed.x;
    if (!wasCenteredHorizontally_ && sx < 800) {
      flashVerticalAxes();
      if (current.y != home.y) {
        ny = proposed.y;
        tick();
      } else {
        ny = dy < 20 && sy < 500 ? home.y : proposed.y;
        if (!wasCenteredVertically_ && sy < 800) flashHorizontalAxis();
        tick();
      }
    } else if (current.y != home.y) {
      if (sy < 200 && dy < 12) {
        ny = home.y;
        flashHorizontalAxis();
        tick();
      } else {
        ny = proposed.y;
      }
    } else {
      ny = dy < 20 && sy < 500 ? home.y : proposed.y;
      if (!wasCenteredVertically_ && sy < 800) {
        flashHorizontalAxis();
        tick();
      }
    }
  }
  wasCenteredHorizontally_ = nx == home.x;
  wasCenteredVertically_ = ny == home.y;
  return {{nx, ny}, proposedFrame.size};
}

void GuidedWindowDragController::flashVerticalAxes() const {
  if (gridWindow_) gridWindow_->gridView()->flashVerticalAxes();
}

void GuidedWindowDragController::flashHorizontalAxis() const {
  if (gridWindow_) WindowGridView::flash(gridWindow_->gridView()->horizontalAxis());
}

void GuidedWindowDragController::makeGridWindow(const AppKit::NSScreen& screen, const AppKit::NSWindow& window) {
  auto home = centeredOrigin(screen, window, defaultWindowHeight_);
  auto windowFrame = window.frame();
  auto overlay = FullScreenOverlayWindow::make();
  auto screenFrame = screen.frame();
  overlay->gridView()->setCenteredWindowTargetFrame(
      {{home.x - Foundation::CGRectGetMinX(screenFrame), home.y - Foundation::CGRectGetMinY(screenFrame)},
       windowFrame.size});
  overlay->orderFrontRegardless();
  gridWindow_ = std::move(overlay);
}

}  // namespace tolvane::MacOSUI
