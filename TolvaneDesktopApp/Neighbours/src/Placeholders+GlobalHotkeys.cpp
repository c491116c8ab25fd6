/*
 * Stands in for the hotkey registry: the map given is dropped, and only the step is reported.
 */
#include "TolvaneDesktopApp/Neighbours/Placeholders+GlobalHotkeys.hpp"

#include "TolvaneDesktopApp/Neighbours/Steps/HotkeysSteps.hpp"

namespace tolvane {

void PlaceholderHotkeys::setUp(Map) { steps_->reached(HotkeysSteps::kSetUp); }

}  // namespace tolvane
