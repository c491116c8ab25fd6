#include <unistd.h>

#include <memory>

#include "SimulatedDesktop/Install.hpp"
#include "SimulatedDesktop/ProgramDesktop.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldLink.hpp"
#include "TolvaneKit/Concurrency/Clock.hpp"
#include "TolvaneMacOSAccessibility/Service.hpp"

// The accessibility helper: the service over the connection its client
// handed over, on the simulated desktop. When whoever started the
// application named a shared desktop (`TOLVANE_SIMULATED_DESKTOP`, which the
// helper inherits from the application that spawned it) the helper works
// on that world; otherwise on a world of its own.
int main() {
  SimulatedDesktop::Clocks clocks{tolvane::continuousClock(), tolvane::suspendingClock()};
  auto desktop = SimulatedDesktop::joinOrMakeDesktop("accessibility: ", [&clocks] {
    return std::make_shared<SimulatedDesktop::LocalWorldLink>(SimulatedDesktop::World::make(clocks));
  });
  // A bundled service acts for the application that spawned it (its
  // responsible process, which the service's peer check names): its trust
  // is the application's. Its pasteboard is its own, though: the world asks
  // the snippet's data of the process that wrote it, and that is this one.
  const pid_t self = desktop.joined ? ::getppid() : ::getpid();
  SimulatedDesktop::install(desktop.link, clocks, self, ::getpid());
  return tolvane::MacOSAccessibility::Service::main();
}
