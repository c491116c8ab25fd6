/*
 * Names the launcher window's operations for logs and recordings. Methods carry their argument
 * labels, while properties have empty ones and suit set(), as in "MainWindow.uiZoom = 1.5".
 */
#pragma once

#include "TolvaneDesktopApp/Neighbours/Steps/NeighbourStep.hpp"

// The steps of the launcher window (`MainWindowInterface`) and its factory.
namespace tolvane::MainWindowSteps {

// The factory's step, which no method of the window itself corresponds to.
inline constexpr NeighbourStep kInit{"MainWindow", "init", "(startupTracer:)"};
inline constexpr NeighbourStep kPrimePersistentWebKitVisibility{"MainWindow", "primePersistentWebKitVisibility", "()"};
inline constexpr NeighbourStep kOrderFrontRegardless{"MainWindow", "orderFrontRegardless", "()"};
inline constexpr NeighbourStep kPresentationMode{"MainWindow", "presentationMode", ""};
// Named after the property, though the interface declares only its setter, setDisplayMode.
inline constexpr NeighbourStep kDisplayMode{"MainWindow", "displayMode", ""};
inline constexpr NeighbourStep kUiZoom{"MainWindow", "uiZoom", ""};
inline constexpr NeighbourStep kSetShortcut{"MainWindow", "setShortcut", "(_:)"};
inline constexpr NeighbourStep kAutoSwitchInputSource{"MainWindow", "autoSwitchInputSource", "(id:)"};

}  // namespace tolvane::MainWindowSteps
