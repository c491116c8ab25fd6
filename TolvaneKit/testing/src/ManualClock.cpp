/*
 * Keeps a settable time and the sleepers waiting on it in one shared Impl under one mutex.
 * beginSleep files a sleeper under its deadline, advance takes out those that are due and wakes
 * them, and a cancelled one is taken out through forget. Changes to the map signal the condition
 * variable that waitForSleepers blocks on.
 */
#include "TolvaneKitTesting/ManualClock.hpp"

#include <condition_variable>
#include <map>
#include <mutex>
#include <vector>

namespace tolvane::testing {

struct ManualClock::Impl {
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  ClockInstant now;
  std::uint64_t nextId = 1;
  // Ordered by deadline, so the due sleepers are always at the front; the id tells apart sleepers
  // that share a deadline.
  std::multimap<ClockInstant, std::pair<std::uint64_t, std::shared_ptr<detail::Sleeper>>> sleepers;
  std::optional<Duration> lastTolerance;

  // Ids are not the map's key, so this scans; an id that advance has already taken out is simply
  // not found.
  void forget(std::uint64_t id) {
    std::lock_guard lock(mutex);
    for (auto it = sleepers.begin(); it != sleepers.end(); ++it) {
      if (it->second.first == id) {
        sleepers.erase(it);
        break;
      }
    }
    changed.notify_all();
  }
};

ManualClock::ManualClock(ClockInstant start) : impl_(std::make_shared<Impl>()) { impl_->now = start; }
ManualClock::~ManualClock() = default;

ClockInstant ManualClock::now() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->now;
}

Async<void> ManualClock::sleep(ClockInstant deadline, std::optional<Duration> tolerance) const {
  return detail::Sleeper::sleep(*this, deadline, tolerance);
}

bool ManualClock::beginSleep(ClockInstant deadline, std::optional<Duration> tolerance,
                             const std::shared_ptr<detail::Sleeper>& sleeper) const {
  auto impl = impl_;
  std::uint64_t id = 0;
  {
    std::lock_guard lock(impl->mutex);
    impl->lastTolerance = tolerance;
    id = impl->nextId++;
  }
  // Set while the mutex is free, because forget locks the same mutex.
  sleeper->setOnCancel([impl, id] { impl->forget(id); });
  std::unique_lock lock(impl->mutex);
  // A cancellation before this point found nothing to forget, so filing the sleeper now would
  // leave it in the map.
  if (sleeper->isDone()) return true;  // cancelled before it got here
  if (deadline <= impl->now) {
    lock.unlock();
    sleeper->wake();
    return true;
  }
  impl->sleepers.emplace(deadline, std::make_pair(id, sleeper));
  impl->changed.notify_all();
  return true;
}

void ManualClock::advance(Duration duration) { advance(now() + duration); }

void ManualClock::advance(ClockInstant instant) {
  std::vector<std::shared_ptr<detail::Sleeper>> due;
  {
    std::lock_guard lock(impl_->mutex);
    if (instant > impl_->now) impl_->now = instant;
    // A deadline equal to the new time counts as due: with sleepers at 5, 10 and 15, advancing to
    // 10 takes the first two.
    auto end = impl_->sleepers.upper_bound(impl_->now);
    for (auto it = impl_->sleepers.begin(); it != end; ++it) due.push_back(std::move(it->second.second));
    impl_->sleepers.erase(impl_->sleepers.begin(), end);
    impl_->changed.notify_all();
  }
  // Woken after the lock is released, so that a sleeper's task can use the clock again without a
  // deadlock.
  for (auto& sleeper : due) sleeper->wake();
}

std::optional<ClockInstant> ManualClock::nextDeadline() const {
  std::lock_guard lock(impl_->mutex);
  if (impl_->sleepers.empty()) return std::nullopt;
  return impl_->sleepers.begin()->first;
}

std::size_t ManualClock::sleeperCount() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->sleepers.size();
}

bool ManualClock::waitForSleepers(std::size_t count, std::chrono::milliseconds bound) const {
  std::unique_lock lock(impl_->mutex);
  return impl_->changed.wait_for(lock, bound, [&] { return impl_->sleepers.size() >= count; });
}

std::optional<Duration> ManualClock::lastTolerance() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->lastTolerance;
}

}  // namespace tolvane::testing
