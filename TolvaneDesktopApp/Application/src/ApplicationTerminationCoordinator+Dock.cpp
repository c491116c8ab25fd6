/*
 * Tells whether the Apple event now being handled is a quit sent by the Dock: it has to be the
 * core quit event, and its sender's process identifier has to resolve, through the given lookup,
 * to the Dock's bundle identifier.
 */
#include "TolvaneDesktopApp/Application/ApplicationTerminationCoordinator+Dock.hpp"

#include <utility>

namespace tolvane {

RunningApplicationLookup runningApplicationLookup(AppKit::NSWorkspace workspace) {
  return [workspace = std::move(workspace)](pid_t pid) { return workspace.runningApplication(pid); };
}

bool isQuitFromDock(const Foundation::NSAppleEventManager& manager, const RunningApplicationLookup& lookup) {
  auto event = manager.currentAppleEvent();
  if (!event) return false;
  if (event->eventClass != Foundation::kCoreEventClass || event->eventID != Foundation::kAEQuitApplication)
    return false;
  auto sender = event->int32AttributeValue(Foundation::keySenderPIDAttr);
  // No process has an identifier below 1.
  if (!sender || *sender <= 0) return false;
  auto application = lookup(static_cast<pid_t>(*sender));
  // A sender the lookup cannot find counts as not the Dock.
  return application && application->bundleIdentifier == kDockBundleIdentifier;
}

}  // namespace tolvane
