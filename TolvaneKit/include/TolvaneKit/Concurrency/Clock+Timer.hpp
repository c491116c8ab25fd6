#pragma once

#include <memory>

#include "Foundation/Timer.hpp"
#include "TolvaneKit/Concurrency/Clock.hpp"

namespace tolvane {

// `clock` as the main loop's timers count on it (`Foundation::Timer`): each
// wake-up is a main-actor task sleeping on `clock` until the deadline, so a
// timer fires on the main actor, also while a menu or an alert spins the
// loop, and on virtual time in tests. A cancelled wake-up's task is
// cancelled at once (nothing stays asleep on the clock). Made and used on
// the main thread; a main loop must be bound.
std::shared_ptr<Foundation::TimerClock> mainLoopTimerClock(std::shared_ptr<const Clock> clock);

}  // namespace tolvane
