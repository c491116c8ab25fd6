/*
 * Places an action panel's window against a reference rectangle in another web view, and plays its
 * open, close and bounce animations on the content view's layer. Query items become a
 * configuration whose side and align steer the frame, the resize overlay and the scaling point.
 * setUpContent must come first, because it builds the views and delegates the rest relies on and
 * leaves the window transparent until an open begins. The delegates keep the animation flags,
 * while a generation counter lets a later close, cancel or bounce defeat an open still waiting for
 * the page. A finished close is reported to the page.
 */
#include "TolvaneDesktopApp/PortalWindows/ActionPanelWindow.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

#include "AppKit/NSWindow.hpp"
#include "Dispatch/MainThreadPrecondition.hpp"
#include "PortalWindow+Script.hpp"
#include "PortalWindows+Log.hpp"
#include "QuartzCore/CATransaction.hpp"
#include "TolvaneDesktopApp/PortalWindows/PortalQueryItems.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneMacOSUI/NSColor+Dynamic.hpp"
#include "TolvaneMacOSUI/NSWindow+SharesParentFirstResponder.hpp"
#include "TolvaneMacOSUtils/WebKit/WebKit+Private.hpp"
#include "TolvaneSharedUI/PlatformView+AutoLayout.hpp"

namespace tolvane::PortalWindows {

namespace {

using ActionPanelConfiguration = ActionPanelWindow::Configuration;

// Passed to nextPresentationUpdate as the wait of a resize; the open below has its own, longer
// one.
constexpr std::chrono::milliseconds kActionPanelResizeWait{35};
constexpr std::chrono::milliseconds kActionPanelOpenWait{150};
constexpr double kActionPanelOpenDuration = 0.25;
constexpr double kActionPanelCloseDuration = 0.15;
constexpr double kActionPanelBounceDuration = 0.28;
// Scale at which an open starts and a close ends. The opacities differ: an open starts at 0.6,
// while a close goes down to 0.
constexpr double kActionPanelClosedScale = 0.97;
constexpr double kActionPanelOpenOpacity = 0.6;
constexpr double kActionPanelBounceScale = 0.993;

}  // namespace

// Gives 6 only while Windows is emulated; no emulation and other emulated systems both get 18.
Foundation::CGFloat actionPanelCornerRadius(const std::optional<EmulatedOS>& emulated) {
  return emulated && emulated->kind == EmulatedOS::Kind::windows ? 6 : 18;
}

// --- Configuration -------------------------------------------------------

std::optional<ActionPanelConfiguration> ActionPanelConfiguration::fromQueryItems(
    const std::vector<Foundation::URLQueryItem>& items) {
  // Parsing is all or nothing: one missing or unreadable number, or an unknown side or align,
  // yields no configuration instead of a default. For example, 10, 20, 100 and 30 with "bottom"
  // and "start" give a rectangle at (10, 20) sized 100 by 30.
  double numbers[4] = {};
  const char* names[4] = {"referenceX", "referenceY", "referenceWidth", "referenceHeight"};
  for (std::size_t i = 0; i < 4; ++i) {
    auto number = queryDouble(names[i], items);
    if (!number) return std::nullopt;
    numbers[i] = *number;
  }
  ActionPanelConfiguration configuration;
  auto side = portalQueryValue(items, "side");
  if (side == "top") {
    configuration.side = Side::top;
  } else if (side == "bottom") {
    configuration.side = Side::bottom;
  } else {
    return std::nullopt;
  }
  auto align = portalQueryValue(items, "align");
  if (align == "start") {
    configuration.align = Align::start;
  } else if (align == "center") {
    configuration.align = Align::center;
  } else if (align == "end") {
    configuration.align = Align::end;
  } else {
    return std::nullopt;
  }
  // The order of `names` matters here: the first two numbers are the origin, the last two the
  // size.
  configuration.referenceRect = {{numbers[0], numbers[1]}, {numbers[2], numbers[3]}};
  return configuration;
}

std::string_view ActionPanelConfiguration::rawValue(Side side) { return side == Side::top ? "top" : "bottom"; }

std::string_view ActionPanelConfiguration::rawValue(Align align) {
  switch (align) {
    case Align::start:
      return "start";
    case Align::center:
      return "center";
    case Align::end:
      return "end";
  }
  // Reached only by a value outside the enumerators; the result is then an empty view.
  return {};
}

// --- Delegates -------------------------------------------------------------

void ActionPanelWindow::AnimateInDelegate::animationDidStart(QuartzCore::CAAnimation& /*animation*/) {
  Dispatch::preconditionMainThread("ActionPanelWindow.AnimateInDelegate");
  // The flag rises when the animation really starts, not when animateIn is called. Until then a
  // second animateIn passes its guard, and the generation counter settles which of the two runs.
  if (auto parent = parent_.lock()) parent->isAnimatingIn_ = true;
}

void ActionPanelWindow::AnimateInDelegate::animationDidStop(QuartzCore::CAAnimation& /*animation*/, bool /*finished*/) {
  Dispatch::preconditionMainThread("ActionPanelWindow.AnimateInDelegate");
  auto parent = parent_.lock();
  if (!parent) return;
  parent->isAnimatingIn_ = false;
  // Set however the animation stopped, since `finished` is not consulted. From here on animateIn
  // does nothing until a close has stopped and cleared the flag.
  parent->hasAnimatedIn_ = true;
}

void ActionPanelWindow::AnimateOutDelegate::animationDidStart(QuartzCore::CAAnimation& /*animation*/) {
  Dispatch::preconditionMainThread("ActionPanelWindow.AnimateOutDelegate");
  if (auto parent = parent_.lock()) parent->isAnimatingOut_ = true;
}

void ActionPanelWindow::AnimateOutDelegate::animationDidStop(QuartzCore::CAAnimation& /*animation*/, bool finished) {
  Dispatch::preconditionMainThread("ActionPanelWindow.AnimateOutDelegate");
  auto parent = parent_.lock();
  if (!parent) return;
  parent->isAnimatingOut_ = false;
  // Cleared even for an interrupted close, so a later animateIn is let through again.
  parent->hasAnimatedIn_ = false;
  // Removing a running animation stops it unfinished, so a cancelled or replaced close ends here
  // and the page hears only of one that ran its full length.
  if (!finished) return;
  // Not kept: a window that goes meanwhile is not told.
  MainActor::startDetachedTask([weak = parent->weakPanel()] { return notifyAnimateOutCompletion(weak); });
}

// --- The window --------------------------------------------------------------

ActionPanelWindow::ActionPanelWindow(std::string id, Configuration configuration,
                                     const std::shared_ptr<WebKit::WKWebView>& parentWebView,
                                     std::shared_ptr<const Clock> clock)
    : PortalWindow(std::move(id), parentWebView),
      configuration_(configuration),
      clock_(clock ? std::move(clock) : continuousClock()) {}

ActionPanelWindow::~ActionPanelWindow() {
  // The task holds the panel weakly and would leave it alone anyway; cancelling marks its wait as
  // no longer needed.
  if (resizeTask_) resizeTask_->cancel();
}

// Needs a shared_ptr that already owns the panel, so it cannot be used in the constructor. This is
// why the delegates are made in setUpContent.
std::weak_ptr<ActionPanelWindow> ActionPanelWindow::weakPanel() {
  return std::static_pointer_cast<ActionPanelWindow>(shared_from_this());
}

std::optional<Foundation::CGFloat> ActionPanelWindow::cornerRadius() const {
  return actionPanelCornerRadius(EmulatedOS::current());
}

// None without a content view, or when that view has no layer; the animation methods then return
// without changing any state.
std::shared_ptr<QuartzCore::CALayer> ActionPanelWindow::contentLayer() const {
  auto view = contentView();
  return view ? view->layer() : nullptr;
}

// Builds the view tree first, then the delegates, then the window's look. The frame starts empty
// and gets its real value from the first resize.
void ActionPanelWindow::setUpContent(std::shared_ptr<WebKit::WKWebView> webView) {
  Dispatch::preconditionMainThread("ActionPanelWindow");
  Foundation::CGFloat radius = actionPanelCornerRadius(EmulatedOS::current());
  auto container = std::make_shared<MacOSUI::WindowContainerViewController>(false, 0, std::nullopt, true, radius);
  container->setContentViewController(std::make_shared<Controller>(webView));
  setContainerViewController(container);
  setContentViewController(container);
  setFrame(Foundation::CGRect{}, false);
  if (container->isViewLoaded()) {
    const auto& root = container->view();
    // The animations run on the content view's layer.
    root->setWantsLayer(true);
    // Pins a view inside the root with the panel margin on all sides, leaving a transparent band
    // around the page.
    auto inset = [&root](AppKit::NSView& view) {
      SharedUI::activateLayout(
          static_cast<SharedUI::PlatformView&>(view), [&root](SharedUI::ViewLayout<SharedUI::PlatformView>& layout) {
            layout.pin(*root, {SharedUI::Padding{kActionPanelMargin, SharedUI::PaddingOption::all()}});
          });
    };
    // The background is pinned only when it is a direct child of the root; setPanelFrame makes the
    // same test before it moves the view.
    if (const auto& background = container->backgroundEffectView(); background && background->superview() == root) {
      inset(*background);
    }
    if (webView) inset(*webView);
  }

  // Core Animation retains an animation's delegate, so a strong reference back to the panel would
  // form a cycle through the window's own layer. Hence the weak pointers.
  animateInDelegate_ = std::make_shared<AnimateInDelegate>(weakPanel());
  animateOutDelegate_ = std::make_shared<AnimateOutDelegate>(weakPanel());
  setLevel(AppKit::NSModalPanelWindowLevel);
  // Stays 0 until startOpenAfterPresentation raises it, so the page can draw before the panel is
  // seen.
  setAlphaValue(0);
  MacOSUI::NSWindow::sharesParentFirstResponder(*this);
  // The window's own shadow is off because the content view gets one further down.
  setHasShadow(false);
  if (webView) {
    webView->setWantsLayer(true);
    // Clips the page to the same radius the container was given; otherwise its square corners
    // would show over the rounded background.
    if (const auto& layer = webView->layer()) {
      layer->setCornerRadius(radius);
      layer->setMasksToBounds(true);
    }
  }
  if (auto view = contentView()) {
    AppKit::NSShadow shadow;
    shadow.shadowColor = MacOSUI::NSColor::viewShadowTint();
    shadow.shadowOffset = {0, 5};
    shadow.shadowBlurRadius = 5;
    view->setShadow(shadow);
  }
}

// Works in screen coordinates with y growing upwards, so "bottom" puts the content's top edge on
// the anchor's lower edge. With an anchor at (400, 500) sized 80 by 20 and content of 200 by 300,
// "end" gives x = 400 + 80 - 200 = 280 and "bottom" gives y = 500 - 300 = 200.
Foundation::CGRect ActionPanelWindow::frameForContentSize(Foundation::CGSize size, Foundation::CGRect anchor,
                                                          const ActionPanelConfiguration& configuration) {
  double x = anchor.origin.x;
  switch (configuration.align) {
    case ActionPanelConfiguration::Align::start:
      break;
    case ActionPanelConfiguration::Align::center:
      x = anchor.origin.x + anchor.size.width / 2 - size.width / 2;
      break;
    case ActionPanelConfiguration::Align::end:
      x = anchor.origin.x + anchor.size.width - size.width;
      break;
  }
  double y = configuration.side == ActionPanelConfiguration::Side::bottom ? anchor.origin.y - size.height
                                                                          : anchor.origin.y + anchor.size.height;
  // The margin is added outside the content on all four sides, so it is the page, not the
  // transparent band, that lines up with the anchor.
  return {{x - kActionPanelMargin, y - kActionPanelMargin},
          {size.width + 2 * kActionPanelMargin, size.height + 2 * kActionPanelMargin}};
}

// `size` is the page's size without the margin, and `relativeTo` is the view in whose coordinates
// the reference rectangle is given. Without a window there is no screen position to compute, so
// the request is dropped and the current frame stays.
void ActionPanelWindow::resize(Foundation::CGSize size, const std::shared_ptr<WebKit::WKWebView>& relativeTo) {
  Dispatch::preconditionMainThread("ActionPanelWindow");
  if (!relativeTo) return;
  auto window = relativeTo->window();
  if (!window) return;
  auto inWindow = relativeTo->convertRectToView(configuration_.referenceRect, nullptr);
  // The content view covers the whole window frame, so the window's
  // coordinates are the screen's moved by its origin.
  auto origin = window->frame().origin;
  // If the rectangle lies at x 50 in a window whose origin is at x 300, it lands at x 350 on the
  // screen; the size is unchanged.
  Foundation::CGRect onScreen{{inWindow.origin.x + origin.x, inWindow.origin.y + origin.y}, inWindow.size};
  applyFrame(frameForContentSize(size, onScreen, configuration_), webView());
}

void ActionPanelWindow::setPanelFrame(Foundation::CGRect frame) {
  setFrame(frame, true);
  // No layout engine sizes the pinned views here: they take their inset
  // frames with the window's.
  auto root = contentView();
  if (!root) return;
  auto bounds = root->bounds();
  // Clamped at zero because a window smaller than two margins would otherwise give the views a
  // negative size.
  Foundation::CGRect inset{{bounds.origin.x + kActionPanelMargin, bounds.origin.y + kActionPanelMargin},
                           {std::max(0.0, bounds.size.width - 2 * kActionPanelMargin),
                            std::max(0.0, bounds.size.height - 2 * kActionPanelMargin)}};
  const auto& container = containerViewController();
  if (const auto& background = container->backgroundEffectView(); background && background->superview() == root) {
    background->setFrame(inset);
  }
  if (auto view = webView()) {
    // The superview takes the root's full bounds first, so the same inset rectangle is right for
    // the page in the superview's coordinates.
    if (auto superview = view->superview()) {
      superview->setFrame(bounds);
      view->setFrame(inset);
    }
  }
}

// The newest frame wins: a pending resize is cancelled and its overlay taken away, which also
// brings the page back to full alpha before it is captured again. The first frame is applied
// directly; later ones wait behind a still picture of the page, so its redrawing at the new size
// is not seen.
void ActionPanelWindow::applyFrame(Foundation::CGRect frame, const std::shared_ptr<WebKit::WKWebView>& webView) {
  if (resizeTask_) resizeTask_->cancel();
  resizeTask_.reset();
  removeResizeOverlay();
  if (!hasAppliedInitialFrame_) {
    hasAppliedInitialFrame_ = true;
    setPanelFrame(frame);
    return;
  }
  auto snapshot = webView ? snapshotImageView(*webView) : nullptr;
  // No picture means no web view, an empty one or a failed capture; the frame then changes at
  // once, without cover.
  if (!snapshot) {
    setPanelFrame(frame);
    return;
  }
  showResizeOverlay(snapshot, *webView);
  resizeTask_ =
      MainActor::startTask([weak = weakPanel(), view = std::weak_ptr<WebKit::WKWebView>(webView), frame,
                            clock = clock_] { return applyFrameAfterPresentation(weak, view, frame, clock); });
}

Async<void> ActionPanelWindow::applyFrameAfterPresentation(std::weak_ptr<ActionPanelWindow> weak,
                                                           std::weak_ptr<WebKit::WKWebView> webView,
                                                           Foundation::CGRect frame,
                                                           std::shared_ptr<const Clock> clock) {
  // Only weak references are held across this wait, so a resize in progress does not keep the
  // panel or its page alive.
  auto waiting =
      WKWebView::nextPresentationUpdate(std::move(webView), 1, kActionPanelResizeWait, std::nullopt, std::move(clock));
  co_await std::move(waiting);
  auto window = weak.lock();
  // A cancelled task must leave the overlay and `resizeTask_` alone: by now they may belong to the
  // resize that replaced it.
  if (!window || CurrentTask::isCancelled()) co_return;
  window->setPanelFrame(frame);
  window->removeResizeOverlay();
  window->resizeTask_.reset();
}

std::shared_ptr<AppKit::NSImageView> ActionPanelWindow::snapshotImageView(WebKit::WKWebView& webView) const {
  auto bounds = webView.bounds();
  // Written as a negated comparison so that NaN is refused along with zero and negative sizes.
  if (!(bounds.size.width > 0) || !(bounds.size.height > 0)) return nullptr;
  auto representation = webView.bitmapImageRepForCachingDisplayInRect(bounds);
  if (!representation) return nullptr;
  webView.cacheDisplayInRect(bounds, *representation);
  auto image = std::make_shared<AppKit::NSImage>(bounds.size);
  image->addRepresentation(*representation);
  auto view = AppKit::NSImageView::withImage(std::move(image));
  // Without scaling the captured page keeps its drawn size even if the image view's frame changes.
  view->setImageScaling(AppKit::NSImageScaling::scaleNone);
  return view;
}

// Without a superview nothing is covered and the page stays visible; the waiting task still
// applies the frame.
void ActionPanelWindow::showResizeOverlay(const std::shared_ptr<AppKit::NSImageView>& overlay,
                                          WebKit::WKWebView& webView) {
  auto superview = webView.superview();
  if (!superview) return;
  superview->addSubview(overlay, AppKit::NSWindowOrderingMode::above, &webView);
  // Hidden only after the picture has been taken and placed above it, so the page does not blink
  // out. removeResizeOverlay undoes this.
  webView.setAlphaValue(0);
  auto size = webView.bounds().size;
  overlay->setFrame(webView.frame());
  overlay->setTranslatesAutoresizingMaskIntoConstraints(false);
  // Fixed to the old page size, so the picture does not stretch; the alignment below decides which
  // edge stays put.
  std::vector<std::shared_ptr<AppKit::NSLayoutConstraint>> constraints{
      overlay->widthAnchor().constraintEqualToConstant(size.width),
      overlay->heightAnchor().constraintEqualToConstant(size.height),
  };
  switch (configuration_.align) {
    case ActionPanelConfiguration::Align::start:
      constraints.push_back(overlay->leadingAnchor().constraintEqualToAnchor(webView.leadingAnchor()));
      break;
    case ActionPanelConfiguration::Align::center:
      constraints.push_back(overlay->centerXAnchor().constraintEqualToAnchor(webView.centerXAnchor()));
      break;
    case ActionPanelConfiguration::Align::end:
      constraints.push_back(overlay->trailingAnchor().constraintEqualToAnchor(webView.trailingAnchor()));
      break;
  }
  // Held at the panel's edge nearest the reference rectangle.
  constraints.push_back(configuration_.side == ActionPanelConfiguration::Side::bottom
                            ? overlay->topAnchor().constraintEqualToAnchor(webView.topAnchor())
                            : overlay->bottomAnchor().constraintEqualToAnchor(webView.bottomAnchor()));
  // Activation has to follow addSubview, since constraints between two views need a common
  // ancestor.
  AppKit::NSLayoutConstraint::activateConstraints(constraints);
  resizeOverlayView_ = overlay;
}

// Can be called with no overlay present; the page's alpha is restored either way, which also
// tidies up after a cancelled resize.
void ActionPanelWindow::removeResizeOverlay() {
  if (resizeOverlayView_) resizeOverlayView_->removeFromSuperview();
  resizeOverlayView_.reset();
  if (auto view = webView()) view->setAlphaValue(1);
}

// --- Animations -------------------------------------------------------------------

Foundation::CGPoint ActionPanelWindow::scaleAnchorPoint(Foundation::CGSize size,
                                                        const ActionPanelConfiguration& configuration,
                                                        bool geometryFlipped) {
  // Expresses the margin as a share of the layer's extent, so the scaling point lies on the page's
  // edge and not the window's. A margin one tenth of the width gives 0.1 for "start" and 0.9 for
  // "end". The divisor is at least 1 to avoid dividing by zero, and the cap of 0.5 stops the point
  // from passing the middle.
  auto fraction = [](double extent) {
    double divisor = extent <= 1 ? 1 : extent;
    return std::clamp(kActionPanelMargin / divisor, 0.0, 0.5);
  };
  double mx = fraction(size.width);
  double my = fraction(size.height);
  double ax = 0.5;
  switch (configuration.align) {
    case ActionPanelConfiguration::Align::start:
      ax = mx;
      break;
    case ActionPanelConfiguration::Align::center:
      ax = 0.5;
      break;
    case ActionPanelConfiguration::Align::end:
      ax = 1 - mx;
      break;
  }
  bool nearBottom = configuration.side == ActionPanelConfiguration::Side::bottom;
  // A flipped layer counts y from the top, so the fraction is mirrored there to keep the same
  // visual edge in both geometries.
  double ay = nearBottom != geometryFlipped ? my : 1 - my;
  return {ax, ay};
}

QuartzCore::CATransform3D ActionPanelWindow::scaledTransform(double scale, Foundation::CGSize size,
                                                             Foundation::CGPoint anchor) {
  // An empty layer has no meaningful offset, so the scale is applied plainly.
  if (!(size.width > 0) || !(size.height > 0)) return QuartzCore::CATransform3DMakeScale(scale, scale, 1);
  // Scales about `anchor` without touching the layer's own anchor point: shift the anchor to the
  // origin, scale, shift back. For width 400 and anchor x 0.1, dx is -160; at scale 0.97 the point
  // at -160 stays there, while the right edge at 200 moves to 360 * 0.97 - 160 = 189.2.
  double dx = (anchor.x - 0.5) * size.width;
  double dy = (anchor.y - 0.5) * size.height;
  auto moved = QuartzCore::CATransform3DTranslate(QuartzCore::CATransform3DIdentity, dx, dy, 0);
  return QuartzCore::CATransform3DTranslate(QuartzCore::CATransform3DScale(moved, scale, scale, 1), -dx, -dy, 0);
}

QuartzCore::CATransform3D ActionPanelWindow::scaledTransform(double scale) const {
  auto layer = contentLayer();
  if (!layer) return QuartzCore::CATransform3DMakeScale(scale, scale, 1);
  auto size = layer->bounds().size;
  return scaledTransform(scale, size, scaleAnchorPoint(size, configuration_, layer->isGeometryFlipped()));
}

namespace {

std::shared_ptr<QuartzCore::CAAnimationGroup> actionPanelGroup(
    QuartzCore::CAValue fromTransform, QuartzCore::CAValue toTransform, QuartzCore::CAValue fromOpacity,
    QuartzCore::CAValue toOpacity, double duration, const QuartzCore::CAMediaTimingFunction& timing,
    std::shared_ptr<QuartzCore::CAAnimationDelegate> delegate) {
  auto transform = std::make_shared<QuartzCore::CABasicAnimation>("transform");
  transform->setFromValue(std::move(fromTransform));
  transform->setToValue(std::move(toTransform));
  transform->setDuration(duration);
  transform->setTimingFunction(timing);
  auto opacity = std::make_shared<QuartzCore::CABasicAnimation>("opacity");
  opacity->setFromValue(std::move(fromOpacity));
  opacity->setToValue(std::move(toOpacity));
  opacity->setDuration(duration);
  opacity->setTimingFunction(timing);
  auto group = std::make_shared<QuartzCore::CAAnimationGroup>();
  group->setAnimations({transform, opacity});
  group->setDuration(duration);
  // The delegate sits on the group alone, so the flags change once per open or close and not once
  // per property.
  group->setDelegate(std::move(delegate));
  // The layer's own values are not changed by the animation, so its end state must be held on
  // screen; without this a closed panel would spring back to its resting look. In exchange, the
  // held animation has to be removed before the next one.
  group->setFillMode("forwards");
  group->setRemovedOnCompletion(false);
  return group;
}

// Puts the layer back to full size (and opacity), without animation.
void actionPanelShowWhole(QuartzCore::CALayer& layer, bool opaque) {
  QuartzCore::CATransaction::begin();
  QuartzCore::CATransaction::setDisableActions(true);
  layer.setTransform(QuartzCore::CATransform3DIdentity);
  // A bounce passes false here and leaves the layer's opacity as it is.
  if (opaque) layer.setOpacity(1);
  QuartzCore::CATransaction::commit();
}

}  // namespace

// Ignored while an open runs or after one has stopped. Otherwise it prepares the animation now but
// starts it only after the page's next presentation, in startOpenAfterPresentation.
void ActionPanelWindow::animateIn() {
  Dispatch::preconditionMainThread("ActionPanelWindow");
  if (isAnimatingIn_ || hasAnimatedIn_) return;
  auto layer = contentLayer();
  if (!layer) return;
  ++animationGeneration_;
  // What shows now, read before the running animations go (their stop
  // resets the flags).
  bool wasAnimatingOut = isAnimatingOut_;
  auto shown = layer->presentation();
  layer->removeAllAnimations();
  QuartzCore::CAValue fromTransform = scaledTransform(kActionPanelClosedScale);
  QuartzCore::CAValue fromOpacity = kActionPanelOpenOpacity;
  // Starts from what the interrupted close was showing, so the panel turns round without a jump.
  if (wasAnimatingOut && shown) {
    fromTransform = shown->transform();
    fromOpacity = static_cast<double>(shown->opacity());
  }
  // A slight overshoot.
  QuartzCore::CAMediaTimingFunction timing(0.3F, 0.7F, 0.0F, 1.26F);
  auto group = actionPanelGroup(fromTransform, QuartzCore::CATransform3DIdentity, fromOpacity, 1.0,
                                kActionPanelOpenDuration, timing, animateInDelegate_);
  // No handle is kept to cancel this task; the captured generation is what makes it give up.
  MainActor::startDetachedTask([weak = weakPanel(), group, generation = animationGeneration_, clock = clock_] {
    return startOpenAfterPresentation(weak, group, generation, clock);
  });
}

Async<void> ActionPanelWindow::startOpenAfterPresentation(std::weak_ptr<ActionPanelWindow> weak,
                                                          std::shared_ptr<QuartzCore::CAAnimationGroup> group,
                                                          std::uint64_t generation,
                                                          std::shared_ptr<const Clock> clock) {
  std::weak_ptr<WebKit::WKWebView> view;
  // The strong reference ends with this statement, so the wait below does not prolong the panel's
  // life.
  if (auto window = weak.lock()) view = window->webView();
  auto waiting = WKWebView::nextPresentationUpdate(view, 1, kActionPanelOpenWait, std::nullopt, std::move(clock));
  co_await std::move(waiting);
  auto window = weak.lock();
  if (!window) co_return;
  // A close, cancel or bounce asked for meanwhile wins: the open would
  // otherwise show a panel the page has just hidden.
  if (window->animationGeneration_ != generation) co_return;
  // Raised together with adding the animation, so the panel first appears in the animation's
  // starting state and not at full size.
  window->setAlphaValue(1);
  if (auto layer = window->contentLayer()) layer->addAnimation(group, std::string(kOpenAnimationKey));
}

// Does not ask whether the panel was opened. The window itself stays open when the animation ends;
// the delegate tells the page, which takes it from there.
void ActionPanelWindow::animateOut() {
  Dispatch::preconditionMainThread("ActionPanelWindow");
  if (isAnimatingOut_) return;
  auto layer = contentLayer();
  if (!layer) return;
  // Defeats an open that is still waiting: if that one captured generation 5, it now finds 6 and
  // returns.
  ++animationGeneration_;
  bool wasAnimatingIn = isAnimatingIn_;
  auto shown = layer->presentation();
  layer->removeAllAnimations();
  QuartzCore::CAValue fromTransform = QuartzCore::CATransform3DIdentity;
  QuartzCore::CAValue fromOpacity = 1.0;
  // An open in progress is reversed from its current scale and opacity instead of jumping to full
  // size first.
  if (wasAnimatingIn && shown) {
    fromTransform = shown->transform();
    fromOpacity = static_cast<double>(shown->opacity());
  }
  auto timing = *QuartzCore::CAMediaTimingFunction::functionWithName(QuartzCore::kCAMediaTimingFunctionEaseOut);
  auto group = actionPanelGroup(fromTransform, scaledTransform(kActionPanelClosedScale), fromOpacity, 0.0,
                                kActionPanelCloseDuration, timing, animateOutDelegate_);
  layer->addAnimation(group, std::string(kCloseAnimationKey));
}

// Acts only once a close has started. Removing the animation stops it unfinished, so the page gets
// no completion call, and the layer then returns to full size and opacity.
void ActionPanelWindow::cancelAnimateOut() {
  Dispatch::preconditionMainThread("ActionPanelWindow");
  if (!isAnimatingOut_) return;
  auto layer = contentLayer();
  if (!layer) return;
  ++animationGeneration_;
  layer->removeAllAnimations();
  actionPanelShowWhole(*layer, true);
}

// Replaces whatever animation is on the layer, a held end state included, and defeats a waiting
// open too. It has no delegate, so it sets no flag of its own.
void ActionPanelWindow::bounce() {
  Dispatch::preconditionMainThread("ActionPanelWindow");
  auto layer = contentLayer();
  if (!layer) return;
  ++animationGeneration_;
  layer->removeAllAnimations();
  auto pulse = std::make_shared<QuartzCore::CAKeyframeAnimation>("transform");
  // Shrinks about the centre, unlike the open and close. At 0.993 a 400-wide layer narrows to
  // 397.2 and comes back.
  pulse->setValues({QuartzCore::CATransform3DIdentity,
                    scaledTransform(kActionPanelBounceScale, layer->bounds().size, {0.5, 0.5}),
                    QuartzCore::CATransform3DIdentity});
  // The low point comes at 0.4 of 0.28 s, or 112 ms, leaving 168 ms for the return. The two timing
  // functions below cover one stretch each.
  pulse->setKeyTimes({0, 0.4, 1});
  pulse->setDuration(kActionPanelBounceDuration);
  pulse->setTimingFunctions(
      {*QuartzCore::CAMediaTimingFunction::functionWithName(QuartzCore::kCAMediaTimingFunctionEaseIn),
       *QuartzCore::CAMediaTimingFunction::functionWithName(QuartzCore::kCAMediaTimingFunctionEaseOut)});
  layer->removeAnimationForKey(kOpenAnimationKey);
  layer->removeAnimationForKey(kCloseAnimationKey);
  layer->addAnimation(pulse, std::string(kBounceAnimationKey));
  actionPanelShowWhole(*layer, false);
}

Async<void> ActionPanelWindow::notifyAnimateOutCompletion(std::weak_ptr<ActionPanelWindow> weak) {
  // Keeps the page's view alive during the script while the panel itself is held only weakly.
  // Without a view there is nobody to tell, and the window is left as it is.
  std::shared_ptr<WebKit::WKWebView> view;
  if (auto window = weak.lock()) view = window->webView();
  if (!view) co_return;
  auto evaluating = evaluatePortalScript(std::move(view), kAnimateOutCompleteScript);
  auto failure = co_await std::move(evaluating);
  if (!failure) co_return;
  // Only a failed script closes the window here, since the page then cannot finish the close
  // itself. The error is logged even if the panel has gone by now.
  if (auto window = weak.lock()) window->close();
  portalWindowsLog::error("Error executing window.onAnimateOutComplete() for action panel", *failure);
}

}  // namespace tolvane::PortalWindows
