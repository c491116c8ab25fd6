#pragma once

#include "TolvaneIPC/RequestHandlerRegistry.hpp"

namespace tolvane::SystemHandlers {

// Puts the three "sharingService" handlers, the four earlier-edition reads
// and the login items' repair into their slots.
RequestHandlerSlots& replaceSharingAndSettingsHandlers(RequestHandlerSlots& slots);

}  // namespace tolvane::SystemHandlers
