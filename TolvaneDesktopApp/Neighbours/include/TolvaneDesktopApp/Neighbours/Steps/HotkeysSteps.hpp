#pragma once

#include "TolvaneDesktopApp/Neighbours/Steps/NeighbourStep.hpp"

// The steps of the hotkey registry (`HotkeysRegistry`) and its factory.
namespace tolvane::HotkeysSteps {

inline constexpr NeighbourStep kInit{"Hotkeys", "init", "()"};
inline constexpr NeighbourStep kSetUp{"Hotkeys", "setUp", "(_:)"};

}  // namespace tolvane::HotkeysSteps
