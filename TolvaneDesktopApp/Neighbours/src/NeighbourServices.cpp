#include "TolvaneDesktopApp/Neighbours/NeighbourServices.hpp"

#include <utility>

#include "Foundation/Date.hpp"
#include "TolvaneDesktopApp/ApplicationObservers/Application.hpp"
#include "TolvaneDesktopApp/BackendHost/FileSystemWatchdog.hpp"
#include "TolvaneDesktopApp/MenuBarExtras/UserNotificationManager.hpp"
#include "TolvaneDesktopApp/Neighbours/Placeholders.hpp"
#include "TolvaneDesktopApp/Neighbours/Steps/ApplicationsObserverSteps.hpp"
#include "TolvaneDesktopApp/Neighbours/Steps/StageManagerSteps.hpp"
#include "TolvaneDesktopApp/SystemHandlers/SpotlightGesture.hpp"
#include "TolvaneDesktopApp/WindowManagement/WindowManagement+StageManager.hpp"
#include "TolvaneMacOSUtils/WebKit/WKWindowVisibilitySwizzle.hpp"

namespace tolvane {
namespace {

// The placeholders of every service except the application object.
NeighbourServices placeholdersAround(std::shared_ptr<ApplicationObject> application,
                                     const std::shared_ptr<PlaceholderSteps>& steps) {
  NeighbourServices services;
  services.process = LaunchProcessServices::program();
  services.application = std::move(application);
  // The window controller and the launcher are the web view windows'; the
  // program puts them in.
  services.makeHotkeys = [steps]() -> std::shared_ptr<HotkeysRegistry> {
    return std::make_shared<PlaceholderHotkeys>(steps);
  };
  services.makeApplicationsObserver = [steps](const std::set<std::string>&) -> std::shared_ptr<FileSystemWatchdog> {
    steps->reached(ApplicationsObserverSteps::kInit);
    return nullptr;
  };
  services.setRespectStageManager = [steps](bool) { steps->reached(StageManagerSteps::kRespectStageManager); };
  services.webKitWindowVisibilitySwizzle = std::make_shared<WKWindowVisibilitySwizzle>();
  services.userNotificationManager = UserNotificationManager::shared();
  services.spotlightGesture = std::make_shared<PlaceholderSpotlightGesture>(steps);
  services.accessibility = std::make_shared<PlaceholderAccessibilityHelper>(steps);
  return services;
}

double now() { return Foundation::Date::now().timeIntervalSinceReferenceDate(); }

// The application object.
std::shared_ptr<ApplicationObservers::Application> makeApplication(
    const std::shared_ptr<PlaceholderSteps>& /*steps*/, ApplicationObservers::Application::Environment environment) {
  return std::make_shared<ApplicationObservers::Application>(now(), std::move(environment));
}

}  // namespace

NeighbourServices NeighbourServices::placeholders(std::shared_ptr<PlaceholderSteps> steps) {
  return placeholdersAround(makeApplication(steps, {}), steps);
}

NeighbourServices NeighbourServices::program(std::shared_ptr<PlaceholderSteps> steps, std::string sentryDsn) {
  ApplicationObservers::Application::Environment environment;
  environment.flavor = currentBuildFlavor();
  environment.sentryDsn = std::move(sentryDsn);
  auto application = makeApplication(steps, std::move(environment));
  auto services = placeholdersAround(std::move(application), steps);
  // The watchdog starts its discovery at once and keeps the index current
  // for the life of the process (the application object keeps it).
  services.makeApplicationsObserver = [](const std::set<std::string>& userSearchScopes) {
    return std::make_shared<FileSystemWatchdog>(userSearchScopes);
  };
  services.setRespectStageManager = [](bool respect) { WindowManagement::setRespectStageManager(respect); };
  services.accessibility = AccessibilityHelperService::shared();
  // Harmonisation's undoing of the Spotlight gesture acts on the shared
  // interceptor and the Dock's preferences.
  services.spotlightGesture = std::make_shared<SystemHandlers::SpotlightGestureService>();
  return services;
}

}  // namespace tolvane
