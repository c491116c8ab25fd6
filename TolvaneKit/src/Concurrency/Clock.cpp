#include "TolvaneKit/Concurrency/Clock.hpp"

#include <boost/asio/basic_waitable_timer.hpp>

#include <ctime>
#include <limits>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "Foundation/Error.hpp"
#include "Foundation/FatalError.hpp"
#include "Foundation/NoDestructor.hpp"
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
  // NOLINTNEXTLINE(readability-identifier-naming): the standard clock interface.
  [[maybe_unused]] static constexpr bool is_steady = true;
  static time_point now() noexcept { return time_point(readClock(CLOCK_BOOTTIME)); }
};

// The sleeps on one of the process's timer clocks: they wait in deadline
// order for one Asio timer, armed for the earliest. A sleep that ends early
// only leaves the queue: no timer is cancelled, so no job is queued and no
// thread woken for it, and a new sleep arms the timer only when it is the
// earliest. The timer is touched only under the queue's lock. Never
// destroyed: sleeps may still wait while the process exits.
template <class TimerClock>
class TimerQueue {
 public:
  static TimerQueue& shared() {
    static Foundation::NoDestructor<TimerQueue> queue;
    return *queue;
  }

  void add(ClockInstant deadline, const std::shared_ptr<detail::Sleeper>& sleeper) {
    Key key;
    {
      std::lock_guard lock(mutex_);
      key = Key{deadline, nextId_++};
      sleepers_.emplace(key, sleeper);
      if (deadline < armedFor_) arm(deadline);
    }
    // Set after the sleep is in the queue: cancelled already, it leaves at
    // once.
    sleeper->setOnCancel([this, key] { remove(key); });
  }

 private:
  using Key = std::pair<ClockInstant, std::uint64_t>;

  friend class Foundation::NoDestructor<TimerQueue>;
  TimerQueue() : timer_(globalExecutor()) {}

  void remove(const Key& key) {
    std::shared_ptr<detail::Sleeper> sleeper;
    {
      std::lock_guard lock(mutex_);
      auto it = sleepers_.find(key);
      if (it == sleepers_.end()) return;
      sleeper = std::move(it->second);
      sleepers_.erase(it);
    }
    // `sleeper` goes outside the lock.
  }

  // Under the lock.
  void arm(ClockInstant deadline) {
    armedFor_ = deadline;
    timer_.expires_at(typename TimerClock::time_point(deadline.sinceOrigin));
    // The queue is never destroyed, so the handler may hold it plainly.
    timer_.async_wait([this](const boost::system::error_code& error) {
      if (!error) wakeDue();  // else armed again for an earlier sleep
    });
  }

  void wakeDue() {
    std::vector<std::shared_ptr<detail::Sleeper>> due;
    {
      std::lock_guard lock(mutex_);
      ClockInstant now{TimerClock::now().time_since_epoch()};
      auto end = sleepers_.upper_bound(Key{now, std::numeric_limits<std::uint64_t>::max()});
      for (auto it = sleepers_.begin(); it != end; ++it) due.push_back(std::move(it->second));
      sleepers_.erase(sleepers_.begin(), end);
      if (sleepers_.empty()) {
        armedFor_ = ClockInstant{Duration::max()};
      } else {
        arm(sleepers_.begin()->first.first);
      }
    }
    for (auto& sleeper : due) sleeper->wake();
  }

  std::mutex mutex_;
  boost::asio::basic_waitable_timer<TimerClock> timer_;
  std::map<Key, std::shared_ptr<detail::Sleeper>> sleepers_;
  std::uint64_t nextId_ = 1;
  ClockInstant armedFor_{Duration::max()};
};

}  // namespace

ClockInstant ContinuousClock::now() const { return ClockInstant{readClock(CLOCK_BOOTTIME)}; }

Async<void> ContinuousClock::sleep(ClockInstant deadline, std::optional<Duration> tolerance) const {
  return detail::Sleeper::sleep(*this, deadline, tolerance);
}

bool ContinuousClock::beginSleep(ClockInstant deadline, std::optional<Duration>,
                                 const std::shared_ptr<detail::Sleeper>& sleeper) const {
  TimerQueue<BootTimeClock>::shared().add(deadline, sleeper);
  return true;
}

ClockInstant SuspendingClock::now() const { return ClockInstant{readClock(CLOCK_MONOTONIC)}; }

Async<void> SuspendingClock::sleep(ClockInstant deadline, std::optional<Duration> tolerance) const {
  return detail::Sleeper::sleep(*this, deadline, tolerance);
}

bool SuspendingClock::beginSleep(ClockInstant deadline, std::optional<Duration>,
                                 const std::shared_ptr<detail::Sleeper>& sleeper) const {
  // `std::chrono::steady_clock` reads `CLOCK_MONOTONIC` on Linux.
  TimerQueue<std::chrono::steady_clock>::shared().add(deadline, sleeper);
  return true;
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
