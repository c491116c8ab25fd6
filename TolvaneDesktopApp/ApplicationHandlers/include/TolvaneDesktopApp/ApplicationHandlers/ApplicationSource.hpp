#pragma once

#include <memory>
#include <optional>
#include <string>

#include "AppKit/NSRunningApplication.hpp"
#include "AppKit/NSWindow.hpp"
#include "TolvaneIPC/IPCComponent.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"
#include "TolvaneMacOSUtils/Workspace/NSWorkspace+FrontmostEntityHistory.hpp"

// Which application a request about "the application the user was working
// in" means: the frontmost history's newest entry that the sender does not
// hide. The launcher page sits in front of that application, so a request
// from it skips only the launcher window; a request from any other page or
// from the backend skips the program's key window too. Main actor, over the
// installed history (`NSWorkspace::frontmostEntityHistory`).
namespace tolvane::ApplicationHandlers {

// The application the user worked in before the request, and one of our
// own windows when that window was the last thing in front.
struct ApplicationSource {
  std::optional<NSWorkspace::Entity> entity;
  // The entity's application; without an entity, the workspace's menu-bar
  // owner (which may be absent too).
  std::optional<AppKit::NSRunningApplication> application;
  // Present only while the entity's window still exists.
  std::shared_ptr<AppKit::NSWindow> window;
};

// Whether a request from `sender` looks past our key window as well as
// the launcher: every sender but the launcher page (the raw texts
// compared).
bool prefersPreviousFrontmostApp(const IPCComponent& sender);

// The newest entry whose window is not the launcher window (the page
// window of "main", `FrontmostServices::pageWindow`).
std::optional<NSWorkspace::Entity> previousFrontmostEntityExcludingMainWindow();
// The newest entry whose window is neither the launcher window nor the
// application's key window.
std::optional<NSWorkspace::Entity> previousFrontmostEntityExcludingOwnWindows();
// The second with `preferPreviousFrontmostApp`, else the first.
std::optional<NSWorkspace::Entity> previousFrontmostEntity(bool preferPreviousFrontmostApp);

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
