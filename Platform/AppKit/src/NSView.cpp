#include "AppKit/NSView.hpp"

#include <boost/asio/post.hpp>

#include <algorithm>
#include <cmath>
#include <string_view>
#include <utility>

#include "AppKit/NSAnimationContext.hpp"
#include "AppKit/NSApplication.hpp"
#include "AppKit/NSLayoutGuide.hpp"
#include "AppKit/NSWindow.hpp"
#include "Dispatch/DispatchQueue.hpp"
#include "Dispatch/MainThreadPrecondition.hpp"
#include "Foundation/FatalError.hpp"
#include "Foundation/NoDestructor.hpp"
#include "QuartzCore/CATransaction.hpp"

namespace AppKit {

namespace {

using Foundation::CGPoint;
using Foundation::CGRect;
using Foundation::CGSize;

// The view behind an entry, through an owner; nothing while it is not owned.
std::shared_ptr<NSView> ownedView(const std::weak_ptr<NSLayoutItem>& entry) {
  auto alive = entry.lock();
  if (!alive) return nullptr;
  return std::dynamic_pointer_cast<NSView>(alive->weak_from_this().lock());
}

// The one scheduled pass: set while a pass is posted to the main loop
// (`context` names the loop, so a loop that went away unposted does not
// keep later passes from being scheduled).
struct PassSchedule {
  const void* context = nullptr;
  bool posted = false;
  std::uint64_t count = 0;
};
PassSchedule& passSchedule() {
  static PassSchedule schedule;  // main thread only
  return schedule;
}

void runPasses() {
  auto& schedule = passSchedule();
  schedule.posted = false;
  ++schedule.count;
  // Layout first, then display, window by window.
  for (const auto& window : NSApplication::shared()->windows()) {
    if (auto content = window->contentView()) content->layoutSubtreeIfNeeded();
  }
  for (const auto& window : NSApplication::shared()->windows()) {
    if (auto content = window->contentView()) content->displayIfNeeded();
  }
}

void schedulePasses() {
  if (!Dispatch::DispatchQueue::hasMain()) return;
  auto& schedule = passSchedule();
  const void* context = &Dispatch::DispatchQueue::mainContext();
  if (schedule.posted && schedule.context == context) return;
  schedule.posted = true;
  schedule.context = context;
  boost::asio::post(Dispatch::DispatchQueue::main().executor(), [] { runPasses(); });
}

bool pointInRect(CGPoint point, CGRect rect) {
  auto r = Foundation::CGRectStandardize(rect);
  return point.x >= r.origin.x && point.x < r.origin.x + r.size.width && point.y >= r.origin.y &&
         point.y < r.origin.y + r.size.height;
}

}  // namespace

// --- NSViewAnimator ------------------------------------------------------------------

void NSViewAnimator::setFrame(CGRect frame) const {
  auto view = view_.lock();
  if (!view) return;
  NSAnimationContext::ProxyChange change;
  static_cast<NSView*>(view->layoutOwningView())->setFrame(frame);
}

void NSViewAnimator::setFrameOrigin(CGPoint origin) const {
  auto view = view_.lock();
  if (!view) return;
  NSAnimationContext::ProxyChange change;
  static_cast<NSView*>(view->layoutOwningView())->setFrameOrigin(origin);
}

void NSViewAnimator::setFrameSize(CGSize size) const {
  auto view = view_.lock();
  if (!view) return;
  NSAnimationContext::ProxyChange change;
  static_cast<NSView*>(view->layoutOwningView())->setFrameSize(size);
}

void NSViewAnimator::setAlphaValue(CGFloat alpha) const {
  auto view = view_.lock();
  if (!view) return;
  NSAnimationContext::ProxyChange change;
  static_cast<NSView*>(view->layoutOwningView())->setAlphaValue(alpha);
}

// --- NSView -----------------------------------------------------------------------------

NSView::NSView(CGRect frame) : frame_(frame), bounds_{{0, 0}, frame.size} {
  Dispatch::preconditionMainThread("NSView");
}

NSView::~NSView() {
  // Entries end first, so nothing reaches a view that is going.
  endLayoutEntries();
  delegateLiveness_.reset();
  if (layer_) layer_->setDelegate(nullptr);
  for (const auto& subview : subviews_) subview->superview_.reset();
}

std::shared_ptr<NSView> NSView::sharedView() { return std::dynamic_pointer_cast<NSView>(weak_from_this().lock()); }

NSView* NSView::superviewPointer() const {
  auto alive = superview_.lock();
  return alive ? static_cast<NSView*>(alive->layoutOwningView()) : nullptr;
}

std::shared_ptr<NSView> NSView::superview() const { return ownedView(superview_); }

std::shared_ptr<NSWindow> NSView::window() const {
  auto alive = window_.lock();
  return alive ? alive->weak_from_this().lock() : nullptr;
}

void NSView::addSubview(const std::shared_ptr<NSView>& view) {
  Dispatch::preconditionMainThread("NSView");
  if (!view) return;
  insertSubview(view, subviews_.size());
}

void NSView::addSubview(const std::shared_ptr<NSView>& view, NSWindowOrderingMode place, const NSView* relativeTo) {
  Dispatch::preconditionMainThread("NSView");
  if (!view) return;
  auto keep = view;
  // Out of its old place first, so the index below is of the final list.
  if (keep->superviewPointer() == this) {
    std::erase_if(subviews_, [&keep](const std::shared_ptr<NSView>& v) { return v == keep; });
    keep->superview_.reset();
  }
  auto it = std::find_if(subviews_.begin(), subviews_.end(),
                         [relativeTo](const std::shared_ptr<NSView>& v) { return v.get() == relativeTo; });
  std::size_t index = 0;
  if (it == subviews_.end()) {
    index = place == NSWindowOrderingMode::below ? 0 : subviews_.size();
  } else {
    auto at = static_cast<std::size_t>(it - subviews_.begin());
    index = place == NSWindowOrderingMode::below ? at : at + 1;
  }
  insertSubview(keep, index);
}

void NSView::insertSubview(const std::shared_ptr<NSView>& view, std::size_t index) {
  if (view.get() == this || isDescendantOf(*view)) {
    Foundation::fatalError("A view cannot be added inside itself");
  }
  auto keep = view;
  auto self = sharedView();
  if (keep->superviewPointer()) keep->removeFromSuperview();
  keep->viewWillMoveToSuperview(self);
  index = std::min(index, subviews_.size());
  subviews_.insert(subviews_.begin() + static_cast<std::ptrdiff_t>(index), keep);
  keep->superview_ = layoutEntry();
  if (self) {
    keep->setNextResponder(self);
  }
  if (layer_ && keep->layer_) layer_->addSublayer(keep->layer_);
  keep->setWindowOfTree(window_);
  keep->viewDidMoveToSuperview();
  didAddSubview(keep);
  setNeedsLayout(true);
  effectiveAppearancesMayHaveChanged();
}

void NSView::removeFromSuperview() {
  Dispatch::preconditionMainThread("NSView");
  auto* parent = superviewPointer();
  if (!parent) return;
  auto self = sharedView();
  parent->willRemoveSubview(self);
  viewWillMoveToSuperview(nullptr);
  // Constraints of ancestors that name this subtree go with it.
  for (auto* ancestor = parent; ancestor; ancestor = ancestor->superviewPointer()) {
    ancestor->removeConstraintsReferringTo(*this);
  }
  if (layer_ && layer_->superlayer()) layer_->removeFromSuperlayer();
  auto keep = self;  // the subview stays alive until the end of this call
  std::erase_if(parent->subviews_, [this](const std::shared_ptr<NSView>& v) { return v.get() == this; });
  superview_.reset();
  setNextResponder(nullptr);
  setWindowOfTree({});
  viewDidMoveToSuperview();
  effectiveAppearancesMayHaveChanged();
}

void NSView::removeConstraintsReferringTo(const NSView& subtree) {
  auto refers = [&subtree](const NSLayoutItem* item) {
    if (!item) return false;
    auto* view = const_cast<NSLayoutItem*>(item)->layoutOwningView();
    return view && view->isDescendantOf(subtree);
  };
  auto removed = std::remove_if(
      constraints_.begin(), constraints_.end(), [&](const std::shared_ptr<NSLayoutConstraint>& constraint) {
        bool names = refers(constraint->first_.lock().get()) || refers(constraint->second_.lock().get());
        if (names) constraint->holder_.reset();
        return names;
      });
  constraints_.erase(removed, constraints_.end());
}

bool NSView::isDescendantOf(const NSView& view) const {
  int depth = 0;
  for (const auto* v = this; v && depth < 4096; v = v->superviewPointer(), ++depth) {
    if (v == &view) return true;
  }
  return false;
}

std::shared_ptr<NSView> NSView::ancestorSharedWithView(const NSView& view) const {
  for (auto* v = const_cast<NSView*>(this); v; v = v->superviewPointer()) {
    if (view.isDescendantOf(*v)) return v->sharedView();
  }
  return nullptr;
}

void NSView::setWindowOfTree(const std::weak_ptr<NSWindow>& window) {
  auto oldAlive = window_.lock();
  auto newAlive = window.lock();
  if (oldAlive.get() == newAlive.get()) {
    window_ = window;
    return;
  }
  auto newWindow = newAlive ? newAlive->weak_from_this().lock() : nullptr;
  viewWillMoveToWindow(newWindow);
  window_ = window;
  for (const auto& subview : subviews_) subview->setWindowOfTree(window);
  viewDidMoveToWindow();
  if (newAlive && (needsDisplay_ || needsLayout_)) schedulePasses();
}

// --- Geometry ---------------------------------------------------------------------------

void NSView::setFrame(CGRect frame) {
  Dispatch::preconditionMainThread("NSView");
  CGSize oldSize = frame_.size;
  frame_ = frame;
  if (oldSize != frame.size) {
    bounds_.size = frame.size;
    if (autoresizesSubviews_) resizeSubviewsWithOldSize(oldSize);
    setNeedsLayout(true);
  }
  syncLayerGeometry();
}

void NSView::setFrameOrigin(CGPoint origin) { setFrame({origin, frame_.size}); }

void NSView::setFrameSize(CGSize size) { setFrame({frame_.origin, size}); }

void NSView::setBounds(CGRect bounds) {
  Dispatch::preconditionMainThread("NSView");
  bounds_ = bounds;
  syncLayerGeometry();
}

void NSView::setBoundsOrigin(CGPoint origin) { setBounds({origin, bounds_.size}); }

void NSView::syncLayerGeometry() {
  if (!layer_) return;
  // The layer follows the view; it animates only when the change was made
  // through an animator (the layer's delegate decides).
  layer_->setBounds({bounds_.origin, frame_.size});
  auto anchor = layer_->anchorPoint();
  layer_->setPosition(
      {frame_.origin.x + anchor.x * frame_.size.width, frame_.origin.y + anchor.y * frame_.size.height});
}

bool NSView::superviewIsFlipped() const {
  auto* parent = superviewPointer();
  return parent && parent->isFlipped();
}

CGPoint NSView::toSuperview(CGPoint point) const {
  CGFloat lx = point.x - bounds_.origin.x;
  CGFloat ly = point.y - bounds_.origin.y;
  CGFloat y = isFlipped() == superviewIsFlipped() ? frame_.origin.y + ly : frame_.origin.y + frame_.size.height - ly;
  return {frame_.origin.x + lx, y};
}

CGPoint NSView::fromSuperview(CGPoint point) const {
  CGFloat lx = point.x - frame_.origin.x;
  CGFloat dy = point.y - frame_.origin.y;
  CGFloat ly = isFlipped() == superviewIsFlipped() ? dy : frame_.size.height - dy;
  return {bounds_.origin.x + lx, bounds_.origin.y + ly};
}

CGPoint NSView::toBase(CGPoint point) const {
  int depth = 0;
  for (const auto* v = this; v && depth < 4096; v = v->superviewPointer(), ++depth) point = v->toSuperview(point);
  return point;
}

CGPoint NSView::fromBase(CGPoint point) const {
  std::vector<const NSView*> chain;
  for (const auto* v = this; v && chain.size() < 4096; v = v->superviewPointer()) chain.push_back(v);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) point = (*it)->fromSuperview(point);
  return point;
}

CGPoint NSView::convertPointToView(CGPoint point, const NSView* view) const {
  Dispatch::preconditionMainThread("NSView");
  auto base = toBase(point);
  return view ? view->fromBase(base) : base;
}

CGPoint NSView::convertPointFromView(CGPoint point, const NSView* view) const {
  Dispatch::preconditionMainThread("NSView");
  auto base = view ? view->toBase(point) : point;
  return fromBase(base);
}

CGRect NSView::convertRectToView(CGRect rect, const NSView* view) const {
  auto r = Foundation::CGRectStandardize(rect);
  auto a = convertPointToView(r.origin, view);
  auto b = convertPointToView({r.origin.x + r.size.width, r.origin.y + r.size.height}, view);
  return Foundation::CGRectStandardize({a, {b.x - a.x, b.y - a.y}});
}

CGRect NSView::convertRectFromView(CGRect rect, const NSView* view) const {
  auto r = Foundation::CGRectStandardize(rect);
  auto a = convertPointFromView(r.origin, view);
  auto b = convertPointFromView({r.origin.x + r.size.width, r.origin.y + r.size.height}, view);
  return Foundation::CGRectStandardize({a, {b.x - a.x, b.y - a.y}});
}

std::shared_ptr<NSView> NSView::hitTest(CGPoint point) {
  Dispatch::preconditionMainThread("NSView");
  if (hidden_) return nullptr;
  if (!pointInRect(point, frame_)) return nullptr;
  auto local = fromSuperview(point);
  // Front to back: the last subview is drawn on top.
  auto subviews = subviews_;
  for (auto it = subviews.rbegin(); it != subviews.rend(); ++it) {
    if (auto hit = (*it)->hitTest(local)) return hit;
  }
  return sharedView();
}

bool NSView::mouseInRect(CGPoint point, CGRect rect) const { return pointInRect(point, rect); }

CGRect NSView::visibleRect() const {
  Dispatch::preconditionMainThread("NSView");
  if (!window_.lock()) return {};
  auto visible = convertRectToView(bounds_, nullptr);
  for (auto* v = superviewPointer(); v; v = v->superviewPointer()) {
    visible = Foundation::CGRectIntersection(visible, v->convertRectToView(v->bounds_, nullptr));
    if (Foundation::CGRectIsNull(visible)) return {};
  }
  return convertRectFromView(visible, nullptr);
}

void NSView::setHidden(bool hidden) {
  Dispatch::preconditionMainThread("NSView");
  hidden_ = hidden;
  if (layer_) layer_->setHidden(hidden);
}

bool NSView::isHiddenOrHasHiddenAncestor() const {
  for (const auto* v = this; v; v = v->superviewPointer()) {
    if (v->hidden_) return true;
  }
  return false;
}

void NSView::setAlphaValue(CGFloat alpha) {
  Dispatch::preconditionMainThread("NSView");
  alphaValue_ = alpha;
  if (layer_) layer_->setOpacity(static_cast<float>(alpha));
}

void NSView::resizeSubviewsWithOldSize(CGSize oldSize) {
  CGFloat dw = frame_.size.width - oldSize.width;
  CGFloat dh = frame_.size.height - oldSize.height;
  if (dw == 0 && dh == 0) return;
  for (const auto& subview : subviews_) {
    if (!subview->translatesAutoresizingMask_) continue;
    auto mask = subview->autoresizingMask_;
    if (mask.isEmpty()) continue;
    auto frame = subview->frame_;
    // Springs and struts: the change is shared among the flexible parts
    // (the two margins and the size) in proportion to their extents, or
    // equally where they have none.
    auto share = [](CGFloat delta, bool minFlexible, bool sizeFlexible, bool maxFlexible, CGFloat minPart,
                    CGFloat sizePart, CGFloat maxPart, CGFloat& origin, CGFloat& size) {
      int count = int(minFlexible) + int(sizeFlexible) + int(maxFlexible);
      if (count == 0) return;
      CGFloat total = (minFlexible ? minPart : 0) + (sizeFlexible ? sizePart : 0) + (maxFlexible ? maxPart : 0);
      auto part = [&](bool flexible, CGFloat extent) -> CGFloat {
        if (!flexible) return 0;
        return total > 0 ? delta * extent / total : delta / count;
      };
      origin += part(minFlexible, minPart);
      size += part(sizeFlexible, sizePart);
    };
    CGFloat oldMaxX = oldSize.width - frame.origin.x - frame.size.width;
    CGFloat oldMaxY = oldSize.height - frame.origin.y - frame.size.height;
    share(dw, mask.contains(NSAutoresizingMaskOptions::minXMargin()),
          mask.contains(NSAutoresizingMaskOptions::widthSizable()),
          mask.contains(NSAutoresizingMaskOptions::maxXMargin()), frame.origin.x, frame.size.width, oldMaxX,
          frame.origin.x, frame.size.width);
    // The margins' names are those of a view that is not flipped: "min y"
    // is the bottom margin.
    bool minY = mask.contains(NSAutoresizingMaskOptions::minYMargin());
    bool maxY = mask.contains(NSAutoresizingMaskOptions::maxYMargin());
    if (isFlipped()) std::swap(minY, maxY);
    share(dh, minY, mask.contains(NSAutoresizingMaskOptions::heightSizable()), maxY, frame.origin.y, frame.size.height,
          oldMaxY, frame.origin.y, frame.size.height);
    subview->setFrame(frame);
  }
}

// --- Constraints and guides ----------------------------------------------------------------

void NSView::addConstraint(const std::shared_ptr<NSLayoutConstraint>& constraint) {
  Dispatch::preconditionMainThread("NSView");
  if (!constraint) return;
  auto holder = constraint->holder_.lock();
  if (holder.get() == this) return;
  if (holder) static_cast<NSView*>(holder->layoutOwningView())->removeConstraint(constraint);
  constraints_.push_back(constraint);
  constraint->holder_ = layoutEntry();
  setNeedsLayout(true);
}

void NSView::addConstraints(const std::vector<std::shared_ptr<NSLayoutConstraint>>& constraints) {
  for (const auto& constraint : constraints) addConstraint(constraint);
}

void NSView::removeConstraint(const std::shared_ptr<NSLayoutConstraint>& constraint) {
  Dispatch::preconditionMainThread("NSView");
  if (!constraint) return;
  auto it = std::find(constraints_.begin(), constraints_.end(), constraint);
  if (it == constraints_.end()) return;
  auto keep = *it;
  constraints_.erase(it);
  keep->holder_.reset();
  setNeedsLayout(true);
}

void NSView::removeConstraints(const std::vector<std::shared_ptr<NSLayoutConstraint>>& constraints) {
  for (const auto& constraint : constraints) removeConstraint(constraint);
}

void NSView::addLayoutGuide(const std::shared_ptr<NSLayoutGuide>& guide) {
  Dispatch::preconditionMainThread("NSView");
  if (!guide) return;
  if (auto* owner = guide->layoutOwningView()) {
    if (owner == this) return;
    owner->removeLayoutGuide(guide);
  }
  layoutGuides_.push_back(guide);
  guide->owningView_ = layoutEntry();
}

void NSView::removeLayoutGuide(const std::shared_ptr<NSLayoutGuide>& guide) {
  Dispatch::preconditionMainThread("NSView");
  auto it = std::find(layoutGuides_.begin(), layoutGuides_.end(), guide);
  if (it == layoutGuides_.end()) return;
  auto keep = *it;
  for (auto* ancestor = this; ancestor; ancestor = ancestor->superviewPointer()) {
    std::erase_if(ancestor->constraints_, [&keep](const std::shared_ptr<NSLayoutConstraint>& constraint) {
      bool names = constraint->firstItemIs(*keep) || constraint->secondItemIs(*keep);
      if (names) constraint->holder_.reset();
      return names;
    });
  }
  layoutGuides_.erase(it);
  keep->owningView_.reset();
}

// --- Layer -------------------------------------------------------------------------------------

void NSView::setWantsLayer(bool wants) {
  Dispatch::preconditionMainThread("NSView");
  wantsLayer_ = wants;
  if (wants && !layer_) setLayer(makeBackingLayer());
}

std::shared_ptr<QuartzCore::CALayer> NSView::makeBackingLayer() { return QuartzCore::CALayer::layer(); }

void NSView::setLayer(std::shared_ptr<QuartzCore::CALayer> layer) {
  Dispatch::preconditionMainThread("NSView");
  if (layer_) {
    layer_->setDelegate(nullptr);
    layer_->removeFromSuperlayer();
  }
  layer_ = std::move(layer);
  if (!layer_) return;
  // The view is its layer's delegate through an entry that ends with it.
  layer_->setDelegate(std::shared_ptr<QuartzCore::CALayerDelegate>(delegateLiveness_, this));
  QuartzCore::CATransaction::begin();
  QuartzCore::CATransaction::setDisableActions(true);
  syncLayerGeometry();
  layer_->setOpacity(static_cast<float>(alphaValue_));
  layer_->setHidden(hidden_);
  QuartzCore::CATransaction::commit();
  if (auto* parent = superviewPointer(); parent && parent->layer_) parent->layer_->addSublayer(layer_);
  for (const auto& subview : subviews_) {
    if (subview->layer_) layer_->addSublayer(subview->layer_);
  }
}

QuartzCore::CALayerAction NSView::actionForLayer(QuartzCore::CALayer& /*layer*/, std::string_view /*key*/) {
  const auto& context = NSAnimationContext::currentContext();
  bool animates = NSAnimationContext::isAnimatingProxyChange() || context.allowsImplicitAnimation();
  return animates ? QuartzCore::CALayerAction::animate : QuartzCore::CALayerAction::none;
}

// --- Appearance ------------------------------------------------------------------------------------

void NSView::setAppearance(std::shared_ptr<const NSAppearance> appearance) {
  Dispatch::preconditionMainThread("NSView");
  appearance_ = std::move(appearance);
  setNeedsDisplay(true);
  effectiveAppearancesMayHaveChanged();
}

namespace {
// The live observations, oldest first. Main thread only; never destroyed
// (an observation may end while the process exits).
std::vector<std::weak_ptr<NSAppearanceObservation>>& appearanceObservations() {
  static Foundation::NoDestructor<std::vector<std::weak_ptr<NSAppearanceObservation>>> observations;
  return *observations;
}

std::string_view nameOf(const std::shared_ptr<const NSAppearance>& appearance) {
  return appearance ? std::string_view(appearance->name()) : std::string_view();
}
}  // namespace

NSAppearanceObservation::NSAppearanceObservation(std::weak_ptr<NSView> view,
                                                 std::shared_ptr<const NSAppearance> current, Handler handler)
    : view_(std::move(view)), last_(std::move(current)), handler_(std::move(handler)) {}

NSAppearanceObservation::~NSAppearanceObservation() = default;

void NSAppearanceObservation::invalidate() {
  Dispatch::preconditionMainThread("NSView");
  handler_ = nullptr;
}

std::shared_ptr<NSAppearanceObservation> NSView::observeEffectiveAppearance(NSAppearanceObservation::Handler handler) {
  Dispatch::preconditionMainThread("NSView");
  auto self = sharedView();
  if (!self) Foundation::fatalError("Only a view owned by a shared pointer can be observed");
  auto observation = std::make_shared<NSAppearanceObservation>(self, effectiveAppearance(), std::move(handler));
  auto& observations = appearanceObservations();
  std::erase_if(observations, [](const std::weak_ptr<NSAppearanceObservation>& entry) { return entry.expired(); });
  observations.push_back(observation);
  return observation;
}

void NSView::effectiveAppearancesMayHaveChanged() {
  Dispatch::preconditionMainThread("NSView");
  // A handler may start or end observations: walk a copy.
  auto observations = appearanceObservations();
  for (const auto& entry : observations) {
    auto observation = entry.lock();
    if (!observation || !observation->handler_) continue;
    auto view = observation->view_.lock();
    if (!view) continue;
    auto now = view->effectiveAppearance();
    if (nameOf(now) == nameOf(observation->last_)) continue;
    auto old = std::exchange(observation->last_, now);
    // A copy: the handler may invalidate its own observation.
    auto handler = observation->handler_;
    handler(old, now);
  }
}

std::shared_ptr<const NSAppearance> NSView::effectiveAppearance() const {
  for (const auto* v = this; v; v = v->superviewPointer()) {
    if (v->appearance_) return v->appearance_;
  }
  return NSAppearance::applicationEffectiveAppearance();
}

// --- Display and layout -------------------------------------------------------------------------------

void NSView::setNeedsDisplay(bool needsDisplay) {
  Dispatch::preconditionMainThread("NSView");
  needsDisplay_ = needsDisplay;
  if (needsDisplay) schedulePasses();
}

void NSView::display() {
  Dispatch::preconditionMainThread("NSView");
  needsDisplay_ = false;
  auto appearance = effectiveAppearance();
  appearance->performAsCurrentDrawingAppearance([this] {
    if (layer_ && wantsUpdateLayer()) {
      updateLayer();
    } else {
      drawRect(bounds_);
    }
  });
}

void NSView::displayIfNeeded() {
  Dispatch::preconditionMainThread("NSView");
  auto keep = sharedView();
  if (needsDisplay_) display();
  auto subviews = subviews_;
  for (const auto& subview : subviews) subview->displayIfNeeded();
}

void NSView::setNeedsLayout(bool needsLayout) {
  Dispatch::preconditionMainThread("NSView");
  needsLayout_ = needsLayout;
  if (needsLayout) schedulePasses();
}

void NSView::layoutSubtreeIfNeeded() {
  Dispatch::preconditionMainThread("NSView");
  auto keep = sharedView();
  if (needsLayout_) {
    needsLayout_ = false;
    layout();
  }
  auto subviews = subviews_;
  for (const auto& subview : subviews) subview->layoutSubtreeIfNeeded();
}

std::uint64_t NSView::passCount() { return passSchedule().count; }

// --- Tracking areas ------------------------------------------------------------------------------------

void NSView::addTrackingArea(const std::shared_ptr<NSTrackingArea>& area) {
  Dispatch::preconditionMainThread("NSView");
  if (!area || std::find(trackingAreas_.begin(), trackingAreas_.end(), area) != trackingAreas_.end()) return;
  trackingAreas_.push_back(area);
}

void NSView::removeTrackingArea(const std::shared_ptr<NSTrackingArea>& area) {
  Dispatch::preconditionMainThread("NSView");
  std::erase(trackingAreas_, area);
}

}  // namespace AppKit
