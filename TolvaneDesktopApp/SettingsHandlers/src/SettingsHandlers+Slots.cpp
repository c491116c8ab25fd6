#include "TolvaneDesktopApp/SettingsHandlers/GeneralSettingsHandlers.hpp"
#include "TolvaneDesktopApp/SettingsHandlers/HyperKeySettingsHandlers.hpp"
#include "TolvaneDesktopApp/SettingsHandlers/InternalExtensionSettingsHandlers.hpp"
#include "TolvaneDesktopApp/SettingsHandlers/MenuBarLoginEnvironmentHandlers.hpp"
#include "TolvaneDesktopApp/SettingsHandlers/SettingsHandlers.hpp"
#include "TolvaneDesktopApp/SettingsHandlers/ThemeHandlers.hpp"
#include "TolvaneDesktopApp/SettingsHandlers/WindowSettingsHandlers.hpp"

namespace tolvane::SettingsHandlers {

RequestHandlerSlots& replaceSettingsHandlers(RequestHandlerSlots& slots) {
  return slots.replace<SettingsGeneralSettingsChangedHandler>()
      .replace<SettingsEnforcedInputSourceIdHandler>()
      .replace<SettingsAlwaysShowWelcomeWindowOnStartHandler>()
      .replace<SettingsGetAlwaysShowWelcomeWindowOnStartHandler>()
      .replace<SettingsGetWebKitRenderUpdatesNear60FpsHandler>()
      .replace<SettingsKeepMainWindowVisibleOnResignKeyHandler>()
      .replace<SettingsShowWindowsImmediatelyHandler>()
      .replace<SettingsUiZoomHandler>()
      .replace<SettingsWebKitRenderUpdatesNear60FpsHandler>()
      .replace<SettingsWindowActivationBehaviorHandler>()
      .replace<SettingsWindowCacheModeHandler>()
      .replace<SettingsWindowPresentationModeHandler>()
      .replace<SettingsInternalLogoVariantHandler>()
      .replace<SettingsThemeChangedHandler>()
      .replace<SettingsPreviewThemeBackgroundColorsHandler>()
      .replace<SettingsMenuBarItemHandler>()
      .replace<SettingsTidyMenuBarHandler>()
      .replace<SettingsOpenAtLoginHandler>()
      .replace<SettingsTolvaneApiEnvironmentHandler>()
      .replace<SettingsSetHyperKeySecureInputModeHandler>()
      .replace<SettingsTogglePerformanceLogsHandler>()
      .replace<SettingsInternalExtensionSettingsUpdatedHandler>()
      .replace<SettingsHyperKeyHandler>()
      .replace<SettingsHyperKeySecureInputModeEnabledHandler>()
      .replace<SettingsHyperKeyDiagnosticLoggingHandler>()
      .replace<SettingsHyperKeyDiagnosticLoggingStatusHandler>()
      .replace<SettingsHyperKeyHealthSnapshotHandler>();
}

}  // namespace tolvane::SettingsHandlers
