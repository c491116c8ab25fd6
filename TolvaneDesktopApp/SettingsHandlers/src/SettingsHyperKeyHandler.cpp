#include <string>
#include <utility>

#include "Foundation/Error.hpp"
#include "SettingsHandlers+MainActor.hpp"
#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneDesktopApp/SettingsHandlers/HyperKeySettingsHandlers.hpp"
#include "TolvaneLog/Logger.hpp"

namespace tolvane::SettingsHandlers {

namespace {

Log::SourceCodeLocation hyperKeyHandlerLocation(Log::SourceCodeLocation location = Log::SourceCodeLocation::current()) {
  location.function = "handle(input:from:)";
  return location;
}

HyperKey::QuickPressAction hyperKeyQuickPressAction(SettingsHyperKeyHandler::General::HyperKeyQuickPressAction action) {
  return action == SettingsHyperKeyHandler::General::HyperKeyQuickPressAction::triggerKey
             ? HyperKey::QuickPressAction::triggerKey
             : HyperKey::QuickPressAction::triggerEscape;
}

}  // namespace

Async<void> SettingsHyperKeyHandler::handle(Input input, IPCComponent /*source*/) {
  auto applying = onMainActor([input = std::move(input)](const Services& installed) {
    try {
      if (!input.keyCode) {
        Log::logger::info(Log::Domains::App{}, "Disabling Hyper Key", nullptr, false, hyperKeyHandlerLocation());
        installed.disableHyperKey();
        return;
      }
      Log::logger::info(
          Log::Domains::App{}, "Enabling Hyper Key", nullptr, false,
          [&input](Log::MessageEvent& event) {
            event.metadata().set("Key Code", std::string(rawValue(*input.keyCode)));
            event.metadata().set("Include Shift", input.includeShift);
            if (input.capsLockAction) {
              event.metadata().set("Quick Press Action", std::string(rawValue(*input.capsLockAction)));
            }
          },
          hyperKeyHandlerLocation());
      std::optional<HyperKey::QuickPressAction> action;
      if (input.capsLockAction) action = hyperKeyQuickPressAction(*input.capsLockAction);
      installed.enableHyperKey(physicalKey(*input.keyCode), input.includeShift, action);
    } catch (...) {
      // The health snapshot shows what the failure left.
      Log::logger::warning(Log::Domains::App{}, "Failed to update Hyper Key settings", Foundation::currentError(),
                           false, hyperKeyHandlerLocation());
    }
  });
  co_await std::move(applying);
}

}  // namespace tolvane::SettingsHandlers
