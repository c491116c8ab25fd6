#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "AppKit/NSRunningApplication.hpp"
#include "TolvaneDesktopApp/Records/GeneralRequests.hpp"
#include "TolvaneDesktopApp/Windows/PageWindowRegistry.hpp"
#include "TolvaneDesktopApp/Windows/WindowControllerInterface.hpp"
#include "TolvaneKit/Concurrency/Clock.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"
#include "TolvaneMacOSUtils/Keyboard/Keyboard+Layout.hpp"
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

  // The page windows as the page-window lookup reads them (the window
  // controller keeps it current). None: no page has a window.
  std::shared_ptr<PageWindowRegistry> pageWindows;
  // `NSWorkspace::previousFrontmostEntityExcludingMainWindow`.
  std::function<std::optional<NSWorkspace::Entity>()> previousFrontmostEntityExcludingMainWindow;
  // Activates this application before an inspection: within 1 s
  // (tolerance 0.1 s) on the continuous clock; throws on a time-out.
  std::function<Async<void>()> activateApplication;
  // The frontmost and the menu-bar-owning applications now (the shared
  // workspace's).
  std::function<std::optional<AppKit::NSRunningApplication>()> frontmostApplication;
  std::function<std::optional<AppKit::NSRunningApplication>()> menuBarOwningApplication;
  // The keyboard layout selection now (`Keyboard::Layout::Selection::current`).
  std::function<Keyboard::Layout::Selection()> keyboardLayoutSelection;
  // The four pushes to a page that reported itself ready, each sent to
  // `page` and awaited; they throw when the page cannot be reached.
  std::function<Async<void>(FrontendIdentifier page, GeneralUpdateWindowAppearanceRequestInput)> updateWindowAppearance;
  std::function<Async<void>(FrontendIdentifier page, Keyboard::Layout::Selection)> updateKeyboardLayoutSelection;
  std::function<Async<void>(FrontendIdentifier page, GeneralFrontmostAppUpdateRequestInput)> frontmostAppUpdate;
  std::function<Async<void>(FrontendIdentifier page, GeneralMenuBarOwningAppUpdateRequestInput)> menuBarOwningAppUpdate;
  // The continuous clock the sign-out's second e-mail update waits on.
  std::shared_ptr<const Clock> clock;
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

// The newest entry of the installed frontmost history whose window is not
// the launcher (the installed window controller's); this application's
// other windows, the key one included, may be it. Nothing without a
// history. Main actor.
std::optional<Entity> previousFrontmostEntityExcludingMainWindow();

}  // namespace tolvane::NSWorkspace
