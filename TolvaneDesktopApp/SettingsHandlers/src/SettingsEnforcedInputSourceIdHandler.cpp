#include <utility>

#include "SettingsHandlers+MainActor.hpp"
#include "TolvaneDesktopApp/SettingsHandlers/GeneralSettingsHandlers.hpp"

namespace tolvane::SettingsHandlers {

Async<void> SettingsEnforcedInputSourceIdHandler::handle(Input input, IPCComponent /*source*/) {
  auto switching =
      withWindows([id = std::move(input.inputSourceId)](WindowControllerInterface& windows, const Services&) mutable {
        if (!windows.hasMain()) return;
        // An input source that cannot be found or selected is the launcher's to
        // report; the request still succeeds.
        try {
          windows.main()->autoSwitchInputSource(std::move(id));
        } catch (...) {
        }
      });
  co_await std::move(switching);
}

}  // namespace tolvane::SettingsHandlers
