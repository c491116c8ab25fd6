// Stand-in definitions of the workspace and website-blocking workers until
// their own sources land: enough for the router to link and route to them.

#include "TolvaneMacOSAccessibility/WebsiteBlockingWorker.hpp"
#include "TolvaneMacOSAccessibility/WorkspaceWorker.hpp"

namespace tolvane::MacOSAccessibility {

struct WebsiteBlockingWorker::State {
  int starts = 0;
};

WebsiteBlockingWorker::WebsiteBlockingWorker() : state_(std::make_shared<State>()) {}
WebsiteBlockingWorker::~WebsiteBlockingWorker() = default;
void WebsiteBlockingWorker::start(XPC::WebsiteBlockingConfiguration /*configuration*/) { ++state_->starts; }
void WebsiteBlockingWorker::stop() {}
Async<void> WebsiteBlockingWorker::restoreWebsiteInBrowser(Foundation::URL /*websiteURL*/,
                                                           std::string /*browserBundleId*/) {
  co_return;
}

WorkspaceWorker::WorkspaceWorker() = default;
WorkspaceWorker::~WorkspaceWorker() = default;
XPC::Accessibility::Response::WorkspaceSummary WorkspaceWorker::workspaceSummary() {
  throw XPC::Accessibility::Response::Failure::accessibilityPermissionMissing();
}
XPC::Accessibility::Response::WorkspaceAppContextSummary WorkspaceWorker::appContextSummary(std::int32_t /*pid*/) {
  throw XPC::Accessibility::Response::Failure::accessibilityPermissionMissing();
}
XPC::Accessibility::Response::WorkspaceAppContextNodeDetail WorkspaceWorker::appContextNodeDetail(
    std::int32_t /*pid*/, const std::string& /*nodeId*/) {
  throw XPC::Accessibility::Response::Failure::accessibilityPermissionMissing();
}

}  // namespace tolvane::MacOSAccessibility
