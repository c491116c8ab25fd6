#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "AppKit/NSColor.hpp"
#include "AppKit/NSDraggingInfo.hpp"
#include "AppKit/NSEvent.hpp"
#include "AppKit/NSTrackingArea.hpp"
#include "AppKit/NSView.hpp"
#include "Foundation/Geometry.hpp"

namespace tolvane::MacOSUI {

// The kit's base view: always flipped, layer-backed, laid out by
// constraints unless told otherwise (it does not translate its
// autoresizing mask until a mask is set). It paints simple layer styling
// (background and border colour, border width, corner radius, anchor
// point) when it is displayed, and turns the pointer's presses, hover and
// drags into optional closures. The closures get the view by reference,
// valid during the call; one that keeps the view must hold it weakly.
// Main actor only (checked at each entry).
class View : public AppKit::NSView {
 public:
  using HoverHandler = std::function<void(View&, bool)>;
  using MouseHandler = std::function<void(View&, const AppKit::NSEvent&)>;
  using ClickHandler = std::function<void(View&)>;
  using DraggingEnteredHandler = std::function<AppKit::NSDragOperation(AppKit::NSDraggingInfo&)>;
  using DraggingInfoHandler = std::function<void(AppKit::NSDraggingInfo*)>;
  using DragDecisionHandler = std::function<bool(AppKit::NSDraggingInfo&)>;
  using DraggingEndedHandler = std::function<void(AppKit::NSDraggingInfo&)>;

  // The tracking options of hover: entered and exited, moved, active
  // always, in the visible rectangle (643).
  static constexpr AppKit::NSTrackingAreaOptions kHoverTrackingOptions =
      AppKit::NSTrackingAreaOptions::mouseEnteredAndExited() | AppKit::NSTrackingAreaOptions::mouseMoved() |
      AppKit::NSTrackingAreaOptions::activeAlways() | AppKit::NSTrackingAreaOptions::inVisibleRect();

  // Layer-backed, redrawn on set-needs-display, not translating its
  // autoresizing mask into constraints.
  explicit View(Foundation::CGRect frame = {});
  // `init(autoresizing:)`: a zero-frame view that, when `autoresizing`
  // holds, translates its autoresizing mask again with flexible width and
  // height.
  static std::shared_ptr<View> make(bool autoresizing = false);

  std::string className() const override { return "View"; }

  // --- Properties ---------------------------------------------------------------------
  virtual bool ignoresMouseEvents() const { return ignoresMouseEvents_; }
  virtual void setIgnoresMouseEvents(bool value) { ignoresMouseEvents_ = value; }
  // Whether a press nobody tracks goes on to the inherited handling (and so
  // up the responder chain). The name is the system's own.
  virtual bool propogatesMouseDownEvents() const { return propogatesMouseDownEvents_; }
  virtual void setPropogatesMouseDownEvents(bool value) { propogatesMouseDownEvents_ = value; }
  virtual bool ignoresMouseEntered() const { return ignoresMouseEntered_; }
  virtual void setIgnoresMouseEntered(bool value) { ignoresMouseEntered_ = value; }
  virtual bool skipOverlapTest() const { return skipOverlapTest_; }
  virtual void setSkipOverlapTest(bool value) { skipOverlapTest_ = value; }

  virtual const HoverHandler& onHover() const { return onHover_; }
  // Setting or clearing the handler updates the hover tracking.
  virtual void setOnHover(HoverHandler handler);
  virtual const MouseHandler& onMouseDown() const { return onMouseDown_; }
  virtual void setOnMouseDown(MouseHandler handler) { onMouseDown_ = std::move(handler); }
  virtual const MouseHandler& onMouseUp() const { return onMouseUp_; }
  virtual void setOnMouseUp(MouseHandler handler) { onMouseUp_ = std::move(handler); }
  virtual const ClickHandler& onClick() const { return onClick_; }
  virtual void setOnClick(ClickHandler handler) { onClick_ = std::move(handler); }
  virtual const DraggingEnteredHandler& onDraggingEntered() const { return onDraggingEntered_; }
  virtual void setOnDraggingEntered(DraggingEnteredHandler handler) { onDraggingEntered_ = std::move(handler); }
  virtual const DraggingInfoHandler& onDraggingExited() const { return onDraggingExited_; }
  virtual void setOnDraggingExited(DraggingInfoHandler handler) { onDraggingExited_ = std::move(handler); }
  virtual const DragDecisionHandler& onPrepareDragOperation() const { return onPrepareDragOperation_; }
  virtual void setOnPrepareDragOperation(DragDecisionHandler handler) { onPrepareDragOperation_ = std::move(handler); }
  virtual const DragDecisionHandler& onPerformDragOperation() const { return onPerformDragOperation_; }
  virtual void setOnPerformDragOperation(DragDecisionHandler handler) { onPerformDragOperation_ = std::move(handler); }
  virtual const DraggingInfoHandler& onConcludeDragOperation() const { return onConcludeDragOperation_; }
  virtual void setOnConcludeDragOperation(DraggingInfoHandler handler) {
    onConcludeDragOperation_ = std::move(handler);
  }
  virtual const DraggingEndedHandler& onDraggingEnded() const { return onDraggingEnded_; }
  virtual void setOnDraggingEnded(DraggingEndedHandler handler) { onDraggingEnded_ = std::move(handler); }
  // True exactly while a click handler is set.
  virtual bool isClickable() const { return static_cast<bool>(onClick_); }

  // The styling; each assignment marks the view as needing display.
  virtual const std::optional<AppKit::NSColor>& backgroundColor() const { return backgroundColor_; }
  virtual void setBackgroundColor(std::optional<AppKit::NSColor> color);
  virtual const std::optional<AppKit::NSColor>& borderColor() const { return borderColor_; }
  virtual void setBorderColor(std::optional<AppKit::NSColor> color);
  virtual Foundation::CGFloat borderWidth() const { return borderWidth_; }
  virtual void setBorderWidth(Foundation::CGFloat width);
  virtual Foundation::CGFloat cornerRadius() const { return cornerRadius_; }
  virtual void setCornerRadius(Foundation::CGFloat radius);
  virtual Foundation::CGPoint anchorPoint() const { return anchorPoint_; }
  virtual void setAnchorPoint(Foundation::CGPoint point);

  // Whether the pointer is over the view; nothing while hover is not
  // tracked. A new value that is not nothing and differs from the old one
  // (an old nothing counts as different) is told to `onHover`.
  virtual std::optional<bool> isHovered() const { return isHovered_; }
  virtual void setIsHovered(std::optional<bool> hovered);
  virtual const std::shared_ptr<AppKit::NSTrackingArea>& hoverTrackingArea() const { return hoverTrackingArea_; }
  virtual void setHoverTrackingArea(std::shared_ptr<AppKit::NSTrackingArea> area) {
    hoverTrackingArea_ = std::move(area);
  }

  // --- Operations ------------------------------------------------------------------------
  // Moves the layer's anchor point to `point` without moving the view;
  // logs an error and changes nothing when the view has no layer.
  void adjustLayerAnchorPoint(Foundation::CGPoint point);
  // Recomputes `isHovered` from the pointer's location now.
  void updateHoveredState();

  // --- The framework's overrides -----------------------------------------------------
  bool isFlipped() const override { return true; }
  std::shared_ptr<AppKit::NSView> hitTest(Foundation::CGPoint point) override;
  // A non-empty mask turns the translation into constraints back on.
  void setAutoresizingMask(AppKit::NSAutoresizingMaskOptions mask) override;
  void setHidden(bool hidden) override;
  bool wantsUpdateLayer() const override { return true; }
  void updateLayer() override;
  void layout() override;
  void mouseDown(const AppKit::NSEvent& event) override;
  void mouseEntered(const AppKit::NSEvent& event) override;
  void mouseMoved(const AppKit::NSEvent& event) override;
  void mouseExited(const AppKit::NSEvent& event) override;
  void viewWillMoveToWindow(const std::shared_ptr<AppKit::NSWindow>& newWindow) override;
  AppKit::NSDragOperation draggingEntered(AppKit::NSDraggingInfo& info) override;
  void draggingExited(AppKit::NSDraggingInfo* info) override;
  bool prepareForDragOperation(AppKit::NSDraggingInfo& info) override;
  bool performDragOperation(AppKit::NSDraggingInfo& info) override;
  void concludeDragOperation(AppKit::NSDraggingInfo* info) override;
  void draggingEnded(AppKit::NSDraggingInfo& info) override;

 private:
  void updateHoverTracking();
  // Runs `updateHoveredState` on the main actor after the current event.
  void scheduleHoveredStateUpdate();
  // Whether nothing but this view (or what a view skipping the test holds)
  // lies over the event's location.
  bool passesOverlapTest(const AppKit::NSEvent& event) const;

  bool ignoresMouseEvents_ = false;
  bool propogatesMouseDownEvents_ = true;
  bool ignoresMouseEntered_ = false;
  bool skipOverlapTest_ = false;
  HoverHandler onHover_;
  MouseHandler onMouseDown_;
  MouseHandler onMouseUp_;
  ClickHandler onClick_;
  DraggingEnteredHandler onDraggingEntered_;
  DraggingInfoHandler onDraggingExited_;
  DragDecisionHandler onPrepareDragOperation_;
  DragDecisionHandler onPerformDragOperation_;
  DraggingInfoHandler onConcludeDragOperation_;
  DraggingEndedHandler onDraggingEnded_;
  std::optional<AppKit::NSColor> backgroundColor_;
  std::optional<AppKit::NSColor> borderColor_;
  Foundation::CGFloat borderWidth_ = 0;
  Foundation::CGFloat cornerRadius_ = 0;
  Foundation::CGPoint anchorPoint_{0.5, 0.5};
  std::optional<bool> isHovered_;
  std::shared_ptr<AppKit::NSTrackingArea> hoverTrackingArea_;
};

}  // namespace tolvane::MacOSUI
