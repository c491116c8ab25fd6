/*
 * Runs animation completions on the main loop and hands out the one timer object that the whole
 * process shares. Starting a timer records it under a token, and either its expiry or a cancel
 * takes that record away; the completion runs only when the expiry gets there first. The shared
 * timer sits behind a mutex and can be replaced, so code that holds a token has to cancel it on
 * the timer that issued it.
 */
#include "QuartzCore/AnimationTimer.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <cmath>
#include <map>
#include <mutex>
#include <utility>

#include "Dispatch/DispatchQueue.hpp"
#include "Foundation/NoDestructor.hpp"

namespace QuartzCore {

struct SteadyAnimationTimer::Pending {
  std::map<Token, std::shared_ptr<boost::asio::steady_timer>> timers;
  // Tokens start at 1, which leaves 0 free to mean "no timer", as the display link uses it.
  Token next = 1;
};

SteadyAnimationTimer::SteadyAnimationTimer() : pending_(std::make_shared<Pending>()) {}

double SteadyAnimationTimer::currentTime() const {
  using Seconds = std::chrono::duration<double>;
  return std::chrono::duration_cast<Seconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

AnimationTimer::Token SteadyAnimationTimer::start(AnimationRecord /*record*/, std::chrono::nanoseconds duration,
                                                  std::function<void()> completion) {
  Token token = pending_->next++;
  // Without a main loop there is nobody to run the completion.
  if (!Dispatch::DispatchQueue::hasMain()) return token;
  auto timer = std::make_shared<boost::asio::steady_timer>(Dispatch::DispatchQueue::mainContext(), duration);
  pending_->timers.emplace(token, timer);
  // The handler holds the records weakly, so a wait that outlives the timer object ends without
  // running its completion.
  timer->async_wait([pending = std::weak_ptr<Pending>(pending_), token,
                     completion = std::move(completion)](const boost::system::error_code& error) {
    if (error) return;
    auto owner = pending.lock();
    // A cancel that comes after expiry, with the handler already queued, no longer yields an
    // error; the missing record is what stops the completion then.
    if (!owner || owner->timers.erase(token) == 0) return;
    completion();
  });
  return token;
}

void SteadyAnimationTimer::cancel(Token token) {
  auto it = pending_->timers.find(token);
  if (it == pending_->timers.end()) return;
  auto timer = it->second;
  pending_->timers.erase(it);
  timer->cancel();
}

namespace {

struct Installed {
  std::mutex lock;
  std::shared_ptr<AnimationTimer> timer;
};

Installed& installed() {
  // Never destroyed: a completion may still ask for the timer at exit.
  static Foundation::NoDestructor<Installed> holder;
  return *holder;
}

}  // namespace

void installAnimationTimer(std::shared_ptr<AnimationTimer> timer) {
  auto& holder = installed();
  std::lock_guard guard(holder.lock);
  holder.timer = std::move(timer);
}

std::shared_ptr<AnimationTimer> animationTimer() {
  auto& holder = installed();
  std::lock_guard guard(holder.lock);
  if (!holder.timer) holder.timer = std::make_shared<SteadyAnimationTimer>();
  return holder.timer;
}

double CACurrentMediaTime() { return animationTimer()->currentTime(); }

std::chrono::nanoseconds animationDuration(double seconds) {
  constexpr double kYear = 365.0 * 24 * 3600;
  if (!std::isfinite(seconds) || seconds <= 0) return std::chrono::nanoseconds(0);
  // The cap keeps the product below within 64 bits: a year is about 3.2e16 ns, and the limit is
  // about 9.2e18.
  if (seconds > kYear) seconds = kYear;
  // Rounded to the nearest nanosecond, so 0.25 s is exactly 250 ms.
  return std::chrono::nanoseconds(static_cast<std::int64_t>(std::llround(seconds * 1e9)));
}

}  // namespace QuartzCore
