// The window's full-screen state, the title bar's container and standard
// buttons, and the hit test of the window server.
#include <cstddef>
#include <memory>

#include <any>
#include <chrono>
#include <cmath>
#include <string>

#include "AppKit/NSAnimationContext.hpp"
#include "AppKit/NSApplication.hpp"
#include "AppKit/NSButton.hpp"
#include "AppKit/NSScreen.hpp"
#include "AppKit/NSThemeFrame.hpp"
#include "AppKit/NSWindow.hpp"
#include "AppKit/PrivateApi.hpp"
#include "Dispatch/MainThreadPrecondition.hpp"
#include "Foundation/NotificationCenter.hpp"
#include "QuartzCore/AnimationTimer.hpp"
#include "QuartzCore/CATransaction.hpp"

namespace AppKit {

namespace {

// The standard buttons' places in the title bar, left to right, as the
// platform lays them out: 14 × 16 points, 20 points apart.
constexpr Foundation::CGFloat kChromeButtonLeft = 7;
constexpr Foundation::CGFloat kChromeButtonSpacing = 20;
constexpr Foundation::CGSize kChromeButtonSize{14, 16};

// The style bit that enables a standard button (close, minimise, zoom).
NSWindowStyleMask chromeButtonBit(std::size_t index) {
  switch (index) {
    case 0:
      return NSWindowStyleMask::closable();
    case 1:
      return NSWindowStyleMask::miniaturizable();
    default:
      return NSWindowStyleMask::resizable();
  }
}

// Whether the window may take a full-screen space of its own.
bool chromeAllowsFullScreen(NSWindowCollectionBehavior behavior, NSWindowStyleMask mask) {
  if (behavior.contains(NSWindowCollectionBehavior::fullScreenNone())) return false;
  if (behavior.contains(NSWindowCollectionBehavior::fullScreenPrimary())) return true;
  if (behavior.contains(NSWindowCollectionBehavior::fullScreenAuxiliary())) return false;
  return mask.contains(NSWindowStyleMask::resizable());
}

// Times an animation of `keyPath` of the window over the current context's
// duration, when it has one.
void chromeTimeAnimation(const NSWindow& window, const char* keyPath) {
  double duration = NSAnimationContext::currentContext().duration();
  if (!std::isfinite(duration) || duration <= 0) return;
  QuartzCore::CATransaction::noteAnimationAdded(duration);
  QuartzCore::animationTimer()->start(QuartzCore::AnimationRecord{"NSWindow", keyPath, window.title(), duration},
                                      QuartzCore::animationDuration(duration), [] {});
}

}  // namespace

namespace private_api_detail {

// The window's private title-bar key and full-screen question.
void defineWindowChromeMethods(PrivateApi& api) {
  api.defineKey<NSWindow>("NSWindow", "_titlebarContainerView", [](const NSWindow& window) {
    auto container = window.titlebarContainerView();
    return container ? std::any(container) : std::any();
  });
  // The frame view: made for the asking, as it holds nothing but its window.
  api.defineKey<NSWindow>("NSWindow", "_themeFrame", [](const NSWindow& window) {
    auto self = std::const_pointer_cast<NSWindow>(window.weak_from_this().lock());
    return self ? std::any(std::make_shared<NSThemeFrame>(self)) : std::any();
  });
  api.defineMethod<bool(NSWindow&, NSWindowCollectionBehavior)>(
      "NSWindow", "_allowedInOtherAppsFullScreenSpaceWithCollectionBehavior:",
      [](NSWindow& window, NSWindowCollectionBehavior behavior) {
        return window.allowedInOtherAppsFullScreenSpace(behavior);
      });
}

}  // namespace private_api_detail

void NSWindowAnimator::setFrame(Foundation::CGRect frame, bool display) const {
  auto window = window_.lock();
  if (!window) return;
  chromeTimeAnimation(*window, "frame");
  window->setFrame(frame, display);
}

void NSWindowAnimator::setAlphaValue(double alpha) const {
  auto window = window_.lock();
  if (!window) return;
  chromeTimeAnimation(*window, "alphaValue");
  window->setAlphaValue(alpha);
}

void NSWindow::setFrame(Foundation::CGRect frame, bool /*display*/) { setFrame(frame); }

void NSWindow::setFrame(Foundation::CGRect frame, bool display, bool animate) {
  if (!animate) {
    setFrame(frame, display);
    return;
  }
  auto self = entry();
  NSAnimationContext::runAnimationGroup([self, frame, display](NSAnimationContext& context) {
    auto window = self.lock();
    if (!window) return;
    context.setDuration(window->animationResizeTime(frame));
    window->animator().setFrame(frame, display);
  });
}

void NSWindow::liveResize(bool inLiveResize, const std::optional<Foundation::CGRect>& frame) {
  const bool starts = inLiveResize && !inLiveResize_;
  inLiveResize_ = inLiveResize;
  if (starts) {
    if (auto self = weak_from_this().lock()) {
      Foundation::NotificationCenter::defaultCenter()->post(std::string(NSWindowWillStartLiveResizeNotification), self);
    }
  }
  if (frame) setFrame(*frame, true);
}

bool NSWindow::allowedInOtherAppsFullScreenSpace(NSWindowCollectionBehavior behavior) const {
  return behavior.contains(NSWindowCollectionBehavior::fullScreenAuxiliary());
}

void NSWindow::toggleFullScreen(const NSActionSender& /*sender*/) {
  Dispatch::preconditionMainThread("NSWindow");
  if (isInFullScreen()) {
    styleMask_.rawValue &= ~NSWindowStyleMask::fullScreen().rawValue;
    auto windowed = windowedFrame_.value_or(frame_);
    windowedFrame_.reset();
    setFrame(windowed);
    return;
  }
  if (!chromeAllowsFullScreen(collectionBehavior_, styleMask_)) return;
  auto onScreen = screen();
  if (!onScreen) {
    auto screens = NSScreen::screens();
    if (screens.empty()) return;
    onScreen = screens.front();
  }
  windowedFrame_ = frame_;
  styleMask_ = styleMask_ | NSWindowStyleMask::fullScreen();
  setFrame(onScreen->frame());
}

NSWindowNumber NSWindow::windowNumberAtPoint(Foundation::CGPoint point, NSWindowNumber belowWindowWithWindowNumber) {
  Dispatch::preconditionMainThread("NSWindow");
  return NSApplication::shared()->connection()->windowNumberAtPoint(point, belowWindowWithWindowNumber);
}

std::shared_ptr<NSView> NSWindow::titlebarContainerView() const {
  Dispatch::preconditionMainThread("NSWindow");
  if (!styleMask_.contains(NSWindowStyleMask::titled())) return nullptr;
  Foundation::CGRect strip{{0, frame_.size.height - kTitlebarHeight}, {frame_.size.width, kTitlebarHeight}};
  if (!titlebarContainer_) {
    titlebarContainer_ = std::make_shared<NSView>(strip);
    for (std::size_t index = 0; index < 3; ++index) {
      Foundation::CGPoint origin{kChromeButtonLeft + kChromeButtonSpacing * static_cast<Foundation::CGFloat>(index),
                                 (kTitlebarHeight - kChromeButtonSize.height) / 2};
      auto button = std::make_shared<NSButton>(Foundation::CGRect{origin, kChromeButtonSize});
      button->setEnabled(styleMask_.contains(chromeButtonBit(index)));
      titlebarContainer_->addSubview(button);
      standardButtons_.push_back(button);
    }
  } else if (titlebarContainer_->frame() != strip) {
    // The strip follows the window's size; the buttons keep their places.
    titlebarContainer_->setFrame(strip);
  }
  return titlebarContainer_;
}

std::shared_ptr<NSButton> NSWindow::standardWindowButton(NSWindowButton button) const {
  if (!titlebarContainerView()) return nullptr;
  auto index = static_cast<std::size_t>(button);
  if (index >= standardButtons_.size()) return nullptr;
  return standardButtons_[index];
}

void NSWindow::setStyleMask(NSWindowStyleMask mask) {
  styleMask_ = mask;
  // The buttons follow the mask; one disabled by hand stays so until the
  // mask changes again.
  for (std::size_t index = 0; index < standardButtons_.size(); ++index) {
    standardButtons_[index]->setEnabled(mask.contains(chromeButtonBit(index)));
  }
}

void NSWindow::setContentSize(Foundation::CGSize size) {
  Dispatch::preconditionMainThread("NSWindow");
  // The top-left corner stays where it is (y upwards: the top is the
  // origin's y plus the height).
  auto top = frame_.origin.y + frame_.size.height;
  setFrame({{frame_.origin.x, top - size.height}, size});
}

void NSWindow::center() {
  Dispatch::preconditionMainThread("NSWindow");
  auto screen = this->screen();
  if (!screen) screen = NSScreen::main();
  if (!screen) return;
  auto area = screen->visibleFrame();
  // Twice as much room below as above: somewhat above the middle.
  setFrame({{Foundation::CGRectGetMidX(area) - frame_.size.width / 2,
             area.origin.y + (area.size.height - frame_.size.height) * 2 / 3},
            frame_.size});
}

}  // namespace AppKit
