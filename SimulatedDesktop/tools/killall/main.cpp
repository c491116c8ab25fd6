// killall: the stand-in of the platform's tool on the shared simulated
// desktop, for the one process the system stops by name, the Dock.
//
//   killall Dock
//
// It joins the desktop `TOLVANE_SIMULATED_DESKTOP` names and has the world
// restart its Dock (journal "dockRestarted"), then ends with status 0, as
// the platform's tool does once the Dock got its signal (the system starts
// the Dock again). Any other name ends with status 1 and the platform's
// line on standard error; options, more names or none, or no desktop end
// with status 1.

#include <unistd.h>

#include <cstdio>
#include <string_view>

#include "SimulatedDesktop/ProgramDesktop.hpp"
#include "SimulatedDesktop/WorldGestures.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: killall Dock\n");
    return 1;
  }
  const std::string_view name = argv[1];
  if (name != "Dock") {
    std::fprintf(stderr, "No matching processes belonging to you were found\n");
    return 1;
  }
  auto desktop = SimulatedDesktop::joinOrMakeDesktop("killall: ", {});
  if (!desktop.link) {
    std::fprintf(stderr, "killall: no simulated desktop (TOLVANE_SIMULATED_DESKTOP is not set)\n");
    return 1;
  }
  // The application that asked is this tool's parent.
  desktop.link->query(SimulatedDesktop::RestartDock{::getppid()});
  return 0;
}
