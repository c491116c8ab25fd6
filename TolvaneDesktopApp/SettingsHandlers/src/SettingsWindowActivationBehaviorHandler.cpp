/*
 * Hands the requested activation behaviour to the window controller and replies once it is
 * applied; the handler itself stores nothing.
 */
#include "SettingsHandlers+MainActor.hpp"
#include "TolvaneDesktopApp/SettingsHandlers/WindowSettingsHandlers.hpp"

namespace tolvane::SettingsHandlers {

Async<void> SettingsWindowActivationBehaviorHandler::handle(Input input, IPCComponent /*source*/) {
  auto applying = withWindows([behavior = input.behavior](WindowControllerInterface& windows, const Services&) {
    windows.applyActivationBehavior(behavior);
  });
  co_await std::move(applying);
}

}  // namespace tolvane::SettingsHandlers
