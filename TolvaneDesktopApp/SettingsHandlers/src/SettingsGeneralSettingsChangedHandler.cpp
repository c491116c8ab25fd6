#include <string>
#include <utility>

#include "SettingsHandlers+Encoding.hpp"
#include "SettingsHandlers+MainActor.hpp"
#include "TolvaneDesktopApp/SettingsHandlers/GeneralSettingsHandlers.hpp"

namespace tolvane::SettingsHandlers {

Async<void> SettingsGeneralSettingsChangedHandler::handle(Input input, IPCComponent /*source*/) {
  // Encoded here, off the main thread; only the assignment happens there.
  auto text = pageGlobalJSON(input.generalSettings, "Failed to re-encode general settings for injection");
  if (!text) co_return;
  auto storing = withWindows([text = std::move(*text)](WindowControllerInterface& windows, const Services&) {
    windows.setGeneralSettingsJSON(text);
  });
  co_await std::move(storing);
}

}  // namespace tolvane::SettingsHandlers
