#include "Foundation/Timer.hpp"

#include <cmath>
#include <utility>

namespace Foundation {

std::chrono::nanoseconds Timer::intervalOfSeconds(double seconds) {
  if (std::isnan(seconds) || seconds <= 0) return kMinimumInterval;
  // Compared as seconds before the conversion, so it stays in range (an
  // infinite interval is the longest).
  if (seconds >= std::chrono::duration<double>(kMaximumInterval).count()) return kMaximumInterval;
  auto interval = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds));
  return interval < kMinimumInterval ? kMinimumInterval : interval;
}

Timer::Timer(std::shared_ptr<TimerClock> clock, std::chrono::nanoseconds interval, bool repeats, Block block)
    : clock_(std::move(clock)), interval_(interval), repeats_(repeats), block_(std::move(block)) {}

std::shared_ptr<Timer> Timer::scheduledTimer(std::shared_ptr<TimerClock> clock, std::chrono::nanoseconds interval,
                                             bool repeats, Block block) {
  if (interval < kMinimumInterval) interval = kMinimumInterval;
  if (interval > kMaximumInterval) interval = kMaximumInterval;
  std::shared_ptr<Timer> timer(new Timer(std::move(clock), interval, repeats, std::move(block)));
  if (!timer->clock_) {
    timer->valid_ = false;
    return timer;
  }
  timer->scheduledSelf_ = timer;
  timer->schedule(timer->clock_->now() + interval);
  return timer;
}

std::shared_ptr<Timer> Timer::scheduledTimer(std::shared_ptr<TimerClock> clock, double seconds, bool repeats,
                                             Block block) {
  return scheduledTimer(std::move(clock), intervalOfSeconds(seconds), repeats, std::move(block));
}

Timer::~Timer() {
  if (token_ && clock_) clock_->cancel(*token_);
}

void Timer::schedule(std::chrono::nanoseconds deadline) {
  deadline_ = deadline;
  std::weak_ptr<Timer> weak = weak_from_this();
  token_ = clock_->schedule(deadline, [weak] {
    if (auto timer = weak.lock()) timer->scheduledFire();
  });
}

void Timer::invalidate() {
  if (!valid_) return;
  valid_ = false;
  if (token_ && clock_) clock_->cancel(*token_);
  token_.reset();
  // Released after this call returns: the block may be running now.
  auto block = std::move(block_);
  block_ = nullptr;
  auto self = std::move(scheduledSelf_);
}

std::optional<std::chrono::nanoseconds> Timer::fireDate() const {
  if (!valid_) return std::nullopt;
  return deadline_;
}

void Timer::scheduledFire() {
  token_.reset();
  if (!valid_) return;
  // Kept alive through the block, which may invalidate it.
  auto self = shared_from_this();
  if (repeats_) {
    // The schedule goes on from the scheduled date, skipping what passed.
    auto now = clock_->now();
    auto next = deadline_ + interval_;
    if (next <= now) next += ((now - next) / interval_ + 1) * interval_;
    schedule(next);
  } else {
    valid_ = false;
  }
  runBlock();
  if (!repeats_) {
    block_ = nullptr;
    scheduledSelf_.reset();
  }
}

void Timer::fire() {
  if (!valid_) return;
  auto self = shared_from_this();
  if (!repeats_) {
    if (token_ && clock_) clock_->cancel(*token_);
    token_.reset();
    valid_ = false;
  }
  runBlock();
  if (!repeats_) {
    block_ = nullptr;
    scheduledSelf_.reset();
  }
}

void Timer::runBlock() {
  ++firings_;
  // A copy: the block may invalidate this timer, which lets its own go.
  auto block = block_;
  if (block) block(*this);
}

}  // namespace Foundation
