#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "AppKit/NSAppearance.hpp"
#include "AppKit/NSDraggingInfo.hpp"
#include "AppKit/NSImage.hpp"
#include "AppKit/NSLayoutConstraint.hpp"
#include "AppKit/NSResponder.hpp"
#include "AppKit/NSShadow.hpp"
#include "AppKit/NSTrackingArea.hpp"
#include "Foundation/Geometry.hpp"
#include "QuartzCore/CALayer.hpp"

namespace AppKit {

class NSDraggingItem;
class NSDraggingSession;
class NSDraggingSource;
class NSEvent;
class NSLayoutGuide;
class NSMenu;
class NSView;
class NSWindow;

// The autoresizing mask of a view (the platform's bits).
struct NSAutoresizingMaskOptions {
  std::uint64_t rawValue = 0;
  static constexpr NSAutoresizingMaskOptions notSizable() { return {0}; }
  static constexpr NSAutoresizingMaskOptions minXMargin() { return {1}; }
  static constexpr NSAutoresizingMaskOptions widthSizable() { return {2}; }
  static constexpr NSAutoresizingMaskOptions maxXMargin() { return {4}; }
  static constexpr NSAutoresizingMaskOptions minYMargin() { return {8}; }
  static constexpr NSAutoresizingMaskOptions heightSizable() { return {16}; }
  static constexpr NSAutoresizingMaskOptions maxYMargin() { return {32}; }
  constexpr bool contains(NSAutoresizingMaskOptions other) const {
    return (rawValue & other.rawValue) == other.rawValue;
  }
  constexpr bool isEmpty() const { return rawValue == 0; }
  friend constexpr NSAutoresizingMaskOptions operator|(NSAutoresizingMaskOptions a, NSAutoresizingMaskOptions b) {
    return {a.rawValue | b.rawValue};
  }
  friend constexpr bool operator==(NSAutoresizingMaskOptions, NSAutoresizingMaskOptions) = default;
};

// Where `addSubview(_:positioned:relativeTo:)` puts a view.
enum class NSWindowOrderingMode : std::int64_t { below = -1, out = 0, above = 1 };

// When a layer-backed view's layer is redrawn (the platform's values).
enum class NSViewLayerContentsRedrawPolicy : std::int64_t {
  never = 0,
  onSetNeedsDisplay = 1,
  duringViewResize = 2,
  beforeViewResize = 3,
  crossfade = 4,
};

// The proxy that animates a view's changes (`NSView::animator`): each
// setter changes the view at once and, inside an animation group of a
// positive duration, animates the view's layer to the new value over the
// group's duration (a view without a layer just changes). Refers to its
// view weakly.
class NSViewAnimator {
 public:
  void setFrame(Foundation::CGRect frame) const;
  void setFrameOrigin(Foundation::CGPoint origin) const;
  void setFrameSize(Foundation::CGSize size) const;
  void setAlphaValue(CGFloat alpha) const;

 private:
  friend class NSView;
  explicit NSViewAnimator(std::weak_ptr<NSLayoutItem> view) : view_(std::move(view)) {}
  std::weak_ptr<NSLayoutItem> view_;
};

// A view (model, not pixels): a node of a window's view tree with its
// frame (in its superview's coordinates) and bounds, flipped or not, hit
// testing and conversions between coordinate systems, an optional backing
// layer, the display and layout passes, constraints and layout guides,
// tracking areas, and the mouse and dragging callbacks (virtual members,
// overridden by the kit's views).
//
// Passes: marking a view as needing display or layout schedules one pass
// on the main loop's next turn; the pass lays out (`layout`) and then
// displays (`updateLayer` for a layer-backed view that wants it, else
// `drawRect`) every marked view in the tree of each of the application's
// windows, parents before children, with the view's effective appearance
// current. `layoutSubtreeIfNeeded` and `displayIfNeeded` run them at once.
//
// Ownership: made shared (`std::make_shared`); a view keeps its subviews,
// its layer, its constraints, guides and tracking areas, and refers to its
// superview and window weakly (entries that end when they start to die).
// Main thread only, checked at each entry.
// A running observation of one view's effective appearance (what observing
// the platform's `effectiveAppearance` key with the old and new values
// gives): the handler hears the appearance before and after each change of
// its name, whatever made it (the view's own or an ancestor's appearance,
// a move to another superview, the application's or the system's
// appearance). Main thread only; holds the view weakly; ends at
// `invalidate()` or with the observation.
class NSAppearanceObservation {
 public:
  using Handler = std::function<void(const std::shared_ptr<const NSAppearance>& oldValue,
                                     const std::shared_ptr<const NSAppearance>& newValue)>;

  NSAppearanceObservation(std::weak_ptr<NSView> view, std::shared_ptr<const NSAppearance> current, Handler handler);
  ~NSAppearanceObservation();
  NSAppearanceObservation(const NSAppearanceObservation&) = delete;
  NSAppearanceObservation& operator=(const NSAppearanceObservation&) = delete;

  // Stops the handler; later calls do nothing.
  void invalidate();
  bool isValid() const { return static_cast<bool>(handler_); }

 private:
  friend class NSView;
  std::weak_ptr<NSView> view_;
  std::shared_ptr<const NSAppearance> last_;
  Handler handler_;
};

class NSView : public NSResponder, public NSLayoutItem, public QuartzCore::CALayerDelegate {
 public:
  explicit NSView(Foundation::CGRect frame = {});
  ~NSView() override;
  NSView(const NSView&) = delete;
  NSView& operator=(const NSView&) = delete;

  std::string className() const override { return "NSView"; }
  // An owning reference to this view (nothing while it is not owned).
  std::shared_ptr<NSView> sharedView();

  // --- The tree ----------------------------------------------------------------
  std::shared_ptr<NSView> superview() const;
  const std::vector<std::shared_ptr<NSView>>& subviews() const { return subviews_; }
  // Adds `view` on top of the subviews (taking it from its old superview).
  void addSubview(const std::shared_ptr<NSView>& view);
  // Adds `view` directly above or below `relativeTo` (on top, or at the
  // bottom, when that is not a subview or is null).
  void addSubview(const std::shared_ptr<NSView>& view, NSWindowOrderingMode place, const NSView* relativeTo);
  void removeFromSuperview();
  // Whether this view is `view` or lies inside it.
  bool isDescendantOf(const NSView& view) const;
  // The nearest view that both lie in (either itself), or nothing.
  std::shared_ptr<NSView> ancestorSharedWithView(const NSView& view) const;
  std::shared_ptr<NSWindow> window() const;

  // Told before and after the view (with its subtree) moves to another
  // window (nothing: out of every window) or superview.
  virtual void viewWillMoveToWindow(const std::shared_ptr<NSWindow>& /*newWindow*/) {}
  virtual void viewDidMoveToWindow() {}
  virtual void viewWillMoveToSuperview(const std::shared_ptr<NSView>& /*newSuperview*/) {}
  virtual void viewDidMoveToSuperview() {}
  virtual void didAddSubview(const std::shared_ptr<NSView>& /*subview*/) {}
  virtual void willRemoveSubview(const std::shared_ptr<NSView>& /*subview*/) {}

  // --- Geometry ------------------------------------------------------------------
  Foundation::CGRect frame() const { return frame_; }
  virtual void setFrame(Foundation::CGRect frame);
  void setFrameOrigin(Foundation::CGPoint origin);
  void setFrameSize(Foundation::CGSize size);
  Foundation::CGRect bounds() const { return bounds_; }
  void setBounds(Foundation::CGRect bounds);
  void setBoundsOrigin(Foundation::CGPoint origin);
  // Whether the origin is at the top left with y downwards.
  virtual bool isFlipped() const { return false; }

  // Converts between this view's coordinates and `view`'s (nothing: the
  // window's, whose origin is at the bottom left of the content view).
  Foundation::CGPoint convertPointToView(Foundation::CGPoint point, const NSView* view) const;
  Foundation::CGPoint convertPointFromView(Foundation::CGPoint point, const NSView* view) const;
  Foundation::CGRect convertRectToView(Foundation::CGRect rect, const NSView* view) const;
  Foundation::CGRect convertRectFromView(Foundation::CGRect rect, const NSView* view) const;

  // Begins a dragging session of `items` from this view with the event
  // being handled (`beginDraggingSessionWithItems:event:source:`): the
  // session keeps `source` until it ends (NSDraggingSession.hpp).
  std::shared_ptr<NSDraggingSession> beginDraggingSession(std::vector<NSDraggingItem> items, const NSEvent& event,
                                                          std::shared_ptr<NSDraggingSource> source);

  // The deepest visible view under `point` (in the superview's
  // coordinates): this view's subviews front to back, then itself; nothing
  // when the point is outside the frame or the view is hidden.
  virtual std::shared_ptr<NSView> hitTest(Foundation::CGPoint point);
  // Whether `point` (in this view's coordinates) lies in `rect`, taking the
  // flipped coordinates into account as the platform does.
  bool mouseInRect(Foundation::CGPoint point, Foundation::CGRect rect) const;
  // The part of the bounds not clipped by an ancestor; empty outside a window.
  Foundation::CGRect visibleRect() const;

  bool isHidden() const { return hidden_; }
  virtual void setHidden(bool hidden);
  bool isHiddenOrHasHiddenAncestor() const;
  CGFloat alphaValue() const { return alphaValue_; }
  void setAlphaValue(CGFloat alpha);
  // The shadow the view casts (none without one); kept as set.
  const std::optional<NSShadow>& shadow() const { return shadow_; }
  void setShadow(std::optional<NSShadow> shadow) { shadow_ = std::move(shadow); }

  // --- Autoresizing and constraints ------------------------------------------------
  NSAutoresizingMaskOptions autoresizingMask() const { return autoresizingMask_; }
  virtual void setAutoresizingMask(NSAutoresizingMaskOptions mask) { autoresizingMask_ = mask; }
  bool translatesAutoresizingMaskIntoConstraints() const { return translatesAutoresizingMask_; }
  void setTranslatesAutoresizingMaskIntoConstraints(bool value) { translatesAutoresizingMask_ = value; }
  bool autoresizesSubviews() const { return autoresizesSubviews_; }
  void setAutoresizesSubviews(bool value) { autoresizesSubviews_ = value; }
  // Resizes the subviews that translate their autoresizing mask after this
  // view's size changed from `oldSize` (the springs and struts rule).
  virtual void resizeSubviewsWithOldSize(Foundation::CGSize oldSize);

  // The constraints installed on this view (by activation).
  const std::vector<std::shared_ptr<NSLayoutConstraint>>& constraints() const { return constraints_; }
  void addConstraint(const std::shared_ptr<NSLayoutConstraint>& constraint);
  void addConstraints(const std::vector<std::shared_ptr<NSLayoutConstraint>>& constraints);
  void removeConstraint(const std::shared_ptr<NSLayoutConstraint>& constraint);
  void removeConstraints(const std::vector<std::shared_ptr<NSLayoutConstraint>>& constraints);
  const std::vector<std::shared_ptr<NSLayoutGuide>>& layoutGuides() const { return layoutGuides_; }
  void addLayoutGuide(const std::shared_ptr<NSLayoutGuide>& guide);
  void removeLayoutGuide(const std::shared_ptr<NSLayoutGuide>& guide);
  NSView* layoutOwningView() override { return this; }

  // --- Layer -----------------------------------------------------------------------
  bool wantsLayer() const { return wantsLayer_; }
  // Makes the view layer-backed (its layer made by `makeBackingLayer`).
  void setWantsLayer(bool wants);
  const std::shared_ptr<QuartzCore::CALayer>& layer() const { return layer_; }
  void setLayer(std::shared_ptr<QuartzCore::CALayer> layer);
  virtual std::shared_ptr<QuartzCore::CALayer> makeBackingLayer();
  // Whether the display pass calls `updateLayer` instead of `drawRect`.
  virtual bool wantsUpdateLayer() const { return false; }
  virtual void updateLayer() {}
  virtual void drawRect(Foundation::CGRect /*dirtyRect*/) {}
  NSViewLayerContentsRedrawPolicy layerContentsRedrawPolicy() const { return redrawPolicy_; }
  void setLayerContentsRedrawPolicy(NSViewLayerContentsRedrawPolicy policy) { redrawPolicy_ = policy; }
  // A layer-backed view animates a change of its layer only inside an
  // animation group that allows implicit animation, or through `animator`.
  QuartzCore::CALayerAction actionForLayer(QuartzCore::CALayer& layer, std::string_view key) override;

  // --- Snapshots --------------------------------------------------------------------
  // A bitmap representation for caching the display of `rect` (in the
  // view's coordinates): its size in points and its pixel size at the
  // window's screen's scale (1 outside a window); nothing for an empty,
  // non-finite or oversized rectangle.
  std::optional<NSImageRep> bitmapImageRepForCachingDisplayInRect(Foundation::CGRect rect) const;
  // Caches the display of `rect` into `representation`: the marked views of
  // the subtree are displayed first, and the representation records the
  // view it pictures (nothing is drawn: there are no pixels here).
  void cacheDisplayInRect(Foundation::CGRect rect, NSImageRep& representation);

  // --- Appearance -------------------------------------------------------------------
  const std::shared_ptr<const NSAppearance>& appearance() const { return appearance_; }
  void setAppearance(std::shared_ptr<const NSAppearance> appearance);
  // Its own appearance, else its superview's, else the application's.
  std::shared_ptr<const NSAppearance> effectiveAppearance() const;
  // Observes this view's effective appearance (the view must be owned by a
  // `std::shared_ptr`). Keep the observation as long as changes matter.
  std::shared_ptr<NSAppearanceObservation> observeEffectiveAppearance(NSAppearanceObservation::Handler handler);
  // Tells every live observation whose view's effective appearance now has
  // another name (synchronously, in the order they began). The view tree
  // and the application call it after each change that may move an
  // effective appearance.
  static void effectiveAppearancesMayHaveChanged();

  // --- Display and layout -------------------------------------------------------------
  bool needsDisplay() const { return needsDisplay_; }
  void setNeedsDisplay(bool needsDisplay);
  // Displays this view now (`updateLayer` or `drawRect`).
  void display();
  // Displays every marked view of this subtree now.
  void displayIfNeeded();
  bool needsLayout() const { return needsLayout_; }
  void setNeedsLayout(bool needsLayout);
  // Lays out every marked view of this subtree now, parents first.
  void layoutSubtreeIfNeeded();
  // Lays out the subviews; the view has no solver, so by default nothing.
  virtual void layout() {}
  // How many passes ran (scheduled and run on the main loop), for tests.
  static std::uint64_t passCount();

  // --- Tracking areas ------------------------------------------------------------------
  const std::vector<std::shared_ptr<NSTrackingArea>>& trackingAreas() const { return trackingAreas_; }
  void addTrackingArea(const std::shared_ptr<NSTrackingArea>& area);
  void removeTrackingArea(const std::shared_ptr<NSTrackingArea>& area);
  virtual void updateTrackingAreas() {}

  // --- Menus ---------------------------------------------------------------------------
  // Told just before the view's context menu `menu` opens for `event`; the
  // view may change the menu. By default nothing changes.
  virtual void willOpenMenu(const std::shared_ptr<NSMenu>& /*menu*/, const NSEvent& /*event*/) {}

  // --- Dragging destination -------------------------------------------------------------
  const std::vector<std::string>& registeredDraggedTypes() const { return draggedTypes_; }
  void registerForDraggedTypes(std::vector<std::string> types) { draggedTypes_ = std::move(types); }
  void unregisterDraggedTypes() { draggedTypes_.clear(); }
  virtual NSDragOperation draggingEntered(NSDraggingInfo& /*info*/) { return NSDragOperation::none(); }
  virtual NSDragOperation draggingUpdated(NSDraggingInfo& /*info*/) { return NSDragOperation::none(); }
  virtual void draggingExited(NSDraggingInfo* /*info*/) {}
  virtual bool prepareForDragOperation(NSDraggingInfo& /*info*/) { return true; }
  virtual bool performDragOperation(NSDraggingInfo& /*info*/) { return false; }
  virtual void concludeDragOperation(NSDraggingInfo* /*info*/) {}
  virtual void draggingEnded(NSDraggingInfo& /*info*/) {}

  // --- Animation -------------------------------------------------------------------------
  NSViewAnimator animator() { return NSViewAnimator(layoutEntry()); }

  // A reference to `view` that ends as soon as it starts to die (for the
  // window and the view tree).
  static std::weak_ptr<NSLayoutItem> entryOf(NSView& view) { return view.layoutEntry(); }

 private:
  friend class NSWindow;
  friend class NSViewAnimator;
  friend class NSLayoutConstraint;

  // The superview through its entry: valid only during the caller's call.
  NSView* superviewPointer() const;
  void setWindowOfTree(const std::weak_ptr<NSWindow>& window);
  void insertSubview(const std::shared_ptr<NSView>& view, std::size_t index);
  void removeConstraintsReferringTo(const NSView& subtree);
  void syncLayerGeometry();
  Foundation::CGPoint toSuperview(Foundation::CGPoint point) const;
  Foundation::CGPoint fromSuperview(Foundation::CGPoint point) const;
  Foundation::CGPoint toBase(Foundation::CGPoint point) const;
  Foundation::CGPoint fromBase(Foundation::CGPoint point) const;
  bool superviewIsFlipped() const;

  Foundation::CGRect frame_;
  Foundation::CGRect bounds_;
  bool hidden_ = false;
  CGFloat alphaValue_ = 1;
  std::optional<NSShadow> shadow_;
  NSAutoresizingMaskOptions autoresizingMask_;
  bool translatesAutoresizingMask_ = true;
  bool autoresizesSubviews_ = true;
  std::weak_ptr<NSLayoutItem> superview_;
  std::vector<std::shared_ptr<NSView>> subviews_;
  // The window's entry (`NSWindow::entry`), empty outside a window.
  std::weak_ptr<NSWindow> window_;
  std::vector<std::shared_ptr<NSLayoutConstraint>> constraints_;
  std::vector<std::shared_ptr<NSLayoutGuide>> layoutGuides_;
  bool wantsLayer_ = false;
  std::shared_ptr<QuartzCore::CALayer> layer_;
  // The view as its layer's delegate (an entry that ends when it dies).
  std::shared_ptr<const void> delegateLiveness_ = std::make_shared<char>();
  NSViewLayerContentsRedrawPolicy redrawPolicy_ = NSViewLayerContentsRedrawPolicy::duringViewResize;
  std::shared_ptr<const NSAppearance> appearance_;
  bool needsDisplay_ = false;
  bool needsLayout_ = false;
  std::vector<std::shared_ptr<NSTrackingArea>> trackingAreas_;
  std::vector<std::string> draggedTypes_;
};

}  // namespace AppKit
