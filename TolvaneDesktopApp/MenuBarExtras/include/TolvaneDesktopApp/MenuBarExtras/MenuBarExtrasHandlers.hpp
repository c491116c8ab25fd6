#pragma once

#include "TolvaneIPC/RequestHandlerRegistry.hpp"

namespace tolvane::MenuBarExtras {

// Puts the nine "hotkey" handlers into their slots.
RequestHandlerSlots& replaceHotkeyHandlers(RequestHandlerSlots& slots);
// Puts the three "permissions" handlers into their slots.
RequestHandlerSlots& replacePermissionsHandlers(RequestHandlerSlots& slots);
// Puts the two "systemNotifications" handlers into their slots.
RequestHandlerSlots& replaceSystemNotificationsHandlers(RequestHandlerSlots& slots);
// Puts the four "menuBar" handlers of the menu bar extras and the pages'
// "contextMenu.open" into their slots.
RequestHandlerSlots& replaceMenuBarExtraHandlers(RequestHandlerSlots& slots);

}  // namespace tolvane::MenuBarExtras
