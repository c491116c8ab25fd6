#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "QuartzCore/AnimationTimer.hpp"

namespace QuartzCore::testing {

// An animation timer whose time moves only when a test advances it: the
// completions that come due run in deadline order, on the calling thread
// (the test's main thread), each after the time has reached its deadline.
// It keeps a log of every animation started, in order. Main thread only.
class ManualAnimationTimer final : public AnimationTimer {
 public:
  struct Entry {
    AnimationRecord record;
    Token token = 0;
    std::chrono::nanoseconds startedAt{0};
    std::chrono::nanoseconds duration{0};
    // When it completed or was cancelled; nothing while it runs.
    std::optional<std::chrono::nanoseconds> completedAt;
    bool cancelled = false;
  };

  double currentTime() const override;
  Token start(AnimationRecord record, std::chrono::nanoseconds duration, std::function<void()> completion) override;
  void cancel(Token token) override;

  // Moves the time on by `duration`, running each completion whose
  // deadline it reaches.
  void advance(std::chrono::nanoseconds duration);
  std::chrono::nanoseconds now() const { return now_; }
  const std::vector<Entry>& log() const { return log_; }
  // The number of started animations not yet completed or cancelled.
  std::size_t running() const;

 private:
  struct Pending {
    Token token = 0;
    std::chrono::nanoseconds deadline{0};
    std::function<void()> completion;
  };
  std::chrono::nanoseconds now_{0};
  Token next_ = 1;
  std::vector<Pending> pending_;
  std::vector<Entry> log_;
};

}  // namespace QuartzCore::testing
