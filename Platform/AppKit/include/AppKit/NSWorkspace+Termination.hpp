#pragma once

#include <string_view>

namespace AppKit {

// Posted on the workspace's notification centre when an application
// terminated, with it under `NSWorkspaceApplicationKey` (an
// `NSRunningApplication`).
inline constexpr std::string_view NSWorkspaceDidTerminateApplicationNotification =
    "NSWorkspaceDidTerminateApplicationNotification";

}  // namespace AppKit
