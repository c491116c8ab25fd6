#pragma once

#include <sys/types.h>

#include <memory>

#include "SimulatedDesktop/SimulatedWindowServer.hpp"
#include "SimulatedDesktop/WorldLink.hpp"
#include "SimulatedDesktop/WorldRecords.hpp"

namespace Foundation {
class NSUserDefaults;
}

namespace SimulatedDesktop {

// Installs the simulated backends of every seam there is, over `link`, for
// the process `self` (the pid the world knows this process by): the
// workspace, the pasteboard, the modal alert, the accessibility trust check, the window
// list, the service manager, the keyboard toolbox (hot keys, input
// sources, key translation), the secure-input state, the I/O Registry, the
// symbolic hot keys, the AppleScript host, the frameworks' permissions (and
// their change announcements), Scripting Bridge, the user's global defaults,
// the application's own (`writeApplicationDefaults`) and its managed ones
// (`writeManagedDefaults`) and, when the caller is the
// main thread with its loop bound, the application layer's window server and the
// animation timer (`installWindowServer`). A program calls it in `main`
// before the application runs; a later call replaces them. The clocks are the
// process's (the window server's timed work sleeps on the continuous one).
// The pasteboard alone knows the process by `pasteboardProcess` when it is
// given: the world asks a lazily provided item's data of the pid that wrote
// it, so a helper acting for the application that spawned it (`self` being
// the application's pid) must write and answer as itself, or the
// application's own pasteboard would answer for the helper's items.
void install(const std::shared_ptr<WorldLink>& link, const Clocks& clocks, pid_t self, pid_t pasteboardProcess = 0);

// Writes the world's application defaults (`ApplicationDefaults`, a
// seed's "applicationDefaults") into `defaults` where it holds no value of
// its own: a value the program kept from an earlier run stays. `install`
// does so for the program's standard defaults when the process is the
// application itself (`self` is its own pid; a helper acting in the
// application's name keeps defaults of its own).
void writeApplicationDefaults(const std::shared_ptr<WorldLink>& link, Foundation::NSUserDefaults& defaults);

// Makes the world's managed defaults (`ManagedDefaults`, a seed's
// "managedDefaults") the values management forces on `defaults`: the world
// is the machine's management, so they replace whatever a file would force.
// `install` does so for the program's standard defaults when the process is
// the application itself.
void writeManagedDefaults(const std::shared_ptr<WorldLink>& link, Foundation::NSUserDefaults& defaults);

// Makes the shared application anew over a simulated window server for
// `self`, installs the animation timer on the suspending clock (the
// process's media time) and returns that server (for `declareURLSchemes`). Main thread
// only, after the main loop is bound: for a program that installs the
// other backends before it binds its loop.
std::shared_ptr<SimulatedWindowServer> installWindowServer(const std::shared_ptr<WorldLink>& link, const Clocks& clocks,
                                                           pid_t self);

}  // namespace SimulatedDesktop
