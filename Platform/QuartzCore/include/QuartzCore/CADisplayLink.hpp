#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "QuartzCore/AnimationTimer.hpp"

namespace QuartzCore {

// A timer bound to a display's refresh: once added to the main run loop it
// calls its step once per frame (1 / `framesPerSecond` seconds) on the
// process's animation clock (`animationTimer`, virtual on the simulated
// desktop), on the main actor, until invalidated. Made shared. The
// platform's link retains its target; the step here is a function, and the
// window's link (`NSWindow::displayLink`) holds its target weakly, so an
// owner that keeps its link is no cycle. Main thread only.
class CADisplayLink : public std::enable_shared_from_this<CADisplayLink> {
 public:
  CADisplayLink(std::function<void()> step, double framesPerSecond);
  ~CADisplayLink();
  CADisplayLink(const CADisplayLink&) = delete;
  CADisplayLink& operator=(const CADisplayLink&) = delete;

  // Starts the frames ("add(to: .main, forMode: .common)"); a second call,
  // or one after `invalidate`, does nothing.
  void addToMainRunLoop();
  // Stops for good: no step runs after it returns.
  void invalidate();
  bool isValid() const { return valid_; }
  bool isRunning() const { return token_ != 0; }
  // Seconds between frames.
  double duration() const { return frameSeconds_; }
  // The media time of the frame being stepped (of the last one outside a step).
  double timestamp() const { return timestamp_; }
  // How many steps ran.
  std::uint64_t frames() const { return frames_; }

  // A refresh rate that is not a finite positive number is this one.
  static constexpr double kDefaultFramesPerSecond = 60;

 private:
  void scheduleFrame();

  std::function<void()> step_;
  double frameSeconds_;
  bool valid_ = true;
  AnimationTimer::Token token_ = 0;
  double timestamp_ = 0;
  std::uint64_t frames_ = 0;
  std::uint64_t scheduled_ = 0;
};

}  // namespace QuartzCore
