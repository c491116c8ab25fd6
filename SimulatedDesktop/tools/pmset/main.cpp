// pmset: the stand-in of the platform's power management tool on the
// shared simulated desktop, for its two sleep commands.
//
//   pmset sleepnow | displaysleepnow
//
// It joins the desktop `TOLVANE_SIMULATED_DESKTOP` names (there is nothing
// to put to sleep without one) and has the world journal the sleep
// ("systemSlept" or "displaysSlept"), then ends with status 0. Any other
// argument, or none, ends with status 1 and a line on standard error, as
// the platform's tool refuses what it does not know.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "SimulatedDesktop/ProgramDesktop.hpp"
#include "SimulatedDesktop/WorldPowerRequests.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "pmset: one of sleepnow and displaysleepnow is needed\n");
    return 1;
  }
  const std::string_view command = argv[1];
  if (command != "sleepnow" && command != "displaysleepnow") {
    std::fprintf(stderr, "pmset: unknown command\n");
    return 1;
  }
  auto desktop = SimulatedDesktop::joinOrMakeDesktop("pmset: ", {});
  if (!desktop.link) {
    std::fprintf(stderr, "pmset: no simulated desktop (TOLVANE_SIMULATED_DESKTOP is not set)\n");
    return 1;
  }
  // The application that asked is this tool's parent.
  desktop.link->query(SimulatedDesktop::RecordSleep{::getppid(), command == "displaysleepnow"});
  return 0;
}
