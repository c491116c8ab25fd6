// The window's animations by key, its origin through the animator proxy,
// and its display link.
#include <cmath>
#include <memory>
#include <string>
#include <utility>

#include "AppKit/NSAnimationContext.hpp"
#include "AppKit/NSScreen.hpp"
#include "AppKit/NSWindow.hpp"
#include "Dispatch/MainThreadPrecondition.hpp"
#include "QuartzCore/AnimationTimer.hpp"
#include "QuartzCore/CATransaction.hpp"

namespace AppKit {

void NSWindow::setFrameOrigin(Foundation::CGPoint origin) { setFrame({origin, frame_.size}, true); }

void NSWindowAnimator::setFrameOrigin(Foundation::CGPoint origin) const {
  auto window = window_.lock();
  if (!window) return;
  const auto& animations = window->animations();
  auto found = animations.find("frameOrigin");
  if (found == animations.end() || !found->second) {
    setFrame({origin, window->frame().size}, true);
    return;
  }
  // The window's own animation of its origin runs for its own duration;
  // the window is where it ends at once (the simulation draws no frames).
  auto duration = found->second->effectiveDuration();
  QuartzCore::CATransaction::noteAnimationAdded(duration);
  QuartzCore::animationTimer()->start(
      QuartzCore::AnimationRecord{found->second->kind(), "frameOrigin", window->title(), duration},
      QuartzCore::animationDuration(duration), [] {});
  window->setFrameOrigin(origin);
}

std::shared_ptr<QuartzCore::CADisplayLink> NSWindow::displayLink(std::weak_ptr<NSActionTarget> target,
                                                                 std::string selector) const {
  Dispatch::preconditionMainThread("NSWindow");
  auto onScreen = screen();
  auto rate = onScreen ? onScreen->maximumFramesPerSecond() : QuartzCore::CADisplayLink::kDefaultFramesPerSecond;
  return std::make_shared<QuartzCore::CADisplayLink>(
      [target = std::move(target), selector = std::move(selector)] {
        if (auto answering = target.lock()) answering->performAction(selector, {});
      },
      rate);
}

}  // namespace AppKit
