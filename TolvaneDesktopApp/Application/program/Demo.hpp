#pragma once

// What the program shows of itself on the simulated desktop until the
// subsystems behind it exist: page traffic and the permissions held. Each prints to standard error
// or logs; nothing else depends on them.

#include <filesystem>

#include "SimulatedDesktop/World.hpp"

namespace tolvane {

// Pages run in the simulated desktop's page host, on real time, from the
// resource bundle's stand-in pages (which show a little traffic at load);
// the page traffic is printed both ways (lengths only, never a script).
void installWebContent(const SimulatedDesktop::Clocks& clocks, const std::filesystem::path& resourceBundle);

// Reports how many of the permissions the program reads are held, at start
// and after each change the system announces (counts only, never which).
void watchPermissions();

}  // namespace tolvane
