#include "SettingsHandlers+MainActor.hpp"
#include "TolvaneDesktopApp/SettingsHandlers/MenuBarLoginEnvironmentHandlers.hpp"

namespace tolvane::SettingsHandlers {

Async<void> SettingsMenuBarItemHandler::handle(Input input, IPCComponent /*source*/) {
  // The delegate makes the item only when none is shown, and drops it only
  // when one is.
  auto setting = onMainActor([enabled = input.enabled](const Services& installed) {
    if (installed.setStatusBarItemVisible) installed.setStatusBarItemVisible(enabled);
  });
  co_await std::move(setting);
}

}  // namespace tolvane::SettingsHandlers
