#include "SettingsHandlers+Keys.hpp"
#include "TolvaneDesktopApp/SettingsHandlers/MenuBarLoginEnvironmentHandlers.hpp"
#include "TolvaneDesktopApp/SettingsHandlers/SettingsHandlers+Services.hpp"

namespace tolvane::SettingsHandlers {

Async<bool> SettingsSetHyperKeySecureInputModeHandler::handle(Input input, IPCComponent /*source*/) {
  // The running Hyper key keeps its feedback until it is set up again.
  services().defaults().setValue(keys::kHyperKeySecureInputMode, std::optional<bool>(input.enabled));
  co_return input.enabled;
}

}  // namespace tolvane::SettingsHandlers
