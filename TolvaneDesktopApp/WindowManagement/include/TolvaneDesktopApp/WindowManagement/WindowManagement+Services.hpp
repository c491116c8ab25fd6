#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "AppKit/NSRunningApplication.hpp"
#include "AppKit/NSWindow.hpp"
#include "Foundation/Geometry.hpp"
#include "TolvaneKit/Concurrency/Clock.hpp"
#include "TolvaneMacOSUtils/Workspace/NSWorkspace+FrontmostEntityHistory.hpp"

namespace tolvane::WindowManagement {

// What window management reaches beyond accessibility, AppKit and the
// window server. An empty field is the program's own. Swapped whole and
// atomically (never destroyed); read once per use, from any thread.
struct Services {
  // The clock of every wait (the continuous clock).
  std::shared_ptr<const Clock> clock;
  // The newest frontmost entity that is not the launcher window; main
  // actor. The program installs the window policies' look-up
  // (`NSWorkspace::previousFrontmostEntityExcludingMainWindow`). Left
  // empty (tests, programs without a window controller): the newest entry
  // of the history that is not the page window of the launcher
  // (`WorkspaceContextServices::pageWindow`), and without an installed
  // history the frontmost application unless it is this one.
  std::function<std::optional<NSWorkspace::Entity>()> previousFrontmostEntityExcludingMainWindow;
  // Activates the application with no options.
  std::function<void(const AppKit::NSRunningApplication&)> activate;
  // Toggles one of our own windows in or out of full screen.
  std::function<void(AppKit::NSWindow&)> toggleFullScreen;
  // Makes a left-button press (`down`) or release at a top-left point,
  // stamped with `timestamp` (whole seconds of the uptime), from an event
  // source of the private state; the returned function posts it at the
  // HID event tap, and an empty one says the event could not be made.
  std::function<std::function<void()>(bool down, Foundation::CGPoint location, std::uint64_t timestamp)>
      makeMouseButtonEvent;
  // Moves the cursor to a top-left point of the main display.
  std::function<void(Foundation::CGPoint location)> moveCursor;
};

void setServices(Services services);
// The installed services with the program's own in every empty field.
Services services();

}  // namespace tolvane::WindowManagement
