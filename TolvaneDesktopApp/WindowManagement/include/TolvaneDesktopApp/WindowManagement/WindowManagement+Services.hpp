#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "AppKit/NSRunningApplication.hpp"
#include "TolvaneKit/Concurrency/Clock.hpp"
#include "TolvaneMacOSUtils/Workspace/NSWorkspace+FrontmostEntityHistory.hpp"

namespace tolvane::WindowManagement {

// What window management reaches beyond accessibility, AppKit and the
// window server. An empty field is the program's own. Swapped whole and
// atomically (never destroyed); read once per use, from any thread.
struct Services {
  // The clock of every wait (the continuous clock).
  std::shared_ptr<const Clock> clock;
  // The newest frontmost entity that is not the launcher window. The
  // program's own is a placeholder until the window policies (issue 58)
  // bring theirs: the newest entry of the history that is not the page
  // window of the launcher (`WorkspaceContextServices::pageWindow`).
  std::function<std::optional<NSWorkspace::Entity>()> previousFrontmostEntityExcludingMainWindow;
  // Activates the application with no options. The program's own is a
  // placeholder until the page windows (issue 57) bring the activation with
  // options: it logs "NSRunningApplication.activate(options:) not available
  // yet" once and does nothing.
  std::function<void(const AppKit::NSRunningApplication&)> activate;
};

void setServices(Services services);
// The installed services with the program's own in every empty field.
Services services();

}  // namespace tolvane::WindowManagement
