#pragma once

// Where the program runs: its bundle and the simulated desktop under it.

#include <sys/types.h>

#include <filesystem>
#include <memory>

#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldLink.hpp"

namespace tolvane {

// The application bundle the program runs from: "<app>", the program being
// "<app>/Contents/MacOS/Tolvane".
std::filesystem::path applicationBundle();

// The application's resource bundle: "<app>/Contents/Resources/macos-app_TolvaneDesktopApp.bundle".
std::filesystem::path resourceBundle();

struct ProgramWorld {
  std::shared_ptr<SimulatedDesktop::WorldLink> link;
  SimulatedDesktop::Clocks clocks;
  pid_t self = 0;
};

// The desktop this program runs on: the shared one `TOLVANE_SIMULATED_DESKTOP`
// names (the desktop daemon, which seeds it, prints its journal and reads
// the world steps, and takes this process for the application itself when
// it connects; the helpers this program spawns inherit the variable), else a
// world of its own. Then the simulated backends are installed over it, with
// the window-server (secure-input notifications) and privacy-decision
// stand-ins of the bundle, which the permission code reads with the world's
// unified log. Called once, first thing in `main`.
ProgramWorld startDesktop();

}  // namespace tolvane
