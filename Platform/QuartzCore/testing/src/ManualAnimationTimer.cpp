/*
 * Tracks a started animation in two places under one token: pending_ holds what has still to run,
 * and log_ keeps its entry for good. cancel and advance take it out of pending_ and stamp the log
 * entry with the time.
 */
#include "QuartzCoreTesting/ManualAnimationTimer.hpp"

#include <algorithm>
#include <utility>

namespace QuartzCore::testing {

double ManualAnimationTimer::currentTime() const { return std::chrono::duration<double>(now_).count(); }

AnimationTimer::Token ManualAnimationTimer::start(AnimationRecord record, std::chrono::nanoseconds duration,
                                                  std::function<void()> completion) {
  Token token = next_++;
  // Even a zero duration waits for the next advance, as the completion is not called here.
  pending_.push_back(Pending{token, now_ + duration, std::move(completion)});
  log_.push_back(Entry{std::move(record), token, now_, duration, std::nullopt, false});
  return token;
}

void ManualAnimationTimer::cancel(Token token) {
  auto it = std::find_if(pending_.begin(), pending_.end(), [token](const Pending& p) { return p.token == token; });
  if (it == pending_.end()) return;
  pending_.erase(it);
  for (auto& entry : log_) {
    if (entry.token == token) {
      entry.completedAt = now_;
      entry.cancelled = true;
    }
  }
}

void ManualAnimationTimer::advance(std::chrono::nanoseconds duration) {
  auto target = now_ + duration;
  while (true) {
    // The earliest due completion first; ties in the order started.
    auto it = std::min_element(pending_.begin(), pending_.end(), [](const Pending& a, const Pending& b) {
      return a.deadline < b.deadline || (a.deadline == b.deadline && a.token < b.token);
    });
    if (it == pending_.end() || it->deadline > target) break;
    // Taken out before the call, because the completion may start or cancel animations and so
    // change pending_. The search then begins afresh: in an advance by 10, a completion at 4 that
    // starts an animation of 5 sees that one finish at 9.
    Pending due = std::move(*it);
    pending_.erase(it);
    now_ = std::max(now_, due.deadline);
    for (auto& entry : log_) {
      if (entry.token == due.token) entry.completedAt = now_;
    }
    due.completion();
  }
  now_ = target;
}

std::size_t ManualAnimationTimer::running() const { return pending_.size(); }

}  // namespace QuartzCore::testing
