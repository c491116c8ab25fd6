#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AppKit/NSRunningApplication.hpp"
#include "Foundation/Date.hpp"
#include "Foundation/TimeZone.hpp"
#include "Foundation/URL.hpp"
#include "ServiceManagement/ServiceManagementService.hpp"
#include "TolvaneDesktopApp/Records/GeneralRequests.hpp"
#include "TolvaneDesktopApp/RequestDispatch/BackendHandle.hpp"
#include "TolvaneDesktopApp/WindowManagement/FocusedWindowCapturer.hpp"
#include "TolvaneDesktopApp/Windows/PageWindowRegistry.hpp"
#include "TolvaneDesktopApp/Windows/WindowControllerInterface.hpp"
#include "TolvaneFoundation/Defaults.hpp"
#include "TolvaneKit/Build/BuildFlavor.hpp"
#include "TolvaneKit/Build/ReverseDNS.hpp"
#include "TolvaneKit/Concurrency/Clock.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"
#include "TolvaneMacOSUtils/Keyboard/Keyboard+Layout.hpp"
#include "TolvaneMacOSUtils/Recognition/Vision.hpp"
#include "TolvaneMacOSUtils/Workspace/NSWorkspace+FrontmostEntityHistory.hpp"
#include "TolvaneMacOSUtils/XPC/XPC+Sentry.hpp"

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

  // --- The application as a whole: quit, restart, logs, onboarding, the
  // dictation context, the debug requests.
  // The termination coordinator's `terminateAndWaitForCompletion` (main
  // actor). Empty: the application is asked to terminate and the request
  // answers at once.
  std::function<Async<void>()> terminateAndWaitForCompletion;
  // `Application::restart` with the program's restart context (main
  // actor). Empty: the restart fails ("Failed to process request").
  std::function<Async<void>()> restart;
  // The application's log folder (`Log::tolvaneLogsDirectory` for the
  // bundle identifier).
  std::function<Foundation::URL()> logsDirectory;
  // The system beep (the shared application's).
  std::function<void()> beep;
  // Reveals the items in the file viewer, activating this application
  // first when asked (main actor).
  std::function<void(const std::vector<Foundation::URL>&, bool activatingCurrent)> revealInFileViewer;
  // The main bundle's identifier; none outside a bundle.
  std::function<std::optional<std::string>()> mainBundleIdentifier;
  // The zone the recent logs' dates are written in (the current one,
  // following its changes).
  std::function<Foundation::TimeZone()> timeZone;
  // The standard defaults the onboarding flags go to.
  std::function<Defaults()> defaults;
  // `FocusedWindowCapturer::captureToTemporaryPNG`.
  std::function<Async<FocusedWindowCapturer::Capture>(bool preferPrevious, bool excludeAiChatWindow)>
      captureFocusedWindow;
  // The shared text recognizer's `recognizeText` of an image file.
  std::function<Async<std::string>(Foundation::URL, VisionTextRecognizer::RecognitionLevel)> recognizeText;
  // The backend handle once it exists (the application context's; waits
  // until it is set, with no time limit: a developer's request).
  std::function<Async<std::shared_ptr<BackendHandle>>()> backend;
  // The running build's flavor.
  std::function<BuildFlavor()> flavor;
  // The update's background items (none: the installed service manager).
  std::shared_ptr<ServiceManagement::ServiceManagementService> serviceManagement;
  // The running application bundle; none outside a bundle.
  std::function<std::optional<Foundation::URL>()> bundleURL;
  // `NSFileManager::isBundleReplaceable`.
  std::function<bool(const Foundation::URL&)> isBundleReplaceable;
  // The application's data folder; the agent is told its "node" folder.
  std::function<std::filesystem::path()> applicationDataDirectory;
  // The bundle identifier the agent's service name is made from.
  std::function<ReverseDNS()> bundleIdentifier;
  // The crash-report settings handed to the agent first, if any.
  std::function<std::optional<XPC::SentryConfiguration>()> sentryConfiguration;
  // Asks the shared application to terminate (main actor).
  std::function<void()> terminateApplication;
  // Asks the application delegate to activate the application again when
  // it next resigns active (`reactivateAfterResignActive`; main actor).
  // Empty: there is no delegate to ask.
  std::function<void()> reactivateAfterResignActive;

  // --- The store screenshots.
  // The wall clock a capture's file name is dated by (`Foundation::Date::now`).
  std::function<Foundation::Date()> now;
  // The user's home folder: the Desktop, a location's "~"
  // (`Foundation::homeDirectoryForCurrentUser`).
  std::function<std::string()> homeDirectory;
  // The application module's resource bundle, whose "frontend" folder holds
  // the UI tests' fallback wallpaper. None: no fallback (the program sets
  // its bundle).
  std::optional<std::filesystem::path> resourceBundle;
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
