/*
 * Puts the handlers for hotkey, permission, system notification and menu bar requests into a given
 * set of request slots, one group per function. Each function changes only the slots of its own
 * group and returns the slot set, so a caller can chain groups or install some of them alone.
 */
#include "TolvaneDesktopApp/MenuBarExtras/MenuBarExtrasHandlers.hpp"

#include "TolvaneDesktopApp/MenuBarExtras/ContextMenuOpenHandler.hpp"
#include "TolvaneDesktopApp/MenuBarExtras/HotkeyRecordingHandlers.hpp"
#include "TolvaneDesktopApp/MenuBarExtras/HotkeyRegistrationHandlers.hpp"
#include "TolvaneDesktopApp/MenuBarExtras/MenuBarExtraHandlers.hpp"
#include "TolvaneDesktopApp/MenuBarExtras/PermissionsHandlers.hpp"
#include "TolvaneDesktopApp/MenuBarExtras/SymbolicHotkeyHandlers.hpp"
#include "TolvaneDesktopApp/MenuBarExtras/UserNotificationManager.hpp"

namespace tolvane::MenuBarExtras {

// The recording, key code translation and symbolic hotkey handlers belong to this group too, so
// replacing it covers more than registration.
RequestHandlerSlots& replaceHotkeyHandlers(RequestHandlerSlots& slots) {
  return slots.replace<HotkeyRegisterHandler>()
      .replace<HotkeyUpdateHandler>()
      .replace<HotkeyRemoveHandler>()
      .replace<HotkeyReplaceCommandHotkeysHandler>()
      .replace<HotkeyTranslateKeyCodesHandler>()
      .replace<HotkeyToggleRecordingHandler>()
      .replace<HotkeySymbolicHotkeyStatusHandler>()
      .replace<HotkeyDisableSymbolicHotkeyHandler>()
      .replace<HotkeyUpdateGlobalHandler>();
}

RequestHandlerSlots& replacePermissionsHandlers(RequestHandlerSlots& slots) {
  return slots.replace<PermissionsCheckPermissionHandler>()
      .replace<PermissionsRequestPermissionHandler>()
      .replace<PermissionsOpenSystemSettingsHandler>();
}

RequestHandlerSlots& replaceSystemNotificationsHandlers(RequestHandlerSlots& slots) {
  return slots.replace<SystemNotificationsShowHandler>().replace<SystemNotificationsDismissHandler>();
}

// The context menu's open handler is installed together with the menu bar item handlers and has no
// group of its own.
RequestHandlerSlots& replaceMenuBarExtraHandlers(RequestHandlerSlots& slots) {
  return slots.replace<MenuBarUpdateItemHandler>()
      .replace<MenuBarHideItemHandler>()
      .replace<MenuBarShowErrorHandler>()
      .replace<MenuBarRemoveItemHandler>()
      .replace<ContextMenuOpenHandler>();
}

}  // namespace tolvane::MenuBarExtras
