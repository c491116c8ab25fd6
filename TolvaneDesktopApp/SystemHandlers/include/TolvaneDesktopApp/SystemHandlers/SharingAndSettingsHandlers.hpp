#pragma once

#include "TolvaneIPC/RequestHandlerRegistry.hpp"

namespace tolvane::SystemHandlers {

// Puts the three "sharingService" handlers, the four earlier-edition reads,
// the login items' repair and the Spotlight gesture's replacement into
// their slots.
RequestHandlerSlots& replaceSharingAndSettingsHandlers(RequestHandlerSlots& slots);

}  // namespace tolvane::SystemHandlers
