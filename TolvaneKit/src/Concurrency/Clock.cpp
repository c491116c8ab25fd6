#include "TolvaneKit/Concurrency/Clock.hpp"

#include <boost/asio/basic_waitable_timer.hpp>
#include <boost/asio/post.hpp>

#include <ctime>
#include <mutex>

#include "Foundation/Error.hpp"
#include "TolvaneKit/Concurrency/Continuation.hpp"

namespace tolvane {

namespace detail {

// Ended once: by `wake()` or by the task's cancellation, whichever comes
// first; the outcome waits here when it comes before the continuation.
struct Sleeper::Impl {
  std::mutex mutex;
  bool done = false;
  std::exception_ptr outcome;
  std::optional<Continuation<void>> continuation;
  UniqueFunction<void()> onCancel;

  bool finish(std::exception_ptr error) {
    std::unique_lock lock(mutex);
    if (done) return false;
    done = true;
    if (!continuation) {
      outcome = std::move(error);
      return true;
    }
    auto waiting = std::move(*continuation);
    continuation.reset();
    lock.unlock();
    if (error) {
      waiting.resume(std::move(error));
    } else {
      waiting.resume();
    }
    return true;
  }

  // Returns false when the sleep already ended (the continuation is then
  // resumed at once).
  bool attach(Continuation<void> waiting) {
    std::unique_lock lock(mutex);
    if (!done) {
      continuation.emplace(std::move(waiting));
      return true;
    }
    auto error = outcome;
    lock.unlock();
    if (error) {
      waiting.resume(std::move(error));
    } else {
      waiting.resume();
    }
    return false;
  }
};

bool Sleeper::wake() { return impl_->finish(nullptr); }

bool Sleeper::isDone() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->done;
}

Async<void> Sleeper::sleep(UniqueFunction<void(std::shared_ptr<Sleeper>)> start, UniqueFunction<void()> onCancel) {
  auto core = CurrentTask::core();
  if (core && core->isCancelled()) throw Foundation::CancellationError();
  auto impl = std::make_shared<Impl>();
  impl->onCancel = std::move(onCancel);
  // Registered before the suspension, so that nothing of this frame is
  // touched once the sleep may have been resumed.
  std::uint64_t handlerId = 0;
  if (core) {
    handlerId = core->addCancellationHandler([impl] {
      if (impl->finish(std::make_exception_ptr(Foundation::CancellationError())) && impl->onCancel) impl->onCancel();
    });
  }
  co_await withCheckedContinuation<void>("sleep(until:tolerance:)", [&](Continuation<void> continuation) {
    // Copied out first: once resumed, this frame may be gone.
    auto sleeper = std::make_shared<Sleeper>(impl);
    auto begin = std::move(start);
    if (!sleeper->impl_->attach(std::move(continuation))) return;
    begin(std::move(sleeper));
  });
  if (core) core->removeCancellationHandler(handlerId);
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
  // NOLINTNEXTLINE(readability-identifier-naming): the standard clock interface.
  [[maybe_unused]] static constexpr bool is_steady = true;
  static time_point now() noexcept { return time_point(readClock(CLOCK_BOOTTIME)); }
};

// Not a coroutine itself: the sleep's awaitable is handed back as it is,
// so a cancelled sleep's error crosses one frame less.
template <class TimerClock>
Async<void> timerSleep(ClockInstant deadline) {
  using Timer = boost::asio::basic_waitable_timer<TimerClock>;
  // The timer's wait is started on the sleeping thread and cancelled by one
  // job posted after that start, whichever of the two comes last.
  struct State {
    State(const boost::asio::any_io_executor& executor, ClockInstant deadline)
        : timer(executor, typename TimerClock::time_point(deadline.sinceOrigin)) {}
    Timer timer;
    std::atomic<int> phase{0};  // 0 idle, 1 waiting, 2 cancelled before the wait began
    // Marked as a continuation: from a pool thread it queues there instead
    // of waking another thread for a few instructions.
    void postCancel(const std::shared_ptr<State>& self) {
      auto executor = boost::asio::prefer(timer.get_executor(), boost::asio::execution::relationship.continuation);
      boost::asio::post(executor, [self] { self->timer.cancel(); });
    }
  };
  auto state = std::make_shared<State>(globalExecutor(), deadline);
  UniqueFunction<void(std::shared_ptr<detail::Sleeper>)> start = [state](std::shared_ptr<detail::Sleeper> sleeper) {
    state->timer.async_wait([sleeper](const boost::system::error_code&) { sleeper->wake(); });
    int idle = 0;
    if (!state->phase.compare_exchange_strong(idle, 1)) state->postCancel(state);
  };
  UniqueFunction<void()> onCancel = [state] {
    int idle = 0;
    if (state->phase.compare_exchange_strong(idle, 2)) return;  // the start cancels
    state->postCancel(state);
  };
  return detail::Sleeper::sleep(std::move(start), std::move(onCancel));
}

}  // namespace

ClockInstant ContinuousClock::now() const { return ClockInstant{readClock(CLOCK_BOOTTIME)}; }

Async<void> ContinuousClock::sleep(ClockInstant deadline, std::optional<Duration>) const {
  return timerSleep<BootTimeClock>(deadline);
}

ClockInstant SuspendingClock::now() const { return ClockInstant{readClock(CLOCK_MONOTONIC)}; }

Async<void> SuspendingClock::sleep(ClockInstant deadline, std::optional<Duration>) const {
  // `std::chrono::steady_clock` reads `CLOCK_MONOTONIC` on Linux.
  return timerSleep<std::chrono::steady_clock>(deadline);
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
