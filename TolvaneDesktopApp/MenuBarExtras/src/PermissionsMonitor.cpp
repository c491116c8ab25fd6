/*
 * Sends the backend a snapshot of all permission statuses when macOS reports an access change.
 * Changes arrive on the main thread, where the running task and the pending flag are kept, while
 * reading and sending happen in a separate utility task. At most one push runs at a time, and
 * changes during it are merged into one follow-up. A failed send is retried with growing pauses
 * and finally logged.
 */
#include "TolvaneDesktopApp/MenuBarExtras/PermissionsMonitor.hpp"

#include <chrono>
#include <exception>
#include <string>
#include <utility>

#include "Dispatch/MainThreadPrecondition.hpp"
#include "MenuBarExtras+MainActor.hpp"
#include "TolvaneDesktopApp/MenuBarExtras/PermissionsHandlers.hpp"
#include "TolvaneLog/Logger.hpp"
#include "TolvaneMacOSUtils/SystemPermission/SystemPermission+TCCBridge.hpp"

namespace tolvane {

// The object must be owned by a shared pointer, because the methods below call weak_from_this,
// which is empty otherwise.
std::shared_ptr<PermissionsMonitor> PermissionsMonitor::make() {
  return std::shared_ptr<PermissionsMonitor>(new PermissionsMonitor());
}

void PermissionsMonitor::observeAccessChanges() {
  Dispatch::preconditionMainThread("The permissions monitor");
  std::weak_ptr<PermissionsMonitor> weak = weak_from_this();
  try {
    // The monitor owns this observation, so a strong capture would form a cycle and keep both
    // alive.
    accessChangeObservation_ = SystemPermission::TCCBridge::subscribeToAccessChanges(false, [weak] {
      // Delivered on the main queue.
      if (auto monitor = weak.lock()) monitor->schedulePush();
    });
  } catch (const Foundation::Error& error) {
    Log::logger::warning(Log::Domains::App{}, "Failed to observe TCC permission changes", error.clone());
  }
}

void PermissionsMonitor::schedulePush() {
  Dispatch::preconditionMainThread("The permissions monitor");
  // Three changes during one push set the same flag three times and cause a single further push.
  if (pushTask_) {
    isPushPending_ = true;
    return;
  }
  std::weak_ptr<PermissionsMonitor> weak = weak_from_this();
  pushTask_ = startTask(
      [weak]() -> Async<void> {
        auto pushing = pushPermissionsSnapshot();
        co_await std::move(pushing);
        // The state is changed back on the main actor, so this step cannot run before schedulePush
        // has returned and stored the task.
        auto ending = MainActor::startTask([weak]() -> Async<void> {
          auto monitor = weak.lock();
          if (!monitor) co_return;
          // Must come before the new schedulePush, which would otherwise find a task and merely
          // set the flag again.
          monitor->pushTask_.reset();
          if (monitor->isPushPending_) {
            monitor->isPushPending_ = false;
            monitor->schedulePush();
          }
        });
        co_await ending.value();
      },
      TaskOptions{"Permissions Snapshot Push", TaskPriority::utility, {}});
}

bool PermissionsMonitor::isPushing() const {
  Dispatch::preconditionMainThread("The permissions monitor");
  return pushTask_.has_value();
}

bool PermissionsMonitor::isPushPending() const {
  Dispatch::preconditionMainThread("The permissions monitor");
  return isPushPending_;
}

Async<PermissionsSnapshotRequestInput> PermissionsMonitor::snapshot() {
  using Status = IPCClientMetadata::SystemPermissionStatus;
  PermissionsSnapshotRequestInput input;
  // One after the other, never in parallel.
  for (auto kind : allCases(Tag<IPCClientMetadata::SystemPermission>{})) {
    Status status = Status::notDetermined;
    try {
      auto reading = SystemPermissions::status(kind);
      status = co_await std::move(reading);
    } catch (const Foundation::CancellationError&) {
      throw;
    } catch (...) {
      // A failed read is sent as undecided, so the snapshot still has an entry for this
      // permission.
      status = Status::notDetermined;
    }
    input.statuses.push_back({std::string(rawValue(kind)), std::string(rawValue(status))});
  }
  co_return input;
}

// The statuses are read once and every attempt sends the same snapshot; a newer change is covered
// by the follow-up push.
Async<void> PermissionsMonitor::pushPermissionsSnapshot() {
  auto reading = snapshot();
  const auto input = co_await std::move(reading);
  const auto services = MenuBarExtras::services();
  for (int attempt = 1;; ++attempt) {
    Foundation::AnyError failure;
    try {
      auto sending = services.sendPermissionsSnapshot(input);
      co_await std::move(sending);
      co_return;
    } catch (const Foundation::CancellationError&) {
      throw;
    } catch (...) {
      failure = Foundation::currentError();
    }
    // Giving up returns normally, so the task goes on to its closing step and later changes can
    // start a new push.
    if (attempt == kMaximumAttempts) {
      Log::logger::warning(Log::Domains::App{}, "Failed to push permission snapshot to backend", failure);
      co_return;
    }
    try {
      // The pause grows by one second per failure: one second after the first, two after the
      // second. The last failure has no pause.
      auto waiting = services.clock->sleep(std::chrono::seconds(attempt), Duration::zero());
      co_await std::move(waiting);
    } catch (const Foundation::CancellationError&) {
      throw;
    } catch (...) {
      // A failed wait is ignored; the next send follows.
    }
  }
}

}  // namespace tolvane
