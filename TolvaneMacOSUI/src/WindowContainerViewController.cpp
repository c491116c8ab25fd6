/*
 * Builds the layered root view of a window: an effect view (blur or glass) at the back, a
 * container for a swappable content controller, an optional gradient and an optional overlay. The
 * constructors create the layers before any root exists, loadView stacks them, and viewDidLoad
 * then applies colours that were set earlier. Each setter replaces one layer and expects the main
 * thread. updateGradient brings the view tree in line with the stored colours, so both viewDidLoad
 * and the colour setter go through it.
 */
#include "TolvaneMacOSUI/WindowContainerViewController.hpp"

#include <utility>

#include "AppKit/PrivateApi.hpp"
#include "Dispatch/DispatchQueue.hpp"
#include "Dispatch/MainThreadPrecondition.hpp"
#include "Foundation/FatalError.hpp"
#include "Foundation/PlatformVersion.hpp"
#include "TolvaneMacOSUI/NSAnimationContext.hpp"
#include "TolvaneMacOSUI/NSGlassEffectView+AdaptiveAppearance.hpp"
#include "TolvaneSharedUI/PlatformView+AutoLayout.hpp"

namespace tolvane::MacOSUI {

namespace {

// Pins `view`'s four edges to `other`'s, no padding, in one batch.
void pinEdges(AppKit::NSView& view, AppKit::NSView& other) {
  SharedUI::activateLayout(static_cast<SharedUI::PlatformView&>(view),
                           [&other](SharedUI::ViewLayout<SharedUI::PlatformView>& layout) { layout.pin(other); });
}

// The blur starts with an empty frame and takes its size from its superview through the flexible
// mask. It is returned as a plain NSView so that blur and glass fit the same field; blurView()
// recovers the type later.
std::shared_ptr<AppKit::NSView> makeBlur(AppKit::NSVisualEffectView::Material material,
                                         AppKit::NSVisualEffectView::BlendingMode blendingMode,
                                         std::optional<AppKit::NSColor> tintColor,
                                         AppKit::NSVisualEffectView::State state) {
  Dispatch::preconditionMainThread("WindowContainerViewController");
  auto blur = std::make_shared<BlurView>(Foundation::CGRect{});
  blur->setAutoresizingMask(kFlexibleSize);
  blur->setBlendingMode(blendingMode);
  blur->setMaterial(material);
  blur->setTintColor(std::move(tintColor));
  blur->setState(state);
  return blur;
}

// The glass view is built whatever the platform version; loadView decides whether it is shown.
// glassEffectView() can therefore return a view that is in no hierarchy.
std::shared_ptr<AppKit::NSView> makeGlass(std::int64_t style, std::optional<AppKit::NSColor> tintColor,
                                          Foundation::CGFloat cornerRadius) {
  Dispatch::preconditionMainThread("WindowContainerViewController");
  auto glass = std::make_shared<AppKit::NSGlassEffectView>();
  glass->setAutoresizingMask(kFlexibleSize);
  auto& api = AppKit::PrivateApi::shared();
  // The setter is called by name, so its presence is asked first. Where the class lacks it the
  // style is dropped, while radius and tint still apply.
  if (api.respondsToSelector("NSGlassEffectView", "setStyle:")) {
    api.send<void(AppKit::NSGlassEffectView&, std::int64_t)>("NSGlassEffectView", "setStyle:", *glass, style);
  }
  glass->setCornerRadius(cornerRadius);
  glass->setTintColor(std::move(tintColor));
  NSGlassEffectView::setAdaptiveAppearance(*glass, 1);
  return glass;
}

std::shared_ptr<View> makeContentContainer() {
  auto container = std::make_shared<View>(Foundation::CGRect{});
  container->setTranslatesAutoresizingMaskIntoConstraints(true);
  container->setAutoresizingMask(kFlexibleSize);
  return container;
}

}  // namespace

// The effect view is made while the arguments of the delegated constructor are evaluated, before
// any member exists, so makeBlur must not depend on the object.
WindowContainerViewController::WindowContainerViewController(bool autoFillParent,
                                                             AppKit::NSVisualEffectView::Material material,
                                                             AppKit::NSVisualEffectView::BlendingMode blendingMode,
                                                             std::optional<AppKit::NSColor> tintColor,
                                                             AppKit::NSVisualEffectView::State state, bool isFlipped)
    : WindowContainerViewController(autoFillParent, isFlipped,
                                    makeBlur(material, blendingMode, std::move(tintColor), state)) {}

WindowContainerViewController::WindowContainerViewController(bool autoFillParent, std::int64_t glassStyle,
                                                             std::optional<AppKit::NSColor> tintColor, bool isFlipped,
                                                             Foundation::CGFloat cornerRadius)
    : WindowContainerViewController(autoFillParent, isFlipped,
                                    makeGlass(glassStyle, std::move(tintColor), cornerRadius)) {}

// Both other constructors end here. The gradient view is made even though no colours are known
// yet; updateGradient drops it at load if there are still none.
WindowContainerViewController::WindowContainerViewController(bool autoFillParent, bool isFlipped,
                                                             std::shared_ptr<AppKit::NSView> background)
    : autoFillParent_(autoFillParent),
      backgroundEffectView_(std::move(background)),
      backgroundGradientView_(makeGradientView()),
      containerViewIsFlipped_(isFlipped),
      contentContainer_(makeContentContainer()) {}

// Called from the constructor's initialiser list as well as from updateGradient, so it must not
// read members that may not be set yet.
std::shared_ptr<LinearGradientView> WindowContainerViewController::makeGradientView() {
  auto gradient = std::make_shared<LinearGradientView>(Foundation::CGRect{}, LinearGradientView::Orientation::vertical);
  gradient->setTranslatesAutoresizingMaskIntoConstraints(true);
  gradient->setAutoresizingMask(kFlexibleSize);
  return gradient;
}

// Null when the window was built with glass. No separate flag is kept: the type of the stored view
// tells which kind was chosen.
std::shared_ptr<BlurView> WindowContainerViewController::blurView() const {
  return std::dynamic_pointer_cast<BlurView>(backgroundEffectView_);
}

std::shared_ptr<AppKit::NSGlassEffectView> WindowContainerViewController::glassEffectView() const {
  return std::dynamic_pointer_cast<AppKit::NSGlassEffectView>(backgroundEffectView_);
}

void WindowContainerViewController::loadView() {
  Dispatch::preconditionMainThread("WindowContainerViewController");
  auto root = std::make_shared<WindowContainerView>(containerViewIsFlipped_);
  // The glass shows only on systems that have it.
  if (blurView() || (glassEffectView() && Foundation::isPlatformVersionAtLeast(26))) {
    root->addSubview(backgroundEffectView_);
  }
  // Added after the effect view, because later subviews are drawn in front of earlier ones.
  root->addSubview(contentContainer_);
  setView(root);
}

void WindowContainerViewController::viewDidLoad() {
  Dispatch::preconditionMainThread("WindowContainerViewController");
  AppKit::NSViewController::viewDidLoad();
  // Colours set before the view existed were merely stored; this call puts them on screen.
  updateGradient();
}

void WindowContainerViewController::setBackgroundColors(std::optional<Colors> colors) {
  Dispatch::preconditionMainThread("WindowContainerViewController");
  backgroundColors_ = std::move(colors);
  updateGradient();
}

void WindowContainerViewController::updateGradient() {
  const auto& root = viewIfLoaded();
  // Asking for view() here would force the view to load. Returning loses nothing, since the
  // colours are already stored and viewDidLoad calls this again.
  if (!root) return;
  if (!backgroundColors_) {
    if (backgroundGradientView_) backgroundGradientView_->removeFromSuperview();
    // The view is released as well as detached; the next set of colours makes a new one.
    backgroundGradientView_.reset();
    return;
  }
  if (!backgroundGradientView_) backgroundGradientView_ = makeGradientView();
  // A change of colours on an attached gradient skips this block, so the subview and its
  // constraints are not added a second time.
  if (backgroundGradientView_->superview() != root) {
    // A plain addSubview would put the gradient in front of the content container, so it is placed
    // relative to the effect view.
    root->addSubview(backgroundGradientView_, AppKit::NSWindowOrderingMode::above, backgroundEffectView_.get());
    pinEdges(*backgroundGradientView_, *root);
  }
  backgroundGradientView_->setColors(backgroundColors_);
}

void WindowContainerViewController::setContentViewController(std::shared_ptr<AppKit::NSViewController> controller) {
  Dispatch::preconditionMainThread("WindowContainerViewController");
  // Passing null just empties the container. Passing the current controller again detaches it and
  // then attaches it anew.
  auto previous = std::exchange(contentViewController_, std::move(controller));
  if (previous) {
    previous->removeFromParentViewController();
    // A view that was never loaded is not loaded merely to be removed.
    if (const auto& view = previous->viewIfLoaded()) view->removeFromSuperview();
  }
  if (!contentViewController_) return;
  // The controller becomes a child before its view is asked for, so a view that loads on this call
  // already finds the parent in place.
  addChildViewController(contentViewController_);
  auto view = contentViewController_->view();
  contentContainer_->addSubview(view);
  // Without the flag the content view gets no constraints here, and its frame is left to whoever
  // supplies it.
  if (autoFillParent_) pinEdges(*view, *contentContainer_);
}

void WindowContainerViewController::setCustomOverlayView(std::shared_ptr<AppKit::NSView> view) {
  Dispatch::preconditionMainThread("WindowContainerViewController");
  auto previous = std::exchange(customOverlayView_, std::move(view));
  if (previous) previous->removeFromSuperview();
  const auto& root = viewIfLoaded();
  if (!customOverlayView_ || !root) return;
  // Placed relative to the content container, so the overlay covers the content.
  root->addSubview(customOverlayView_, AppKit::NSWindowOrderingMode::above, contentContainer_.get());
  pinEdges(*customOverlayView_, *root);
}

}  // namespace tolvane::MacOSUI
