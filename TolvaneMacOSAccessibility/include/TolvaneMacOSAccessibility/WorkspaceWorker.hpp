#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "TolvaneKit/Concurrency/Clock.hpp"
#include "TolvaneMacOSAccessibility/Worker.hpp"
#include "TolvaneMacOSUtils/XPC/XPC+Accessibility+Workspace.hpp"

namespace tolvane::MacOSAccessibility {

// Workspace summaries for the router's workspace requests: the standard
// windows of every regular application, one application's element tree
// (at most 3000 nodes, 3.0 s of uptime and 40 levels below its start, with
// value previews of 50 characters), and one element's detail. Holds no
// state between calls: node identifiers are paths of positions, resolved
// again against the live tree on each request. Main actor; every call is
// synchronous. Each call throws `XPC::Accessibility::Response::Failure`
// (accessibilityPermissionMissing) when the process is not trusted for
// accessibility, before it touches anything; `appContextNodeDetail` also
// throws elementNotFound. Unreadable attributes never fail a call.
class WorkspaceWorker final : public Worker {
 public:
  // `uptime` measures a tree's time budget (the suspending clock: system
  // uptime does not count sleep).
  explicit WorkspaceWorker(std::shared_ptr<const Clock> uptime = suspendingClock());
  ~WorkspaceWorker() override;

  // While each call runs, the system-wide element's messaging time-out is
  // 1.5 s; the default is restored afterwards, also when the call throws.
  XPC::Accessibility::Response::WorkspaceSummary workspaceSummary();
  XPC::Accessibility::Response::WorkspaceAppContextSummary appContextSummary(std::int32_t pid);
  XPC::Accessibility::Response::WorkspaceAppContextNodeDetail appContextNodeDetail(std::int32_t pid,
                                                                                   const std::string& nodeId);

 private:
  std::shared_ptr<const Clock> uptime_;
};

}  // namespace tolvane::MacOSAccessibility
