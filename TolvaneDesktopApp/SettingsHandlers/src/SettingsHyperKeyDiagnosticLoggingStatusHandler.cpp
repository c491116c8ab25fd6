#include <memory>

#include "TolvaneDesktopApp/GlobalHotkeys/HyperKeyDiagnosticLogger.hpp"
#include "TolvaneDesktopApp/SettingsHandlers/HyperKeySettingsHandlers.hpp"
#include "TolvaneDesktopApp/SettingsHandlers/SettingsHandlers+Services.hpp"

namespace tolvane::SettingsHandlers {

Async<SettingsHyperKeyDiagnosticLoggingStatusHandler::Output> SettingsHyperKeyDiagnosticLoggingStatusHandler::handle(
    IPCComponent /*source*/) {
  auto logger = services().hyperKeyDiagnosticLogger;
  auto reading = logger->status();
  co_return co_await std::move(reading);
}

}  // namespace tolvane::SettingsHandlers
