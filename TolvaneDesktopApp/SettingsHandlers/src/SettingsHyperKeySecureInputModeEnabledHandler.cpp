/*
 * Replies with the stored secure input switch of the Hyper key, and with false while no value is
 * stored.
 */
#include "SettingsHandlers+Keys.hpp"
#include "TolvaneDesktopApp/SettingsHandlers/HyperKeySettingsHandlers.hpp"
#include "TolvaneDesktopApp/SettingsHandlers/SettingsHandlers+Services.hpp"

namespace tolvane::SettingsHandlers {

Async<bool> SettingsHyperKeySecureInputModeEnabledHandler::handle(IPCComponent /*source*/) {
  co_return services().defaults().value(keys::kHyperKeySecureInputMode).value_or(false);
}

}  // namespace tolvane::SettingsHandlers
