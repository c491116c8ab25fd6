#include <memory>

#include "TolvaneDesktopApp/GlobalHotkeys/HyperKeyDiagnosticLogger.hpp"
#include "TolvaneDesktopApp/SettingsHandlers/HyperKeySettingsHandlers.hpp"
#include "TolvaneDesktopApp/SettingsHandlers/SettingsHandlers+Services.hpp"

namespace tolvane::SettingsHandlers {

Async<SettingsHyperKeyDiagnosticLoggingHandler::Output> SettingsHyperKeyDiagnosticLoggingHandler::handle(
    Input input, IPCComponent /*source*/) {
  // The switch and the status read are one turn of the logger's actor, so
  // concurrent switches apply one at a time and each reply is its own.
  auto logger = services().hyperKeyDiagnosticLogger;
  auto switching = logger->setEnabled(input.enabled);
  co_return co_await std::move(switching);
}

}  // namespace tolvane::SettingsHandlers
