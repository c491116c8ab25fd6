#pragma once

#include "TolvaneIPC/RequestHandlerRegistry.hpp"

namespace tolvane::SettingsHandlers {

// Puts every settings handler of this folder into its slot.
RequestHandlerSlots& replaceSettingsHandlers(RequestHandlerSlots& slots);

}  // namespace tolvane::SettingsHandlers
