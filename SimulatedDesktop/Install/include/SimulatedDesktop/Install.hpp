#pragma once

#include <sys/types.h>

#include <memory>

#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldLink.hpp"

namespace SimulatedDesktop {

// Installs the simulated backends of every seam there is, over `link`, for
// the process `self` (the pid the world knows this process by): the
// workspace, the modal alert, the accessibility trust check, the window
// list and the service manager. A program calls it in `main` before the application runs; a later
// call replaces them. The clocks are the process's, for the backends that
// keep time (none of today's do; the window server's will).
void install(const std::shared_ptr<WorldLink>& link, const Clocks& clocks, pid_t self);

}  // namespace SimulatedDesktop
