#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "AppKit/NSWindow.hpp"
#include "Foundation/Error.hpp"
#include "TolvaneDesktopApp/Records/WorkspaceRequests.hpp"
#include "TolvaneIPC/FrontendIdentifier.hpp"
#include "TolvaneIPC/IPCComponent.hpp"
#include "TolvaneIPC/RequestHandlerRegistry.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"
#include "TolvaneMacOSUtils/XPC/XPC+Accessibility+Workspace.hpp"

// The "workspace" context requests: every standard window, the accessibility
// tree of the application the user works in, and the detail of its focused
// element. The application picks the process from its frontmost history;
// the accessibility helper reads the live tree.
namespace tolvane {

// What the handlers reach beyond the workspace and the frontmost history.
// An empty field is the program's own: the helper through the shared
// client (`XPC::accessibility()`), and no page window (the web view windows
// install theirs when they arrive). Any thread.
struct WorkspaceContextServices {
  std::function<Async<XPC::Accessibility::Response::WorkspaceSummary>()> workspaceSummary;
  std::function<Async<XPC::Accessibility::Response::WorkspaceAppContextSummary>(std::int32_t pid)> appContextSummary;
  std::function<Async<XPC::Accessibility::Response::WorkspaceAppContextNodeDetail>(std::int32_t pid)>
      focusedElementDetail;
  // The open window that hosts a page, or none when it is not open.
  std::function<std::shared_ptr<AppKit::NSWindow>(FrontendIdentifier page)> pageWindow;
};

// Swapped whole and atomically; read once per request.
void setWorkspaceContextServices(WorkspaceContextServices services);
WorkspaceContextServices workspaceContextServices();

// No application to describe. No text of its own: the reply carries the
// platform's general description of the error.
class WorkspaceContextError final : public Foundation::ErrorBase<WorkspaceContextError> {
 public:
  enum class Case : std::uint8_t { accessibilityNotAvailable, unableToDetectFrontmostApplication };

  explicit WorkspaceContextError(Case value) : value_(value) {}
  Case value() const { return value_; }

  std::string typeName() const override { return "TolvaneDesktopApp.WorkspaceContextHandler.Error"; }
  std::int64_t errorCode() const override { return static_cast<std::int64_t>(value_); }
  std::string debugDescription() const override;
  bool operator==(const WorkspaceContextError& other) const { return value_ == other.value_; }

 private:
  Case value_;
};

// The process the two application requests describe: the newest frontmost
// entry not excluded (the windows of `excludedIdentifiers` that are open
// when given, also when empty; otherwise the launcher window, and for any
// sender but the launcher page the key window as well), else the menu-bar
// owner unless it is this application. Main actor. Throws
// `WorkspaceContextError` (unableToDetectFrontmostApplication).
std::int32_t resolveContextProcessIdentifier(const std::optional<std::vector<FrontendIdentifier>>& excludedIdentifiers,
                                             const IPCComponent& from);

// The input of both application requests.
struct WorkspaceContextInput {
  std::optional<std::vector<FrontendIdentifier>> excludedIdentifiers;
};
BOOST_DESCRIBE_STRUCT(WorkspaceContextInput, (), (excludedIdentifiers))

struct WorkspaceGetWorkspaceContextHandler {
  static constexpr std::string_view method = "workspace.getWorkspaceContext";
  using Output = WorkspaceContextRequestOutput;
  static Async<Output> handle(IPCComponent source);
};

struct WorkspaceGetFrontmostAppContextHandler {
  static constexpr std::string_view method = "workspace.getFrontmostAppContext";
  using Input = WorkspaceContextInput;
  using Output = WorkspaceAppContextSummaryRequestOutput;
  static Async<Output> handle(Input input, IPCComponent source);
};

struct WorkspaceGetFocusedElementContextHandler {
  static constexpr std::string_view method = "workspace.getFocusedElementContext";
  using Input = WorkspaceContextInput;
  using Output = WorkspaceAppContextNodeDetailRequestOutput;
  static Async<Output> handle(Input input, IPCComponent source);
};

// Puts the three handlers into their slots.
RequestHandlerSlots& replaceWorkspaceContextHandlers(RequestHandlerSlots& slots);

}  // namespace tolvane
