#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "AppKit/NSRunningApplication.hpp"
#include "TolvaneKit/Concurrency/Clock.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"
#include "TolvaneMacOSUtils/Shortcut/Shortcut.hpp"
#include "TolvaneMacOSUtils/Workspace/NSWorkspace+FrontmostEntityHistory.hpp"

namespace tolvane::ApplicationHandlers {

// What the application handlers reach beyond accessibility, the pasteboard
// and the window list. An empty field is the program's own. Swapped whole
// and atomically (never destroyed: requests may still run on pool threads
// at exit); read once per use, from any thread.
struct Services {
  // The clock of every wait (the continuous clock).
  std::shared_ptr<const Clock> clock;
  // The newest frontmost entity that is not the launcher window.
  std::function<std::optional<NSWorkspace::Entity>()> previousFrontmostEntityExcludingMainWindow;
  // The newest frontmost entity that is neither the launcher window nor
  // the program's key window.
  std::function<std::optional<NSWorkspace::Entity>()> previousFrontmostEntityExcludingOwnWindows;
  // The application that owns the menu bar, if any.
  std::function<std::optional<AppKit::NSRunningApplication>()> menuBarOwningApplication;
  // Activates another application with no options, without waiting.
  std::function<void(const AppKit::NSRunningApplication&)> activate;
  // Activates this program and waits until it is active (1 s, tolerance
  // 0.1 s on `clock`); throws when it does not become active in time.
  std::function<Async<void>()> activateSelf;
  // Posts a shortcut's key events to the application's process, or into
  // the event stream without one; throws the posting's error.
  std::function<void(const Keyboard::Shortcut&, const std::optional<AppKit::NSRunningApplication>&)> virtualize;
};

void setServices(Services services);
// The installed services with the program's own in every empty field.
Services services();

}  // namespace tolvane::ApplicationHandlers
