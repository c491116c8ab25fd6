/*
 * Names the Spotlight gesture operations for logs and recordings, under two different owners.
 */
#pragma once

#include "TolvaneDesktopApp/Neighbours/Steps/NeighbourStep.hpp"

// The steps of the Spotlight gesture operations (`SpotlightGestureInterface`).
namespace tolvane::SpotlightGestureSteps {

// The interface calls this unhookInterceptor; the record puts the interceptor in the owner
// instead: "SpotlightGestureInterceptor.unhook()".
inline constexpr NeighbourStep kUnhookInterceptor{"SpotlightGestureInterceptor", "unhook", "()"};
inline constexpr NeighbourStep kSetDockGesturePreferences{"SpotlightGesture", "setDockGesturePreferences",
                                                          "(spotlight:desktop:)"};
inline constexpr NeighbourStep kRestartDock{"SpotlightGesture", "restartDock", "()"};

}  // namespace tolvane::SpotlightGestureSteps
