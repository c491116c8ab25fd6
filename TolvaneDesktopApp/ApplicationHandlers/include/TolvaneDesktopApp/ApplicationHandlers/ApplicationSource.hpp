#pragma once

#include <memory>
#include <optional>
#include <string>

#include "AppKit/NSRunningApplication.hpp"
#include "AppKit/NSWindow.hpp"
#include "TolvaneIPC/IPCComponent.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"
#include "TolvaneMacOSUtils/Workspace/NSWorkspace+FrontmostEntityHistory.hpp"

namespace tolvane::ApplicationHandlers {

// The application the user worked in before the request, and one of our
// own windows when that window was the last thing in front.
struct ApplicationSource {
  std::optional<NSWorkspace::Entity> entity;
  std::optional<AppKit::NSRunningApplication> application;
  // Present only while the entity's window still exists.
  std::shared_ptr<AppKit::NSWindow> window;
};

// Whether a request from `sender` looks past our key window as well as
// the launcher: every sender but the launcher page.
bool prefersPreviousFrontmostApp(const IPCComponent& sender);

// Runs `capture` with the preference of `sender` as a main-actor task and
// awaits its text: the body of the text handlers, which are bound to no
// actor.
Async<std::string> runTextCapture(IPCComponent sender, Async<std::string> (*capture)(bool preferPreviousFrontmostApp));

// The source: the newest history entry past the launcher window (and past
// our key window when `preferPreviousFrontmostApp`), its application or,
// without an entry, the menu bar's owner, and its window while it is open.
// Main actor.
ApplicationSource resolveApplicationSource(bool preferPreviousFrontmostApp);

}  // namespace tolvane::ApplicationHandlers
