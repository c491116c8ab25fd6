#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "QuartzCore/AnimationTimer.hpp"
#include "TolvaneKit/Concurrency/Clock.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

namespace SimulatedDesktop {

// The animation timer of the simulated desktop: an animation completes
// when `duration` has passed on the process's suspending clock (the media
// time; virtual in tests, so an animation of 0.25 s completes at +250 ms
// of virtual time), in a main-actor task that sleeps on that clock. It
// keeps the animation log, a test control: every animation started, when
// it started and when it completed or was cancelled. App-side, like the
// platform's animations; the world knows nothing of it. Main thread only.
class SimulatedAnimationTimer final : public QuartzCore::AnimationTimer {
 public:
  struct Entry {
    QuartzCore::AnimationRecord record;
    Token token = 0;
    // Times on the clock.
    tolvane::ClockInstant startedAt;
    std::chrono::nanoseconds duration{0};
    std::optional<tolvane::ClockInstant> completedAt;
    bool cancelled = false;
  };

  explicit SimulatedAnimationTimer(std::shared_ptr<const tolvane::Clock> clock);
  ~SimulatedAnimationTimer() override;
  SimulatedAnimationTimer(const SimulatedAnimationTimer&) = delete;
  SimulatedAnimationTimer& operator=(const SimulatedAnimationTimer&) = delete;

  double currentTime() const override;
  Token start(QuartzCore::AnimationRecord record, std::chrono::nanoseconds duration,
              std::function<void()> completion) override;
  void cancel(Token token) override;

  // The animation log, in the order started.
  std::vector<Entry> animations() const;
  // How many started animations have not completed or been cancelled.
  std::size_t running() const;

 private:
  struct State;
  std::shared_ptr<const tolvane::Clock> clock_;
  std::shared_ptr<State> state_;
};

}  // namespace SimulatedDesktop
