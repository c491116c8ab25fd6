#include "TolvaneKit/Concurrency/Clock.hpp"

#include <boost/asio/basic_waitable_timer.hpp>

#include <atomic>
#include <ctime>

#include "Foundation/Error.hpp"
#include "Foundation/FatalError.hpp"
#include "TolvaneKit/Concurrency/Continuation.hpp"

namespace tolvane {

bool Clock::beginSleep(ClockInstant, std::optional<Duration>, const std::shared_ptr<detail::Sleeper>&) const {
  return false;
}

namespace detail {

bool Sleeper::finish(SleepOutcome outcome) {
  UniqueFunction<void()> onCancel;
  UniqueFunction<void(SleepOutcome)> completion;
  {
    std::lock_guard lock(mutex_);
    if (done_) return false;
    done_ = true;
    outcome_ = outcome;
    onCancel = std::move(onCancel_);
    completion = std::move(completion_);
  }
  // The clock forgets a cancelled wait before anyone learns of its end.
  if (outcome == SleepOutcome::cancelled && onCancel) onCancel();
  if (completion) completion(outcome);
  return true;
}

bool Sleeper::wake() { return finish(SleepOutcome::elapsed); }

bool Sleeper::cancel() { return finish(SleepOutcome::cancelled); }

bool Sleeper::isDone() const {
  std::lock_guard lock(mutex_);
  return done_;
}

void Sleeper::setOnCancel(UniqueFunction<void()> onCancel) {
  {
    std::lock_guard lock(mutex_);
    if (!done_) {
      onCancel_ = std::move(onCancel);
      return;
    }
    if (outcome_ != SleepOutcome::cancelled) return;
  }
  onCancel();
}

void Sleeper::setCompletion(UniqueFunction<void(SleepOutcome)> completion) {
  SleepOutcome outcome;
  {
    std::lock_guard lock(mutex_);
    if (!done_) {
      completion_ = std::move(completion);
      return;
    }
    outcome = outcome_;
  }
  completion(outcome);
}

Async<void> Sleeper::sleep(const Clock& clock, ClockInstant deadline, std::optional<Duration> tolerance) {
  auto core = CurrentTask::core();
  if (core && core->isCancelled()) throw Foundation::CancellationError();
  auto sleeper = std::make_shared<Sleeper>();
  // Registered before the wait begins, so that a cancellation that comes
  // meanwhile is not missed.
  std::uint64_t handlerId = 0;
  if (core) handlerId = core->addCancellationHandler([sleeper] { sleeper->cancel(); });
  if (!clock.beginSleep(deadline, tolerance, sleeper)) {
    Foundation::fatalError("A clock's sleep waits through its own beginSleep");
  }
  auto outcome = co_await withCheckedContinuation<SleepOutcome>(
      "sleep(until:tolerance:)", [&sleeper](Continuation<SleepOutcome> continuation) {
        // Copied out first: once resumed, this frame may be gone.
        auto waiting = sleeper;
        waiting->setCompletion([continuation](SleepOutcome ended) { continuation.resume(ended); });
      });
  if (core) core->removeCancellationHandler(handlerId);
  if (outcome == SleepOutcome::cancelled) throw Foundation::CancellationError();
}

void startSleep(std::shared_ptr<const Clock> clock, ClockInstant deadline, std::optional<Duration> tolerance,
                const std::shared_ptr<Sleeper>& sleeper, const boost::asio::any_io_executor& executor) {
  if (clock->beginSleep(deadline, tolerance, sleeper)) return;
  // A clock that only knows how to sleep: its sleep runs in a task of its
  // own, which the sleeper's cancellation cancels. Any failure of that sleep
  // counts as the cancellation.
  auto sleep = [clock, deadline, tolerance, sleeper]() -> Async<void> {
    bool elapsed = false;
    try {
      co_await clock->sleep(deadline, tolerance);
      elapsed = true;
    } catch (...) {
    }
    if (elapsed) {
      sleeper->wake();
    } else {
      sleeper->cancel();
    }
  };
  auto task = start(std::move(sleep), TaskOptions{std::nullopt, std::nullopt, executor}, StartMode::inlineFirst,
                    Inheritance::context, nullptr);
  sleeper->setOnCancel([core = task.state()] { core->cancel(); });
}

}  // namespace detail

namespace {

Duration readClock(clockid_t id) {
  timespec current{};
  clock_gettime(id, &current);
  return std::chrono::seconds(current.tv_sec) + std::chrono::nanoseconds(current.tv_nsec);
}

// A standard-library clock over `CLOCK_BOOTTIME`, for Asio's timers.
struct BootTimeClock {
  using rep = std::int64_t;
  using period = std::nano;
  using duration = std::chrono::nanoseconds;
  using time_point = std::chrono::time_point<BootTimeClock>;
  static constexpr bool is_steady = true;
  static time_point now() noexcept { return time_point(readClock(CLOCK_BOOTTIME)); }
};

// Arms a timer of `TimerClock` that wakes `sleeper` at `deadline`. The
// timer's wait is started on this thread and cancelled by whichever of the
// start and the sleeper's cancellation comes last, so that the two never
// touch the timer at once.
template <class TimerClock>
bool beginTimerSleep(ClockInstant deadline, const std::shared_ptr<detail::Sleeper>& sleeper) {
  using Timer = boost::asio::basic_waitable_timer<TimerClock>;
  struct State {
    State(const boost::asio::any_io_executor& executor, ClockInstant deadline)
        : timer(executor, typename TimerClock::time_point(deadline.sinceOrigin)) {}
    Timer timer;
    std::atomic<int> phase{0};  // 0 idle, 1 waiting, 2 cancelled before the wait began
  };
  auto state = std::make_shared<State>(globalExecutor(), deadline);
  sleeper->setOnCancel([state] {
    int idle = 0;
    if (state->phase.compare_exchange_strong(idle, 2)) return;  // the start cancels
    state->timer.cancel();
  });
  state->timer.async_wait([sleeper](const boost::system::error_code&) { sleeper->wake(); });
  int idle = 0;
  if (!state->phase.compare_exchange_strong(idle, 1)) state->timer.cancel();
  return true;
}

}  // namespace

ClockInstant ContinuousClock::now() const { return ClockInstant{readClock(CLOCK_BOOTTIME)}; }

Async<void> ContinuousClock::sleep(ClockInstant deadline, std::optional<Duration> tolerance) const {
  return detail::Sleeper::sleep(*this, deadline, tolerance);
}

bool ContinuousClock::beginSleep(ClockInstant deadline, std::optional<Duration>,
                                 const std::shared_ptr<detail::Sleeper>& sleeper) const {
  return beginTimerSleep<BootTimeClock>(deadline, sleeper);
}

ClockInstant SuspendingClock::now() const { return ClockInstant{readClock(CLOCK_MONOTONIC)}; }

Async<void> SuspendingClock::sleep(ClockInstant deadline, std::optional<Duration> tolerance) const {
  return detail::Sleeper::sleep(*this, deadline, tolerance);
}

bool SuspendingClock::beginSleep(ClockInstant deadline, std::optional<Duration>,
                                 const std::shared_ptr<detail::Sleeper>& sleeper) const {
  // `std::chrono::steady_clock` reads `CLOCK_MONOTONIC` on Linux.
  return beginTimerSleep<std::chrono::steady_clock>(deadline, sleeper);
}

std::shared_ptr<const Clock> continuousClock() {
  static const auto clock = std::make_shared<const ContinuousClock>();
  return clock;
}

std::shared_ptr<const Clock> suspendingClock() {
  static const auto clock = std::make_shared<const SuspendingClock>();
  return clock;
}

}  // namespace tolvane
