#include "TolvaneDesktopApp/SystemHandlers/SharingAndSettingsHandlers.hpp"

#include "TolvaneDesktopApp/SystemHandlers/EarlierEditionReadHandlers.hpp"
#include "TolvaneDesktopApp/SystemHandlers/SharingServiceHandlers.hpp"
#include "TolvaneDesktopApp/SystemHandlers/SpotlightGesture.hpp"
#include "TolvaneDesktopApp/SystemHandlers/SystemFixLoginItemsHandler.hpp"

namespace tolvane::SystemHandlers {

RequestHandlerSlots& replaceSharingAndSettingsHandlers(RequestHandlerSlots& slots) {
  return slots.replace<SharingServiceGetMenuItemsHandler>()
      .replace<SharingServiceOpenPickerHandler>()
      .replace<SharingServicePerformShareHandler>()
      .replace<SystemGetDeviceTagFallbackSeedHandler>()
      .replace<SystemReadClassicKeychainValueHandler>()
      .replace<SystemReadSharedKeychainValueHandler>()
      .replace<SystemReadClassicUserDefaultsHandler>()
      .replace<SystemFixLoginItemsHandler>()
      .replace<SystemReplaceSpotlightGestureHandler>();
}

}  // namespace tolvane::SystemHandlers
