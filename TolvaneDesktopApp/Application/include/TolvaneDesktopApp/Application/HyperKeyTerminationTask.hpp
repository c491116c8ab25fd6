#pragma once

#include <functional>
#include <memory>

#include "TolvaneDesktopApp/Application/ApplicationTerminationCoordinator.hpp"
#include "TolvaneHyperKey/KeyRemapper.hpp"

namespace tolvane {

// Returns the termination task of the Hyper key: while the Hyper key is
// enabled (`isEnabled`, the controller's own when none), it logs "Reset key
// remapping on termination" (debug) and resets the keyboards' remapping
// through `remapper` (the keyboards' own when none), without disabling the
// Hyper key, so the keyboards do not keep the remapped key after the
// program is gone; a failed reset logs "Failed to reset key remapping on
// app termination" (warning) with the error. Nothing while not enabled.
// Runs on the main actor, as every termination task.
ApplicationTerminationCoordinator::TerminationTask hyperKeyResetTerminationTask(
    std::shared_ptr<KeyRemapper> remapper = nullptr, std::function<bool()> isEnabled = nullptr);

}  // namespace tolvane
