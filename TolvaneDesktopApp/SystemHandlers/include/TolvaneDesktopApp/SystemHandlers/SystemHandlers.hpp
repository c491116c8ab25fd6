#pragma once

#include "TolvaneIPC/RequestHandlerRegistry.hpp"

namespace tolvane::SystemHandlers {

// Puts the machine's actions and questions into their slots: the power and
// session actions, the appearance and the power source, the input sources,
// the identity, the displays, the memory, the settings panes, the Quick
// Look previews, the weather, the sign-in policy, haptics and the defaults
// change notification.
RequestHandlerSlots& replaceSystemHandlers(RequestHandlerSlots& slots);

}  // namespace tolvane::SystemHandlers
