#pragma once

#include "TolvaneDesktopApp/Neighbours/Steps/NeighbourStep.hpp"

// The steps of the accessibility helper's client (`AccessibilityHelperService`).
namespace tolvane::AccessibilityHelperSteps {

inline constexpr NeighbourStep kStart{"XPC.Accessibility", "start", "()"};
inline constexpr NeighbourStep kObserveMenuBarChange{"XPC.Accessibility", "observeMenuBarChange", "()"};

}  // namespace tolvane::AccessibilityHelperSteps
