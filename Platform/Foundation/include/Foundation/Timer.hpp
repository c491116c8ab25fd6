#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace Foundation {

// The clock a main-loop timer counts on, as its owner hands it: the time
// now and a wake-up on the main loop. The task runtime adapts its clocks to
// it (`tolvane::mainLoopTimerClock`), so a timer runs on a program's
// continuous clock and on a test's virtual one alike. Main thread only.
class TimerClock {
 public:
  using Token = std::uint64_t;

  virtual ~TimerClock() = default;

  // The time since the clock's origin.
  virtual std::chrono::nanoseconds now() const = 0;
  // Runs `fire` on the main loop once the clock has reached `deadline`
  // (never inside this call), unless `cancel` comes first. Because it is
  // work of the main loop, it also runs while a menu or an alert spins the
  // loop. Returns the token for `cancel`.
  virtual Token schedule(std::chrono::nanoseconds deadline, std::function<void()> fire) = 0;
  // Forgets a scheduled wake-up: its `fire` never runs. An unknown or fired
  // token changes nothing.
  virtual void cancel(Token token) = 0;
};

// A timer of the main loop (the platform's `Timer`): one-shot or
// repeating, on its owner's clock. The loop keeps a scheduled timer (it
// lives until it is invalidated or a one-shot timer has fired); releasing
// the last other owner does not stop it. A repeating timer keeps its
// schedule from its first fire date: each next firing is the first
// multiple of the interval after the scheduled one that is still ahead, so
// firings missed while the computer slept or the loop was busy are not
// caught up (one firing, then the schedule goes on). Main thread only.
class Timer : public std::enable_shared_from_this<Timer> {
 public:
  using Block = std::function<void(Timer&)>;

  // The shortest interval, as on the platform: a shorter one (zero,
  // negative) becomes it.
  static constexpr std::chrono::nanoseconds kMinimumInterval = std::chrono::microseconds(100);
  // The longest interval kept: a year (no timer of the system waits longer;
  // the cap keeps deadlines in range).
  static constexpr std::chrono::nanoseconds kMaximumInterval = std::chrono::hours(24 * 365);

  // Schedules `block` after `interval` (and every `interval` after that
  // when `repeats`) on `clock`.
  static std::shared_ptr<Timer> scheduledTimer(std::shared_ptr<TimerClock> clock, std::chrono::nanoseconds interval,
                                               bool repeats, Block block);
  // The same with the interval in seconds: NaN or a non-positive one is the
  // minimum, one beyond a year (infinity too) is a year.
  static std::shared_ptr<Timer> scheduledTimer(std::shared_ptr<TimerClock> clock, double seconds, bool repeats,
                                               Block block);

  ~Timer();
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  // Stops the timer: its block never runs again (also when called from the
  // block) and the loop lets it go. Invalidating twice changes nothing.
  void invalidate();
  bool isValid() const { return valid_; }
  std::chrono::nanoseconds interval() const { return interval_; }
  bool repeats() const { return repeats_; }
  // When it fires next, on its clock; nothing once invalid.
  std::optional<std::chrono::nanoseconds> fireDate() const;
  // How many times the block ran.
  std::uint64_t firings() const { return firings_; }
  // Runs the block now, outside the schedule: a repeating timer keeps its
  // schedule, a one-shot one is invalidated after it.
  void fire();

  // The interval of `seconds` as a timer keeps it (see `scheduledTimer`).
  static std::chrono::nanoseconds intervalOfSeconds(double seconds);

 private:
  Timer(std::shared_ptr<TimerClock> clock, std::chrono::nanoseconds interval, bool repeats, Block block);
  void schedule(std::chrono::nanoseconds deadline);
  void scheduledFire();
  void runBlock();

  std::shared_ptr<TimerClock> clock_;
  std::chrono::nanoseconds interval_;
  bool repeats_;
  Block block_;
  bool valid_ = true;
  std::chrono::nanoseconds deadline_{0};
  std::optional<TimerClock::Token> token_;
  std::uint64_t firings_ = 0;
  // The loop's hold on a scheduled timer, let go when it is invalidated.
  std::shared_ptr<Timer> scheduledSelf_;
};

}  // namespace Foundation
