#pragma once

#include "AppKit/NSRunningApplication.hpp"
#include "AppKit/NSWorkspace.hpp"
#include "TolvaneKit/Concurrency/AsyncStream.hpp"

namespace tolvane::NSWorkspace {

// The applications that lose the focus from now on: the workspace's
// frontmost application each time another replaces it (or none is
// frontmost any more). Ends at once when the workspace tells no changes;
// the observation ends with the consumer. Any thread.
AsyncStream<AppKit::NSRunningApplication> deactivatedApplications(const AppKit::NSWorkspace& workspace);

}  // namespace tolvane::NSWorkspace
