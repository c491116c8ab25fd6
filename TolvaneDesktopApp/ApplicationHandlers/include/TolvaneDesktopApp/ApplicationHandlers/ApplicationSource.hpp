#pragma once

#include <memory>
#include <optional>

#include "AppKit/NSRunningApplication.hpp"
#include "AppKit/NSWindow.hpp"
#include "TolvaneIPC/IPCComponent.hpp"
#include "TolvaneMacOSUtils/Workspace/NSWorkspace+FrontmostEntityHistory.hpp"

// Which application a request about "the application the user was working
// in" means: the frontmost history's newest entry that the sender does not
// hide. The launcher page sits in front of that application, so a request
// from it skips only the launcher window; a request from any other page or
// from the backend skips the program's key window too. Main actor, over the
// installed history (`NSWorkspace::frontmostEntityHistory`); the launcher
// window is the page window of "main" (`FrontmostServices::pageWindow`).
namespace tolvane::ApplicationHandlers {

// Whether the sender is anything but the launcher page (the raw texts
// compared).
bool preferPreviousFrontmostApp(const IPCComponent& from);

// The newest entry whose window is not the launcher window.
std::optional<NSWorkspace::Entity> previousFrontmostEntityExcludingMainWindow();
// The newest entry whose window is neither the launcher window nor the
// application's key window.
std::optional<NSWorkspace::Entity> previousFrontmostEntityExcludingOwnWindows();
// The second with `preferPreviousFrontmostApp`, else the first.
std::optional<NSWorkspace::Entity> previousFrontmostEntity(bool preferPreviousFrontmostApp);

// The resolved source of a request.
struct ApplicationSource {
  std::optional<NSWorkspace::Entity> entity;
  // The entity's application; without an entity, the workspace's menu-bar
  // owner (which may be absent too).
  std::optional<AppKit::NSRunningApplication> application;
  // The entity's window of ours while it exists, or none.
  std::shared_ptr<AppKit::NSWindow> window;
};
ApplicationSource resolveApplicationSource(bool preferPreviousFrontmostApp);

}  // namespace tolvane::ApplicationHandlers
