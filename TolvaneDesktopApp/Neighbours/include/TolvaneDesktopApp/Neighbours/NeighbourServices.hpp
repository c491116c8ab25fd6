#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>

#include "TolvaneDesktopApp/ApplicationObservers/ApplicationObject.hpp"
#include "TolvaneDesktopApp/GlobalHotkeys/HotkeysRegistry.hpp"
#include "TolvaneDesktopApp/MenuBarExtras/UserNotificationManagerInterface.hpp"
#include "TolvaneDesktopApp/Neighbours/AccessibilityHelperService.hpp"
#include "TolvaneDesktopApp/Neighbours/LaunchProcessServices.hpp"
#include "TolvaneDesktopApp/SystemHandlers/SpotlightGestureInterface.hpp"
#include "TolvaneDesktopApp/Windows/MainWindowInterface.hpp"
#include "TolvaneDesktopApp/Windows/WindowControllerInterface.hpp"
#include "TolvaneKit/Build/BuildFlavor.hpp"
#include "TolvaneMacOSUtils/SystemIntegration/WebKitWindowVisibilitySwizzle.hpp"

namespace tolvane {

class FileSystemWatchdog;
class PlaceholderSteps;

// Every service of the neighbouring subsystems that launch, settings
// harmonisation and termination call, in one object that `main` fills and
// the application delegate keeps for the life of the process. Services that
// are not built yet are placeholders (`placeholders()`): an operation logs
// "<step> not available yet" once and does nothing, a query gives a neutral
// value. The program's services (`program()`) put real adapters where the
// program already does the work. Tests put recording doubles everywhere
// (TolvaneDesktopAppNeighboursTesting), so that one transcript shows the
// order of every step.
//
// The members are set before launching begins and not replaced afterwards;
// what each service allows (main actor, any thread) is its own.
struct NeighbourServices {
  // Makes the launcher window; the window calls `endStartupTrace` when its
  // page is first ready.
  using MainWindowFactory = std::function<std::shared_ptr<MainWindowInterface>(std::function<void()> endStartupTrace)>;
  // Makes an empty hotkey registry.
  using HotkeysFactory = std::function<std::shared_ptr<HotkeysRegistry>()>;
  // Makes the application index's watchdog for the user's search folders
  // and starts it.
  using ApplicationsObserverFactory =
      std::function<std::shared_ptr<FileSystemWatchdog>(const std::set<std::string>& userSearchScopes)>;
  // Sets window management's process-wide Stage Manager flag (main actor).
  using RespectStageManagerSetter = std::function<void(bool respect)>;

  // Logging, the launch guards and the launch facts (real in every set).
  std::shared_ptr<LaunchProcessServices> process;
  // Subsystem 28: the application object, its set-ups and observers.
  std::shared_ptr<ApplicationObject> application;
  // Subsystem 13: the window controller and the launcher window.
  std::shared_ptr<WindowControllerInterface> windows;
  MainWindowFactory makeMainWindow;
  // Subsystem 25.
  HotkeysFactory makeHotkeys;
  // Subsystem 9's watchdog, which settings harmonisation makes.
  ApplicationsObserverFactory makeApplicationsObserver;
  // Subsystem 21.
  RespectStageManagerSetter setRespectStageManager;
  // Subsystem 19.
  std::shared_ptr<WebKitWindowVisibilitySwizzle> webKitWindowVisibilitySwizzle;
  // Subsystem 32.
  std::shared_ptr<UserNotificationManagerInterface> userNotificationManager;
  // Subsystem 35.
  std::shared_ptr<SpotlightGestureInterface> spotlightGesture;
  // Subsystem 5's accessibility helper client.
  std::shared_ptr<AccessibilityHelperService> accessibility;
  // The UI kit's swizzle installers, menu items, assets and logo variants,
  // and the menu item's keyboard shortcut of subsystem 32, join here when
  // the AppKit layer exists.

  // Every service a placeholder that logs through `steps`; the application
  // object's start time is now. `accessibility` is not trusted.
  static NeighbourServices placeholders(std::shared_ptr<PlaceholderSteps> steps);
  // The program's services: the placeholders, with real adapters for what
  // the program already performs (log options, the file log, crash
  // reporting, the relocation monitor), the application index's watchdog,
  // the Stage Manager flag, the shared accessibility helper client and the
  // Spotlight gesture's replacement (`SystemHandlers::SpotlightGestureService`).
  // `sentryDsn` is the build's crash-report address (none yet: crash
  // reporting then logs that it could not be set up).
  static NeighbourServices program(std::shared_ptr<PlaceholderSteps> steps, std::string sentryDsn = {});
};

}  // namespace tolvane
