#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "AppKit/NSRunningApplication.hpp"
#include "TolvaneDesktopApp/Records/GeneralRequests.hpp"
#include "TolvaneDesktopApp/Windows/WindowControllerInterface.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"
#include "TolvaneMacOSUtils/Workspace/NSWorkspace+FrontmostEntityHistory.hpp"

namespace tolvane::AppWindowHandlers {

// What the window handlers reach: the window controller and a few
// platform calls. An empty function is the program's own. Swapped whole
// and atomically (never destroyed: requests may still run on pool threads
// at exit); read once per request, from any thread.
struct Services {
  // The window controller the handlers drive (the application delegate
  // owns it). Without one there are no windows: the show and hide requests
  // do nothing, the look-ups find nothing.
  std::weak_ptr<WindowControllerInterface> windows;
  // `NSWorkspace::previousFrontmostEntityExcludingOwnWindows`.
  std::function<std::optional<NSWorkspace::Entity>()> previousFrontmostEntityExcludingOwnWindows;
  // Activates an application with no options.
  std::function<void(const AppKit::NSRunningApplication&)> activate;
  // Sends "general.openTolvaneMainAtRoute" to the launcher page and waits
  // for its reply.
  std::function<Async<void>(GeneralOpenTolvaneMainAtRouteRequestInput)> openMainAtRoute;
};

void setServices(Services services);
// The installed services with the program's own in every empty function.
Services services();

}  // namespace tolvane::AppWindowHandlers

namespace tolvane::NSWorkspace {

// The newest entry of the installed frontmost history whose window is
// neither this application's key window nor the launcher (the installed
// window controller's), or nothing (also without a history). Main actor.
std::optional<Entity> previousFrontmostEntityExcludingOwnWindows();

}  // namespace tolvane::NSWorkspace
