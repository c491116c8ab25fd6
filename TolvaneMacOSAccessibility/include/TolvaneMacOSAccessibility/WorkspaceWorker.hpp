#pragma once

#include <cstdint>
#include <string>

#include "TolvaneMacOSAccessibility/Worker.hpp"
#include "TolvaneMacOSUtils/XPC/XPC+Accessibility+Workspace.hpp"

namespace tolvane::MacOSAccessibility {

// Workspace summaries for the router's workspace requests. Holds no state.
// Main actor. Each call throws `XPC::Accessibility::Response::Failure`
// (accessibilityPermissionMissing) when the process is not trusted for
// accessibility; other errors as they come.
class WorkspaceWorker final : public Worker {
 public:
  WorkspaceWorker();
  ~WorkspaceWorker() override;

  XPC::Accessibility::Response::WorkspaceSummary workspaceSummary();
  XPC::Accessibility::Response::WorkspaceAppContextSummary appContextSummary(std::int32_t pid);
  // While it runs, the system-wide element's messaging time-out is 1.5 s;
  // the default is restored afterwards.
  XPC::Accessibility::Response::WorkspaceAppContextNodeDetail appContextNodeDetail(std::int32_t pid,
                                                                                   const std::string& nodeId);
};

}  // namespace tolvane::MacOSAccessibility
