#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace QuartzCore {

// What a timed animation is, for the timer's log: its kind
// ("CABasicAnimation", "CAKeyframeAnimation", "CAAnimationGroup",
// "CATransaction", "NSAnimationContext"), the animated key path (empty for
// groups and contexts), the name of its layer (empty when unnamed or none)
// and its duration in seconds.
struct AnimationRecord {
  std::string kind;
  std::string keyPath;
  std::string layerName;
  double duration = 0;
  bool operator==(const AnimationRecord&) const = default;
};

// The seam through which everything timed in the layer and animation
// framework completes: layer animations, transaction completions and the
// application framework's animation groups. A timer completes an animation
// after its duration on the process's clock (the media time,
// `CACurrentMediaTime`): real time in a program, the injected virtual clock
// on the simulated desktop (`SimulatedAnimationTimer`), a hand-moved one in
// unit tests (`QuartzCore::testing::ManualAnimationTimer`). Its own seam so
// that this framework stays below the application framework. Main thread
// only; completions run on the main actor, never inside `start`.
class AnimationTimer {
 public:
  using Token = std::uint64_t;

  virtual ~AnimationTimer() = default;

  // The process's media time in seconds.
  virtual double currentTime() const = 0;
  // Starts timing `record`: `completion` runs on the main actor once
  // `duration` has passed, unless the animation is cancelled first. Returns
  // the token for `cancel`.
  virtual Token start(AnimationRecord record, std::chrono::nanoseconds duration, std::function<void()> completion) = 0;
  // Cancels a started animation: its completion never runs. An unknown or
  // completed token changes nothing.
  virtual void cancel(Token token) = 0;
};

// A timer on the real monotonic clock over the bound main loop: what runs
// when nothing else was installed. Without a bound main loop completions
// never run.
class SteadyAnimationTimer final : public AnimationTimer {
 public:
  SteadyAnimationTimer();
  double currentTime() const override;
  Token start(AnimationRecord record, std::chrono::nanoseconds duration, std::function<void()> completion) override;
  void cancel(Token token) override;

 private:
  struct Pending;
  std::shared_ptr<Pending> pending_;
};

// Installs the process's timer (a program once at start, each test anew);
// nothing goes back to the steady timer.
void installAnimationTimer(std::shared_ptr<AnimationTimer> timer);
// Returns the installed timer (the steady one when none was installed).
std::shared_ptr<AnimationTimer> animationTimer();

// The process's media time in seconds (the installed timer's).
double CACurrentMediaTime();  // NOLINT(readability-identifier-naming): the platform's name.

// Converts a duration in seconds to the timer's: a negative or non-finite
// duration is no time at all, and one beyond a year is a year (no
// animation of the system lasts longer; the cap keeps the conversion in
// range).
std::chrono::nanoseconds animationDuration(double seconds);

}  // namespace QuartzCore
