#include "TolvaneDesktopAppNeighboursTesting/RecordingNeighbours.hpp"

#include <set>
#include <utility>
#include <vector>

#include "RecordingText.hpp"
#include "TolvaneDesktopApp/Neighbours/Steps/ApplicationsObserverSteps.hpp"
#include "TolvaneDesktopApp/Neighbours/Steps/HotkeysSteps.hpp"
#include "TolvaneDesktopApp/Neighbours/Steps/MainWindowSteps.hpp"
#include "TolvaneDesktopApp/Neighbours/Steps/StageManagerSteps.hpp"

namespace tolvane::testing {

std::string describe(const Foundation::AnyError& error) { return error ? error->localizedDescription() : "none"; }

RecordingNeighbours::RecordingNeighbours()
    : process(std::make_shared<RecordingLaunchProcess>(transcript)),
      application(std::make_shared<RecordingApplicationObject>(transcript)),
      windows(std::make_shared<RecordingWindowController>(transcript)),
      mainWindow(std::make_shared<RecordingMainWindow>(transcript)),
      hotkeys(std::make_shared<RecordingHotkeys>(transcript)),
      swizzle(std::make_shared<RecordingWebKitWindowVisibilitySwizzle>(transcript)),
      notifications(std::make_shared<RecordingUserNotificationManager>(transcript)),
      spotlight(std::make_shared<RecordingSpotlightGesture>(transcript)),
      accessibility(std::make_shared<RecordingAccessibilityHelper>(transcript)) {}

NeighbourServices RecordingNeighbours::services() {
  NeighbourServices services;
  services.process = process;
  services.application = application;
  services.windows = windows;
  services.makeMainWindow = [transcript = transcript, window = mainWindow](std::function<void()> endStartupTrace) {
    transcript->record(MainWindowSteps::kInit.selector());
    window->endStartupTrace = std::move(endStartupTrace);
    return std::shared_ptr<MainWindowInterface>(window);
  };
  services.makeHotkeys = [transcript = transcript, registry = hotkeys] {
    transcript->record(HotkeysSteps::kInit.selector());
    return std::shared_ptr<HotkeysRegistry>(registry);
  };
  services.makeApplicationsObserver = [transcript = transcript](const std::set<std::string>& userSearchScopes) {
    transcript->record(ApplicationsObserverSteps::kInit.call(
        "userSearchScopes: [" +
        recordedList(std::vector<std::string>(userSearchScopes.begin(), userSearchScopes.end())) + "]"));
    return std::shared_ptr<FileSystemWatchdog>();
  };
  services.setRespectStageManager = [transcript = transcript](bool respect) {
    transcript->record(StageManagerSteps::kRespectStageManager.set(recordedBool(respect)));
  };
  services.webKitWindowVisibilitySwizzle = swizzle;
  services.userNotificationManager = notifications;
  services.spotlightGesture = spotlight;
  services.accessibility = accessibility;
  return services;
}

}  // namespace tolvane::testing
