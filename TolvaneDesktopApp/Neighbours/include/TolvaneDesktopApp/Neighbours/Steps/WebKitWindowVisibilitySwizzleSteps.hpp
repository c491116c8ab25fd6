#pragma once

#include "TolvaneDesktopApp/Neighbours/Steps/NeighbourStep.hpp"

// The step of the WebKit visibility exchange (`WebKitWindowVisibilitySwizzle`).
namespace tolvane::WebKitWindowVisibilitySwizzleSteps {

inline constexpr NeighbourStep kInstall{"NSWindow", "unsafeSwizzle_WKWindowVisibilityObserver_persistent", ""};

}  // namespace tolvane::WebKitWindowVisibilitySwizzleSteps
