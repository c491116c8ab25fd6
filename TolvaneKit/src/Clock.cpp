#include "TolvaneKit/Clock.hpp"

#include <boost/asio/basic_waitable_timer.hpp>
#include <boost/asio/post.hpp>

#include <ctime>

#include "Foundation/Error.hpp"
#include "TolvaneKit/Continuation.hpp"

namespace tolvane {

namespace detail {

struct Sleeper::Impl {
  std::atomic<bool> done{false};
  std::optional<Continuation<void>> continuation;
  UniqueFunction<void()> onCancel;
};

bool Sleeper::wake() {
  if (impl_->done.exchange(true, std::memory_order_acq_rel)) return false;
  impl_->continuation->resume();
  return true;
}

Async<void> Sleeper::sleep(UniqueFunction<void(std::shared_ptr<Sleeper>)> start, UniqueFunction<void()> onCancel) {
  auto core = CurrentTask::core();
  if (core && core->isCancelled()) throw Foundation::CancellationError();
  auto impl = std::make_shared<Impl>();
  impl->onCancel = std::move(onCancel);
  std::uint64_t handlerId = 0;
  co_await withCheckedContinuation<void>("sleep(until:tolerance:)", [&](Continuation<void> continuation) {
    impl->continuation.emplace(std::move(continuation));
    start(std::make_shared<Sleeper>(impl));
    if (core) {
      handlerId = core->addCancellationHandler([impl] {
        if (impl->done.exchange(true, std::memory_order_acq_rel)) return;
        if (impl->onCancel) impl->onCancel();
        impl->continuation->resume(std::make_exception_ptr(Foundation::CancellationError()));
      });
    }
  });
  if (core) core->removeCancellationHandler(handlerId);
}

}  // namespace detail

namespace {

Duration readClock(clockid_t id) {
  timespec spec{};
  clock_gettime(id, &spec);
  return std::chrono::seconds(spec.tv_sec) + std::chrono::nanoseconds(spec.tv_nsec);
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

template <class TimerClock>
Async<void> timerSleep(ClockInstant deadline) {
  using Timer = boost::asio::basic_waitable_timer<TimerClock>;
  auto timer = std::make_shared<Timer>(globalExecutor(), typename TimerClock::time_point(deadline.sinceOrigin));
  co_await detail::Sleeper::sleep(
      [timer](std::shared_ptr<detail::Sleeper> sleeper) {
        timer->async_wait([sleeper](const boost::system::error_code&) { sleeper->wake(); });
      },
      [timer] {
        // The timer is touched only on the pool; its wait is already started.
        boost::asio::post(timer->get_executor(), [timer] { timer->cancel(); });
      });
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
