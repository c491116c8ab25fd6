/*
 * Runs work on the world's queue after a delay on its continuous clock. Pending work holds the
 * world weakly, so it neither keeps it alive nor runs once it is gone.
 */
#include "SimulatedDesktop/WorldTimers.hpp"

#include <utility>

#include "SimulatedDesktop/World.hpp"

namespace SimulatedDesktop {

WorldTimers::~WorldTimers() {
  // Cancelling ends the wait with an outcome other than elapsed, which the completion drops
  // without running the work.
  for (const auto& timer : timers_) {
    if (auto sleeper = timer.lock()) sleeper->cancel();
  }
}

void WorldTimers::after(tolvane::Duration delay, std::function<void()> work) {
  std::weak_ptr<World> weak = world_.weak_from_this();
  if (delay <= tolvane::Duration::zero()) {
    world_.queue().async([weak, work = std::move(work)] {
      if (auto world = weak.lock()) work();
    });
    return;
  }
  const auto& clock = world_.clocks().continuous;
  auto sleeper = std::make_shared<tolvane::detail::Sleeper>();
  // The wait ends on the clock's thread (the test's, under virtual time);
  // the work runs on the world's queue.
  sleeper->setCompletion([weak, work = std::move(work)](tolvane::SleepOutcome outcome) {
    if (outcome != tolvane::SleepOutcome::elapsed) return;
    auto world = weak.lock();
    if (!world) return;
    world->queue().async([world, work] { work(); });
  });
  // Finished sleepers leave expired entries behind; each new timer clears them, so the list does
  // not grow without end.
  std::erase_if(timers_, [](const auto& timer) { return timer.expired(); });
  timers_.push_back(sleeper);
  tolvane::detail::startSleep(clock, clock->now() + delay, std::nullopt, sleeper, world_.queue().executor());
}

}  // namespace SimulatedDesktop
