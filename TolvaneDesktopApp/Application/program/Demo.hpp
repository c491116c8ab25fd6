#pragma once

// What the program shows of itself on the simulated desktop until the
// subsystems behind it exist: page traffic, the permissions held and a
// page window that talks to the native side. Each prints to standard error
// or logs; nothing else depends on them.

#include <filesystem>
#include <memory>

#include "SimulatedDesktop/World.hpp"

namespace tolvane {

class ApplicationContext;
class PageWindowRegistry;

// Pages run in the simulated desktop's page host, on real time, from the
// resource bundle's stand-in pages (which show a little traffic at load);
// the page traffic is printed both ways (lengths only, never a script).
void installWebContent(const SimulatedDesktop::Clocks& clocks, const std::filesystem::path& resourceBundle);

// Reports how many of the permissions the program reads are held, at start
// and after each change the system announces (counts only, never which).
void watchPermissions();

// Opens the notes window's panel and keeps it in the registry; once its
// page is ready, the native side talks to it (a notification and a
// request), so the journal shows page traffic both ways. Main actor.
void openNotesPanel(const std::shared_ptr<PageWindowRegistry>& windows,
                    const std::shared_ptr<ApplicationContext>& context);

}  // namespace tolvane
