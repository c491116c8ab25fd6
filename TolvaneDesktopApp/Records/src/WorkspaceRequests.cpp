#include "TolvaneDesktopApp/Records/WorkspaceRequests.hpp"

#include "TolvaneKit/Text/String.hpp"

namespace tolvane {

std::optional<std::string> tolvaneAppId(pid_t processId, const AppKit::NSWorkspace& workspace) {
  auto application = workspace.runningApplication(processId);
  if (!application || !application->bundleURL) return std::nullopt;
  return std::string(trimmingTrailingSlash(application->bundleURL->path()));
}

}  // namespace tolvane
