#include "TolvaneMacOSUI/View.hpp"

#include <utility>

#include "AppKit/NSWindow.hpp"
#include "Dispatch/DispatchQueue.hpp"
#include "Dispatch/MainThreadPrecondition.hpp"
#include "Foundation/FatalError.hpp"
#include "QuartzCore/CGAffineTransform.hpp"
#include "TolvaneLog/Logger.hpp"
#include "TolvaneMacOSUI/Log+DesktopUI.hpp"
#include "TolvaneMacOSUI/NSAnimationContext.hpp"

namespace tolvane::MacOSUI {

namespace {

bool contains(Foundation::CGRect rect, Foundation::CGPoint point) {
  auto r = Foundation::CGRectStandardize(rect);
  return point.x >= r.origin.x && point.x < r.origin.x + r.size.width && point.y >= r.origin.y &&
         point.y < r.origin.y + r.size.height;
}

// The tracking loop's events: left-mouse-up, left-mouse-dragged, key-down (1092).
constexpr AppKit::NSEvent::EventTypeMask kTrackingMask{AppKit::NSEvent::EventTypeMask::leftMouseUp().rawValue |
                                                       AppKit::NSEvent::EventTypeMask::leftMouseDragged().rawValue |
                                                       AppKit::NSEvent::EventTypeMask::keyDown().rawValue};
static_assert(kTrackingMask.rawValue == 1092);
static_assert(View::kHoverTrackingOptions.rawValue == 643);

}  // namespace

View::View(Foundation::CGRect frame) : AppKit::NSView(frame) {
  Dispatch::preconditionMainThread("View");
  setWantsLayer(true);
  setLayerContentsRedrawPolicy(AppKit::NSViewLayerContentsRedrawPolicy::onSetNeedsDisplay);
  setTranslatesAutoresizingMaskIntoConstraints(false);
}

std::shared_ptr<View> View::make(bool autoresizing) {
  auto view = std::make_shared<View>(Foundation::CGRect{});
  if (autoresizing) {
    view->setTranslatesAutoresizingMaskIntoConstraints(true);
    view->setAutoresizingMask(kFlexibleSize);
  }
  return view;
}

void View::setOnHover(HoverHandler handler) {
  Dispatch::preconditionMainThread("View");
  bool wasSet = static_cast<bool>(onHover_);
  onHover_ = std::move(handler);
  if (wasSet != static_cast<bool>(onHover_)) updateHoverTracking();
}

void View::setBackgroundColor(std::optional<AppKit::NSColor> color) {
  Dispatch::preconditionMainThread("View");
  backgroundColor_ = std::move(color);
  setNeedsDisplay(true);
}

void View::setBorderColor(std::optional<AppKit::NSColor> color) {
  Dispatch::preconditionMainThread("View");
  borderColor_ = std::move(color);
  setNeedsDisplay(true);
}

void View::setBorderWidth(Foundation::CGFloat width) {
  Dispatch::preconditionMainThread("View");
  borderWidth_ = width;
  setNeedsDisplay(true);
}

void View::setCornerRadius(Foundation::CGFloat radius) {
  Dispatch::preconditionMainThread("View");
  cornerRadius_ = radius;
  setNeedsDisplay(true);
}

void View::setAnchorPoint(Foundation::CGPoint point) {
  Dispatch::preconditionMainThread("View");
  anchorPoint_ = point;
  setNeedsDisplay(true);
}

void View::setIsHovered(std::optional<bool> hovered) {
  Dispatch::preconditionMainThread("View");
  auto previous = isHovered_;
  isHovered_ = hovered;
  if (!hovered || previous == hovered || !onHover_) return;
  // A copy: the handler may replace itself.
  auto handler = onHover_;
  handler(*this, *hovered);
}

// --- Layer styling ----------------------------------------------------------------------

void View::updateLayer() {
  Dispatch::preconditionMainThread("View");
  const auto& layer = this->layer();
  if (!layer) return;
  layer->setBackgroundColor(backgroundColor() ? std::optional(backgroundColor()->cgColor()) : std::nullopt);
  layer->setBorderWidth(borderWidth());
  layer->setBorderColor(borderColor() ? std::optional(borderColor()->cgColor()) : std::nullopt);
  layer->setCornerRadius(cornerRadius());
  if (layer->anchorPoint() != anchorPoint()) adjustLayerAnchorPoint(anchorPoint());
}

void View::layout() {
  Dispatch::preconditionMainThread("View");
  AppKit::NSView::layout();
  if (const auto& layer = this->layer(); layer && layer->anchorPoint() != anchorPoint()) setNeedsDisplay(true);
}

void View::adjustLayerAnchorPoint(Foundation::CGPoint point) {
  Dispatch::preconditionMainThread("View");
  const auto& layer = this->layer();
  if (!layer) {
    Log::logger::error(Log::Domains::DesktopUI{}, "Trying to set anchorPoint on view without explicit layer", nullptr,
                       false);
    return;
  }
  auto current = layer->anchorPoint();
  if (current == point) return;
  auto size = bounds().size;
  const auto& transform = layer->affineTransform();
  auto moved = QuartzCore::CGPointApplyAffineTransform({size.width * point.x, size.height * point.y}, transform);
  auto old = QuartzCore::CGPointApplyAffineTransform({size.width * current.x, size.height * current.y}, transform);
  auto position = layer->position();
  layer->setPosition({moved.x + (position.x - old.x), moved.y + (position.y - old.y)});
  layer->setAnchorPoint(point);
}

// --- Mouse ------------------------------------------------------------------------------------

std::shared_ptr<AppKit::NSView> View::hitTest(Foundation::CGPoint point) {
  Dispatch::preconditionMainThread("View");
  if (ignoresMouseEvents()) return nullptr;
  return AppKit::NSView::hitTest(point);
}

void View::setAutoresizingMask(AppKit::NSAutoresizingMaskOptions mask) {
  Dispatch::preconditionMainThread("View");
  AppKit::NSView::setAutoresizingMask(mask);
  if (!mask.isEmpty()) setTranslatesAutoresizingMaskIntoConstraints(true);
}

void View::setHidden(bool hidden) {
  Dispatch::preconditionMainThread("View");
  bool before = isHiddenOrHasHiddenAncestor();
  AppKit::NSView::setHidden(hidden);
  if (before != isHiddenOrHasHiddenAncestor()) updateHoverTracking();
}

void View::mouseDown(const AppKit::NSEvent& event) {
  Dispatch::preconditionMainThread("View");
  // Kept alive through the closures and the tracking loop.
  auto self = sharedView();
  if (auto handler = onMouseDown()) handler(*this, event);
  auto window = this->window();
  if ((isClickable() || onMouseUp()) && window) {
    bool inside = true;
    // The loop waits for the release the pointer will send; a test queues
    // the whole gesture first, and the framework stops a loop that would
    // wait on nothing.
    for (;;) {
      auto next = window->nextEventMatchingMask(kTrackingMask);
      if (!next || next->type == AppKit::NSEvent::EventType::leftMouseUp) break;
      if (next->type == AppKit::NSEvent::EventType::leftMouseDragged) {
        inside = contains(bounds(), convertPointFromView(next->locationInWindow, nullptr));
        if (onHover()) setIsHovered(inside);
      }
      // Key-down events end here.
    }
    if (auto handler = onMouseUp()) handler(*this, event);
    if (inside && isClickable()) {
      if (auto handler = onClick()) handler(*this);
      scheduleHoveredStateUpdate();
    }
    return;
  }
  if (propogatesMouseDownEvents()) AppKit::NSView::mouseDown(event);
}

bool View::passesOverlapTest(const AppKit::NSEvent& event) const {
  auto window = this->window();
  if (!window) return false;
  auto found = window->contentView()->hitTest(event.locationInWindow);
  for (auto view = found; view; view = view->superview()) {
    if (view.get() == this) return true;
    if (view != found) {
      if (const auto* kitView = dynamic_cast<const View*>(view.get()); kitView && kitView->skipOverlapTest()) {
        return true;
      }
    }
  }
  return false;
}

void View::mouseEntered(const AppKit::NSEvent& event) {
  Dispatch::preconditionMainThread("View");
  if (!onHover() || ignoresMouseEntered() || !window()) return;
  if (passesOverlapTest(event)) setIsHovered(true);
}

void View::mouseMoved(const AppKit::NSEvent& event) {
  Dispatch::preconditionMainThread("View");
  if (!onHover()) return;
  bool hovered =
      window() && contains(bounds(), convertPointFromView(event.locationInWindow, nullptr)) && passesOverlapTest(event);
  setIsHovered(hovered);
}

void View::mouseExited(const AppKit::NSEvent& /*event*/) {
  Dispatch::preconditionMainThread("View");
  if (onHover()) setIsHovered(false);
}

void View::viewWillMoveToWindow(const std::shared_ptr<AppKit::NSWindow>& newWindow) {
  Dispatch::preconditionMainThread("View");
  AppKit::NSView::viewWillMoveToWindow(newWindow);
  if (newWindow) {
    updateHoverTracking();
  } else if (isHovered() == true) {
    setIsHovered(false);
  }
}

void View::updateHoveredState() {
  Dispatch::preconditionMainThread("View");
  auto window = this->window();
  if (!onHover() || !window) {
    setIsHovered(std::nullopt);
    return;
  }
  auto location = window->mouseLocationOutsideOfEventStream();
  auto inView = convertPointFromView(location, nullptr);
  auto superview = this->superview();
  Foundation::CGPoint inSuperview =
      superview ? superview->convertPointFromView(location, nullptr) : Foundation::CGPoint{0, 0};
  auto found = hitTest(inSuperview);
  setIsHovered(contains(visibleRect(), inView) && found && found->isDescendantOf(*this));
}

void View::updateHoverTracking() {
  if (auto area = hoverTrackingArea()) removeTrackingArea(area);
  if (!onHover() || isHidden()) {
    setHoverTrackingArea(nullptr);
    setIsHovered(std::nullopt);
    return;
  }
  auto area = std::make_shared<AppKit::NSTrackingArea>(Foundation::CGRect{}, kHoverTrackingOptions, sharedView());
  addTrackingArea(area);
  setHoverTrackingArea(area);
  if (ignoresMouseEntered()) {
    setIsHovered(false);
  } else {
    scheduleHoveredStateUpdate();
  }
}

void View::scheduleHoveredStateUpdate() {
  auto self = sharedView();
  if (!self) return;
  Dispatch::DispatchQueue::main().async([weak = std::weak_ptr<AppKit::NSView>(self)] {
    if (auto view = weak.lock()) static_cast<View&>(*view).updateHoveredState();
  });
}

// --- Dragging -----------------------------------------------------------------------------------

AppKit::NSDragOperation View::draggingEntered(AppKit::NSDraggingInfo& info) {
  Dispatch::preconditionMainThread("View");
  if (auto handler = onDraggingEntered()) return handler(info);
  return AppKit::NSDragOperation::none();
}

void View::draggingExited(AppKit::NSDraggingInfo* info) {
  Dispatch::preconditionMainThread("View");
  if (auto handler = onDraggingExited()) handler(info);
}

bool View::prepareForDragOperation(AppKit::NSDraggingInfo& info) {
  Dispatch::preconditionMainThread("View");
  if (auto handler = onPrepareDragOperation()) return handler(info);
  return true;
}

bool View::performDragOperation(AppKit::NSDraggingInfo& info) {
  Dispatch::preconditionMainThread("View");
  if (auto handler = onPerformDragOperation()) return handler(info);
  return true;
}

void View::concludeDragOperation(AppKit::NSDraggingInfo* info) {
  Dispatch::preconditionMainThread("View");
  if (auto handler = onConcludeDragOperation()) handler(info);
}

void View::draggingEnded(AppKit::NSDraggingInfo& info) {
  Dispatch::preconditionMainThread("View");
  if (auto handler = onDraggingEnded()) handler(info);
}

}  // namespace tolvane::MacOSUI
