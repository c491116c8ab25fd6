#include <unistd.h>

#include <memory>
#include <utility>

#include "Pasteboard/Service.hpp"
#include "SimulatedDesktop/Install.hpp"
#include "SimulatedDesktop/ProgramDesktop.hpp"
#include "SimulatedDesktop/SimulatedUnifiedLog.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldLink.hpp"
#include "TolvaneKit/Concurrency/Clock.hpp"

// The pasteboard helper: the service over the connection its client handed
// over, on the simulated desktop. When whoever started the application
// named a shared desktop (`TOLVANE_SIMULATED_DESKTOP`, which the helper
// inherits from the application that spawned it) the helper works on that
// world; otherwise on a world of its own.
int main() {
  SimulatedDesktop::Clocks clocks{tolvane::continuousClock(), tolvane::suspendingClock()};
  auto desktop = SimulatedDesktop::joinOrMakeDesktop("pasteboard: ", [&clocks] {
    return std::make_shared<SimulatedDesktop::LocalWorldLink>(SimulatedDesktop::World::make(clocks));
  });
  // A bundled service acts for the application that spawned it (its trust
  // is the application's, for the focus reads); its pasteboard is its own.
  const pid_t self = desktop.joined ? ::getppid() : ::getpid();
  SimulatedDesktop::install(desktop.link, clocks, self, ::getpid());
  // The pasteboard server's lines come from the desktop's unified log.
  tolvane::Pasteboard::ClipboardCaptureEnvironment environment;
  environment.sequence.logSupport = std::make_shared<SimulatedDesktop::SimulatedUnifiedLog>(desktop.link);
  return tolvane::Pasteboard::Service::main(std::move(environment));
}
