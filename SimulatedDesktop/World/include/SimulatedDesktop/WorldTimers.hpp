#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "TolvaneKit/Concurrency/Clock.hpp"

namespace tolvane::detail {
class Sleeper;
}

namespace SimulatedDesktop {

class World;

// The timed work of one part of the world: each runs on the world's queue
// after its delay on the world's continuous clock (a delay of zero: posted,
// still after the caller), if the world is still there. Ending the part
// (destroying this) cancels what has not run. On the world's queue.
class WorldTimers {
 public:
  explicit WorldTimers(World& world) : world_(world) {}
  ~WorldTimers();
  WorldTimers(const WorldTimers&) = delete;
  WorldTimers& operator=(const WorldTimers&) = delete;

  void after(tolvane::Duration delay, std::function<void()> work);

 private:
  World& world_;
  std::vector<std::weak_ptr<tolvane::detail::Sleeper>> timers_;
};

}  // namespace SimulatedDesktop
