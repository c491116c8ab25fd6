#pragma once

#include <functional>
#include <memory>

#include "TolvaneDesktopApp/Application/ApplicationTerminationCoordinator.hpp"
#include "TolvaneDesktopApp/BackendHost/NodeBackend.hpp"
#include "TolvaneHostShared/Coordinator.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

namespace tolvane {

// The two termination tasks the launch registers with the coordinator: the
// menu-bar clean-up when launching has finished, the backend shutdown as
// soon as the backend has been stored. Both run on the main actor, in that
// order, within the coordinator's one time limit.

// Returns the menu-bar clean-up task: it awaits `cleanUpMenuBarForTermination`
// (the tidy menu bar's separator removed, its position kept, then every
// menu-bar item of extensions removed), which must return promptly when
// cancelled.
ApplicationTerminationCoordinator::TerminationTask menuBarCleanUpTerminationTask(
    std::function<Async<void>()> cleanUpMenuBarForTermination);

// Returns the backend shutdown task bound to `backend` (held by the task):
// logs "Will shutdown backend", awaits the backend's coordinator and its
// `stop()` (its outcome unused), then logs "Did shutdown backend"; a failure
// of either logs "Failed to shut down backend" with the error instead. The
// wait for a coordinator that has not come up yet ends when the run is
// cancelled (its time limit passed), as that failure with the cancellation
// error; `stop()` keeps the shutdown time-out the core library was
// configured with. The records are in "macos-app", in the function
// "startBackend(startupTracer:)".
ApplicationTerminationCoordinator::TerminationTask backendShutdownTerminationTask(std::shared_ptr<NodeBackend> backend);

// Awaits `task`'s coordinator, or throws the cancellation error as soon as
// the calling task is cancelled while the coordinator is not there yet. A
// coordinator that is there is returned also in a cancelled task.
Async<std::shared_ptr<CoordinatorInterface>> coordinatorUnlessCancelled(
    Task<std::shared_ptr<CoordinatorInterface>> task);

}  // namespace tolvane
