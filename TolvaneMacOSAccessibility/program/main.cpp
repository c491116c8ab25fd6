#include <unistd.h>

#include <chrono>
#include <memory>

#include "SimulatedDesktop/Install.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldLink.hpp"
#include "TolvaneKit/Concurrency/Clock.hpp"
#include "TolvaneMacOSAccessibility/Service.hpp"

// The accessibility helper: the service over the connection its client
// handed over, on the simulated desktop (a world of its own until the
// desktop is shared between processes).
int main() {
  SimulatedDesktop::Clocks clocks{tolvane::continuousClock(), tolvane::suspendingClock()};
  // The world and its link live for the whole process.
  static auto* world = new std::shared_ptr<SimulatedDesktop::World>(  // NOLINT(cppcoreguidelines-owning-memory)
      SimulatedDesktop::World::make(clocks));
  static auto* link = new std::shared_ptr<SimulatedDesktop::LocalWorldLink>(  // NOLINT(cppcoreguidelines-owning-memory)
      std::make_shared<SimulatedDesktop::LocalWorldLink>(*world));
  SimulatedDesktop::install(*link, clocks, ::getpid());
  return tolvane::MacOSAccessibility::Service::main();
}
