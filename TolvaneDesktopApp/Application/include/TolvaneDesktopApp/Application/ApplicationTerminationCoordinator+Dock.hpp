#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string_view>

#include "AppKit/NSRunningApplication.hpp"
#include "AppKit/NSWorkspace.hpp"
#include "Foundation/NSAppleEventManager.hpp"

namespace tolvane {

// The bundle identifier of the Dock, whose quit only closes the windows
// while the Dock icon is visible.
inline constexpr std::string_view kDockBundleIdentifier = "com.apple.dock";

// Finds the running application with a process identifier, or nothing.
using RunningApplicationLookup = std::function<std::optional<AppKit::NSRunningApplication>(pid_t)>;

// The lookup over a workspace's running applications.
RunningApplicationLookup runningApplicationLookup(AppKit::NSWorkspace workspace);

// Returns whether the Apple event the manager handles now is a quit sent by
// the Dock: its class is 'aevt', its id 'quit', and its sender's process
// identifier ('spid') names a running application whose bundle identifier
// is "com.apple.dock". No event, another event, no sender attribute, a
// sender that is no running application (or has no bundle identifier) and
// any other bundle identifier all make it false.
//
// The sender is named by the process identifier the event carries, as the
// platform gives it; the answer only chooses between closing the windows
// and quitting, so nothing is granted to that process.
bool isQuitFromDock(const Foundation::NSAppleEventManager& manager, const RunningApplicationLookup& lookup);

}  // namespace tolvane
