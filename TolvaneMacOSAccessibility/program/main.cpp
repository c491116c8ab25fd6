#include <unistd.h>

#include <cstdio>
#include <memory>

#include "Foundation/NoDestructor.hpp"
#include "SimulatedDesktop/Install.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldLink.hpp"
#include "SimulatedDesktop/WorldRequest.hpp"
#include "SimulatedDesktop/WorldServer.hpp"
#include "TolvaneKit/Concurrency/Clock.hpp"
#include "TolvaneMacOSAccessibility/Service.hpp"

// The accessibility helper: the service over the connection its client
// handed over, on the simulated desktop. When whoever started the
// application named a shared desktop (`TOLVANE_SIMULATED_DESKTOP`, which the
// helper inherits from the application that spawned it) the helper works
// on that world; otherwise on a world of its own.
int main() {
  SimulatedDesktop::Clocks clocks{tolvane::continuousClock(), tolvane::suspendingClock()};
  std::shared_ptr<SimulatedDesktop::WorldLink> shared;
  try {
    shared = SimulatedDesktop::worldLinkFromEnvironment();
  } catch (const SimulatedDesktop::WorldLinkError& error) {
    std::fprintf(stderr, "accessibility: %s\n", error.what());
    return 1;
  }
  pid_t self = ::getpid();
  if (shared) {
    // A bundled service acts for the application that spawned it (its
    // responsible process, which the service's peer check names): its
    // trust is the application's.
    self = ::getppid();
  } else {
    shared = std::make_shared<SimulatedDesktop::LocalWorldLink>(SimulatedDesktop::World::make(clocks));
  }
  // The link, and the world it may hold, live for the whole process.
  static Foundation::NoDestructor<std::shared_ptr<SimulatedDesktop::WorldLink>> link(std::move(shared));
  // Its pasteboard is its own, though: the world asks the snippet's data of
  // the process that wrote it, and that is this one.
  SimulatedDesktop::install(*link, clocks, self, ::getpid());
  return tolvane::MacOSAccessibility::Service::main();
}
