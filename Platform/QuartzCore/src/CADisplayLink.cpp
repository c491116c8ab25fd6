#include "QuartzCore/CADisplayLink.hpp"

#include <cmath>
#include <utility>

#include "Dispatch/MainThreadPrecondition.hpp"

namespace QuartzCore {

CADisplayLink::CADisplayLink(std::function<void()> step, double framesPerSecond)
    : step_(std::move(step)),
      frameSeconds_(1.0 / (std::isfinite(framesPerSecond) && framesPerSecond >= 1 && framesPerSecond <= 1000
                               ? framesPerSecond
                               : kDefaultFramesPerSecond)) {}

CADisplayLink::~CADisplayLink() {
  if (token_ != 0) animationTimer()->cancel(token_);
}

void CADisplayLink::addToMainRunLoop() {
  Dispatch::preconditionMainThread("CADisplayLink");
  if (!valid_ || token_ != 0) return;
  scheduleFrame();
}

void CADisplayLink::invalidate() {
  Dispatch::preconditionMainThread("CADisplayLink");
  valid_ = false;
  step_ = nullptr;
  if (token_ != 0) animationTimer()->cancel(token_);
  token_ = 0;
}

void CADisplayLink::scheduleFrame() {
  // Frame n is due at n / rate seconds from the first, rounded once, so the
  // rounding of one frame never adds up over many.
  auto due = [this](std::uint64_t frame) { return animationDuration(static_cast<double>(frame) * frameSeconds_); };
  auto wait = due(scheduled_ + 1) - due(scheduled_);
  ++scheduled_;
  token_ =
      animationTimer()->start(AnimationRecord{"CADisplayLink", {}, {}, frameSeconds_}, wait, [weak = weak_from_this()] {
        auto link = weak.lock();
        if (!link || !link->valid_) return;
        link->timestamp_ = CACurrentMediaTime();
        // The next frame is armed first, so a
        // step that invalidates cancels it.
        link->scheduleFrame();
        ++link->frames_;
        auto step = link->step_;
        if (step) step();
      });
}

}  // namespace QuartzCore
