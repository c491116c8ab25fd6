#include "TolvaneDesktopApp/SystemHandlers/SystemHandlers.hpp"

#include "TolvaneDesktopApp/SystemHandlers/SystemInfoHandlers.hpp"
#include "TolvaneDesktopApp/SystemHandlers/SystemPolicyHandlers.hpp"
#include "TolvaneDesktopApp/SystemHandlers/SystemPowerHandlers.hpp"
#include "TolvaneDesktopApp/SystemHandlers/SystemPreferenceHandlers.hpp"
#include "TolvaneDesktopApp/SystemHandlers/SystemQuickLookHandlers.hpp"
#include "TolvaneDesktopApp/SystemHandlers/WeatherGetCurrentWeatherHandler.hpp"

namespace tolvane::SystemHandlers {

RequestHandlerSlots& replaceSystemHandlers(RequestHandlerSlots& slots) {
  return slots.replace<SystemDismissNotificationsHandler>()
      .replace<SystemEjectAllDisksHandler>()
      .replace<SystemLockScreenHandler>()
      .replace<SystemLogOutHandler>()
      .replace<SystemRestartHandler>()
      .replace<SystemShutDownHandler>()
      .replace<SystemSleepDisplaysHandler>()
      .replace<SystemSleepHandler>()
      .replace<SystemHibernateHandler>()
      .replace<SystemShowScreenSaverHandler>()
      .replace<SystemToggleBluetoothHandler>()
      .replace<SystemToggleSystemAppearanceHandler>()
      .replace<SystemGetSystemAppearanceHandler>()
      .replace<SystemIsOnBatteryPowerHandler>()
      .replace<SystemGetAvailableInputSourcesHandler>()
      .replace<SystemGetComputerSystemInfoHandler>()
      .replace<SystemGetDisplaysHandler>()
      .replace<SystemGetProcessMemoryUsageHandler>()
      .replace<SystemOpenPreferenceHandler>()
      .replace<SystemRevealPreferenceHandler>()
      .replace<SystemToggleQuickLookPreviewHandler>()
      .replace<SystemShowQuickLookPreviewIfNeededHandler>()
      .replace<SystemGetManagedSignInPolicyHandler>()
      .replace<SystemPerformHapticFeedbackHandler>()
      .replace<UserDefaultsDidChangeHandler>()
      .replace<WeatherGetCurrentWeatherHandler>();
}

}  // namespace tolvane::SystemHandlers
