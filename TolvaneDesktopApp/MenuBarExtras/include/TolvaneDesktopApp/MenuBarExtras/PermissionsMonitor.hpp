#pragma once

#include <memory>
#include <optional>

#include "TolvaneDesktopApp/Records/IPCClientMetadata+SystemPermission.hpp"
#include "TolvaneKit/Concurrency/Cancellable.hpp"
#include "TolvaneKit/Concurrency/Clock.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

namespace tolvane {

// Keeps the backend's view of the privacy permissions: one whole snapshot
// of the 13 kinds ("permissions.notifyPermissionsSnapshot") when asked and
// again after every change the system announces to the privacy database.
// At most one push runs; changes during a push make exactly one more push
// after it, which reads the statuses afresh. Its state is main-actor
// state; made shared, once, by the application object, and kept for the
// process's life (its push task and change handler hold it weakly).
class PermissionsMonitor final : public std::enable_shared_from_this<PermissionsMonitor> {
 public:
  // The most sends of one snapshot; between them 1, 2, 3 and 4 s.
  static constexpr int kMaximumAttempts = 5;

  static std::shared_ptr<PermissionsMonitor> make();

  // Subscribes to the privacy database's changes (no initial event); a
  // failure logs "Failed to observe TCC permission changes" once, and no
  // later change is seen. Main actor.
  void observeAccessChanges();
  // Starts a push, or notes that one more must follow the running one.
  // Main actor.
  void schedulePush();
  // Whether a push runs, and whether one more is due after it. Main actor.
  bool isPushing() const;
  bool isPushPending() const;

  // Reads every kind's status in order (a failed read is "notDetermined")
  // and sends the snapshot, retrying up to five sends in all on the
  // services' continuous clock; after the fifth failure logs "Failed to
  // push permission snapshot to backend". Any executor; reads no state.
  static Async<void> pushPermissionsSnapshot();
  // The snapshot now, in the kinds' order.
  static Async<PermissionsSnapshotRequestInput> snapshot();

 private:
  PermissionsMonitor() = default;

  // All three on the main actor.
  std::shared_ptr<CancellableReference> accessChangeObservation_;
  std::optional<Task<void>> pushTask_;
  bool isPushPending_ = false;
};

}  // namespace tolvane
