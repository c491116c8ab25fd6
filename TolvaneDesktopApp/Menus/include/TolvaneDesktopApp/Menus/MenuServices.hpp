#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AppKit/NSRunningApplication.hpp"
#include "AppKit/NSWindow.hpp"
#include "AppKit/WorkspaceService.hpp"
#include "Foundation/Error.hpp"
#include "Foundation/URL.hpp"
#include "TolvaneDesktopApp/BackendHost/InternalLogoVariant.hpp"
#include "TolvaneDesktopApp/MenuBarExtras/NSMenuItem+KeyboardShortcut.hpp"
#include "TolvaneKit/Build/BuildFlavor.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"
#include "TolvaneMacOSUtils/Shortcut/Shortcut.hpp"
#include "TolvaneMacOSUtils/SystemInfo.hpp"

namespace tolvane {

// Called once when a request to open a URL ends: with the application that
// opened it on success, with the error otherwise. Any thread.
using OpenURLCompletion =
    std::function<void(std::optional<AppKit::NSRunningApplication> application, Foundation::AnyError error)>;

// What the main menu and the status menu use of the rest of the
// application. The facts of the build and of the machine come with working
// defaults. The operations of neighbours written elsewhere (the window
// controller, the workspace's open and reveal, the restart, the menu bar
// extras) are handed in by whoever builds the application delegate; one
// left empty is not available yet: its first use logs "<step> not
// available yet" in "macos-app" and does nothing (a question gets the
// neutral answer). A plain value; the menus keep a copy and call it on the
// main actor.
struct MenuServices {
  // The build's flavor: non-production builds show diagnostic entries.
  BuildFlavor flavor = currentBuildFlavor();
  // The application's display name (the main bundle's localised name).
  std::function<std::string()> appName = defaultAppName;
  // The program's version text.
  std::function<std::string()> versionText = defaultVersionText;
  // The logo variant chosen in the user defaults; only development and
  // internal builds ask.
  std::function<TolvaneLogoVariant()> logoVariant = defaultLogoVariant;
  // Whether the process runs natively or translated.
  std::function<SystemInfo::ProcessTranslation()> processTranslation = SystemInfo::processTranslation;
  // The application's logs folder.
  std::function<Foundation::URL()> logsDirectory = defaultLogsDirectory;

  // Whether the window is the main launcher window (the window controller's
  // main window). Not available: no window is.
  std::function<bool(const AppKit::NSWindow& window)> isMainLauncherWindow;
  // The shortcut of the main launcher window's shortcut subscription;
  // nothing without one. Not available: no shortcut.
  std::function<std::optional<Keyboard::Shortcut>()> mainWindowShortcut;
  // Shows a shortcut on a menu item (the menu bar extras).
  std::shared_ptr<MenuBarExtras::MenuItemKeyboardShortcuts> keyboardShortcuts;
  // Asks the shared workspace to open the URL with the configuration and
  // calls the completion once when that has happened or failed.
  std::function<void(Foundation::URL url, AppKit::NSWorkspaceOpenConfiguration configuration,
                     OpenURLCompletion completion)>
      openURL;
  // Reveals the URLs in the file viewer; with `activatingCurrent` the
  // application comes to the front first.
  std::function<void(std::vector<Foundation::URL> urls, bool activatingCurrent)> revealInFileViewer;
  // Restarts the application through the updater agent; throws when the
  // restart cannot be requested.
  std::function<Async<void>()> restart;

  // The main bundle's localised name; "Tolvane", the program's name, when
  // the program runs outside a bundle.
  static std::string defaultAppName();
  // `Version::current()`'s text.
  static std::string defaultVersionText();
  // The variant the standard user defaults hold.
  static TolvaneLogoVariant defaultLogoVariant();
  // The user's Logs folder followed by the bundle identifier.
  static Foundation::URL defaultLogsDirectory();
};

}  // namespace tolvane
