#pragma once

// Recording doubles of every neighbouring service, one header per
// subsystem, over one transcript; building a subsystem deletes its double's
// header and source and its line here.

#include <memory>
#include <string>

#include "Foundation/Error.hpp"
#include "TolvaneDesktopApp/Neighbours/NeighbourServices.hpp"
#include "TolvaneDesktopAppNeighboursTesting/RecordingNeighbours+Accessibility.hpp"
#include "TolvaneDesktopAppNeighboursTesting/RecordingNeighbours+ApplicationObservers.hpp"
#include "TolvaneDesktopAppNeighboursTesting/RecordingNeighbours+GlobalHotkeys.hpp"
#include "TolvaneDesktopAppNeighboursTesting/RecordingNeighbours+Launch.hpp"
#include "TolvaneDesktopAppNeighboursTesting/RecordingNeighbours+MenuBarExtras.hpp"
#include "TolvaneDesktopAppNeighboursTesting/RecordingNeighbours+SystemHandlers.hpp"
#include "TolvaneDesktopAppNeighboursTesting/RecordingNeighbours+SystemIntegration.hpp"
#include "TolvaneDesktopAppNeighboursTesting/RecordingNeighbours+Windows.hpp"
#include "TolvaneDesktopAppNeighboursTesting/Transcript.hpp"

namespace tolvane::testing {

// Every double over one transcript, and the services object made of them.
// The factories record their calls: "MainWindow.init(startupTracer:)" (and
// keep the window they made in `mainWindow`), "Hotkeys.init()",
// "FileSystemWatchdog.init(userSearchScopes: [a, b])" (returning none),
// "WindowManagement.respectStageManager = true".
struct RecordingNeighbours {
  RecordingNeighbours();

  NeighbourServices services();

  std::shared_ptr<Transcript> transcript = std::make_shared<Transcript>();
  std::shared_ptr<RecordingLaunchProcess> process;
  std::shared_ptr<RecordingApplicationObject> application;
  std::shared_ptr<RecordingWindowController> windows;
  std::shared_ptr<RecordingMainWindow> mainWindow;
  std::shared_ptr<RecordingHotkeys> hotkeys;
  std::shared_ptr<RecordingWebKitWindowVisibilitySwizzle> swizzle;
  std::shared_ptr<RecordingUserNotificationManager> notifications;
  std::shared_ptr<RecordingSpotlightGesture> spotlight;
  std::shared_ptr<RecordingAccessibilityHelper> accessibility;
};

// A text for transcripts of any error: its description.
std::string describe(const Foundation::AnyError& error);

}  // namespace tolvane::testing
