#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "AppKit/NSRunningApplication.hpp"
#include "AppKit/NSWindow.hpp"
#include "TolvaneIPC/FrontendIdentifier.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"
#include "TolvaneMacOSUI/NSWorkspace+StageManager.hpp"
#include "TolvaneMacOSUtils/Shortcut/Shortcut.hpp"
#include "TolvaneMacOSUtils/Workspace/NSWorkspace+WebBrowser.hpp"

namespace tolvane::ApplicationHandlers {

// What the frontmost-application, window-context and desktop-action
// handlers reach beyond the workspace, the frontmost history and
// accessibility. An empty field is the program's own. Swapped whole and
// atomically (never destroyed: requests may still run on pool threads at
// exit); read once per request, from any thread.
struct FrontmostServices {
  // The open window that hosts a page, or none (`FrontendIdentifier.window`):
  // the program's own asks the window controller the window handlers hold
  // (`AppWindowHandlers::services`); the hud and Quick Look have none. Main
  // actor.
  std::function<std::shared_ptr<AppKit::NSWindow>(FrontendIdentifier page)> pageWindow;
  // `NSWorkspace::frontmostFinderPath`.
  std::function<Async<std::string>()> frontmostFinderPath;
  // `NSWorkspace::frontmostWebBrowserActiveTabPath` and `…Title`.
  std::function<Async<std::string>(NSWorkspace::WebBrowser browser)> activeTabPath;
  std::function<Async<std::string>(NSWorkspace::WebBrowser browser)> activeTabTitle;
  // Posts a shortcut to an application, or into the event stream without
  // one, with no event source, tap location or mouse location
  // (`Keyboard::Shortcut::virtualize`); throws its error. Main actor.
  std::function<void(const Keyboard::Shortcut& shortcut, const std::optional<AppKit::NSRunningApplication>& target)>
      virtualize;
  // The Stage Manager whose switch is toggled (`MacOSUI::StageManager::shared`).
  std::function<const MacOSUI::StageManager&()> stageManager;
};

void setFrontmostServices(FrontmostServices services);
// The installed services with the program's own in every empty field.
FrontmostServices frontmostServices();

}  // namespace tolvane::ApplicationHandlers
