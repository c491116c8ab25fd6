#include "TolvaneDesktopApp/PortalWindows/AlertWindow.hpp"

#include <cmath>
#include <utility>

#include "AppKit/NSLayoutConstraint.hpp"
#include "AppKit/NSScreen.hpp"
#include "Dispatch/MainThreadPrecondition.hpp"
#include "TolvaneMacOSUI/NSColor+Dynamic.hpp"
#include "TolvaneMacOSUI/NSScreen.hpp"

namespace tolvane::PortalWindows {

namespace {

// Can join all spaces (1), transient (8).
constexpr AppKit::NSWindowCollectionBehavior kAlertCollectionBehavior{9};
// How far the pointer moves before a press drags the alert.
constexpr Foundation::CGFloat kAlertDragThreshold = 3;

}  // namespace

Foundation::CGFloat alertCornerRadius(const std::optional<EmulatedOS>& emulated) {
  if (!emulated) return 26;
  return emulated->kind == EmulatedOS::Kind::windows ? 8 : 20;
}

std::shared_ptr<AppKit::NSView> AlertWindow::DragView::hitTest(Foundation::CGPoint point) {
  auto superview = this->superview();
  if (!superview || isHidden()) return nullptr;
  return superview->mouseInRect(point, superview->bounds()) ? sharedView() : nullptr;
}

void AlertWindow::DragView::mouseDown(const AppKit::NSEvent& event) {
  Dispatch::preconditionMainThread("DragView");
  AppKit::NSView::mouseDown(event);
  mouseDownLocation_ = event.locationInWindow;
}

void AlertWindow::DragView::mouseDragged(const AppKit::NSEvent& event) {
  Dispatch::preconditionMainThread("DragView");
  auto distance =
      std::hypot(event.locationInWindow.x - mouseDownLocation_.x, event.locationInWindow.y - mouseDownLocation_.y);
  if (!(distance > kAlertDragThreshold)) return;
  isDragging_ = true;
  // The drag runs until the release, which comes back here.
  auto self = sharedView();
  if (auto owner = window()) owner->performWindowDrag(event);
}

void AlertWindow::DragView::mouseUp(const AppKit::NSEvent& event) {
  Dispatch::preconditionMainThread("DragView");
  if (isDragging_) {
    isDragging_ = false;
    return;
  }
  AppKit::NSView::mouseUp(event);
}

AlertWindow::AlertWindow(std::string id, const std::shared_ptr<WebKit::WKWebView>& parentWebView, std::int64_t index)
    : PortalWindow(std::move(id), parentWebView), index_(index) {
  setLevel(AppKit::NSPopUpMenuWindowLevel);
  setMovableByWindowBackground(true);
  setMovable(true);
  setCollectionBehavior(kAlertCollectionBehavior);
  setAnimationBehavior(AppKit::NSWindowAnimationBehavior::alertPanel);
  setBackgroundColor(MacOSUI::NSColor::windowTint().colorWithAlphaComponent(0.01));
}

void AlertWindow::setUpContent(std::shared_ptr<WebKit::WKWebView> webView) {
  PortalWindow::setUpContent(std::move(webView));
  auto content = contentView();
  if (!content) return;
  auto drag = std::make_shared<DragView>();
  drag->setTranslatesAutoresizingMaskIntoConstraints(false);
  content->addSubview(drag);
  AppKit::NSLayoutConstraint::activateConstraints({
      drag->topAnchor().constraintEqualToAnchor(content->topAnchor()),
      drag->leadingAnchor().constraintEqualToAnchor(content->leadingAnchor()),
      drag->trailingAnchor().constraintEqualToAnchor(content->trailingAnchor()),
      drag->bottomAnchor().constraintEqualToAnchor(content->bottomAnchor()),
  });
}

void AlertWindow::resize(Foundation::CGSize size, const std::shared_ptr<WebKit::WKWebView>& relativeTo) {
  Dispatch::preconditionMainThread("AlertWindow");
  auto parent = relativeTo ? relativeTo->window() : nullptr;
  auto screen = parent ? parent->screen() : nullptr;
  if (!screen) {
    setFrame({frame().origin, size}, true);
    center();
    return;
  }
  auto origin = MacOSUI::NSScreen::defaultWindowOrigin(*screen, size.width, size.height);
  auto offset = 10 * static_cast<Foundation::CGFloat>(index_);
  setFrame({{origin.x + offset, origin.y - size.height - offset}, size}, true);
}

}  // namespace tolvane::PortalWindows
