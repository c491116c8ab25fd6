/*
 * Builds a termination task that resets the key remapping if the Hyper key is enabled when the
 * task runs, not when it is built. Without a remapper the task takes KeyRemapper::keyboards() at
 * that same moment.
 */
#include "TolvaneDesktopApp/Application/HyperKeyTerminationTask.hpp"

#include <utility>

#include "Foundation/Error.hpp"
#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneHyperKey/HyperKey+Controller.hpp"
#include "TolvaneLog/Logger.hpp"

namespace tolvane {

ApplicationTerminationCoordinator::TerminationTask hyperKeyResetTerminationTask(std::shared_ptr<KeyRemapper> remapper,
                                                                                std::function<bool()> isEnabled) {
  if (!isEnabled) isEnabled = [] { return HyperKey::Controller::isEnabled(); };
  return [remapper = std::move(remapper), isEnabled = std::move(isEnabled)]() -> Async<void> {
    if (!isEnabled()) co_return;
    Log::logger::debug(Log::Domains::App{}, "Reset key remapping on termination");
    // A Foundation error ends in a warning here; another exception leaves the task and is logged
    // by the coordinator's run.
    try {
      auto keyboards = remapper ? remapper : KeyRemapper::keyboards();
      keyboards->resetKeyMap();
    } catch (const Foundation::Error& error) {
      Log::logger::warning(Log::Domains::App{}, "Failed to reset key remapping on app termination", error.clone());
    }
    co_return;
  };
}

}  // namespace tolvane
