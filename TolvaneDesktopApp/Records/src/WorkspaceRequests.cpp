#include "TolvaneDesktopApp/Records/WorkspaceRequests.hpp"

#include "TolvaneKit/Text/String.hpp"

namespace tolvane {

std::optional<std::string> tolvaneAppId(pid_t processId, const AppKit::NSWorkspace& workspace) {
  auto application = workspace.runningApplication(processId);
  if (!application || !application->bundleURL) return std::nullopt;
  return std::string(trimmingTrailingSlash(application->bundleURL->path()));
}

namespace {

using Response = XPC::Accessibility::Response;

template <class Window>
WorkspaceFocusedWindow copyFocusedWindow(const Window& window) {
  return {window.title, window.documentURL, window.fileName};
}

WorkspaceContextRequestOutput::Application copyApplication(
    const Response::WorkspaceSummary::Application& helperApplication, const AppKit::NSWorkspace& workspace) {
  return {helperApplication.processId, helperApplication.name, tolvaneAppId(helperApplication.processId, workspace)};
}

// As deep as the decoded reply, which decoding bounds.
WorkspaceAppContextSummaryRequestOutput::SummaryNode summaryNode(
    const Response::WorkspaceAppContextSummary::SummaryNode& node) {
  WorkspaceAppContextSummaryRequestOutput::SummaryNode copy{node.id, node.role, node.title, node.valuePreview, {}};
  if (node.children) {
    copy.children.emplace().reserve(node.children->size());
    for (const auto& child : *node.children) copy.children->push_back(summaryNode(child));
  }
  return copy;
}

}  // namespace

WorkspaceContextRequestOutput WorkspaceContextRequestOutput::make(const Response::WorkspaceSummary& summary,
                                                                  const AppKit::NSWorkspace& workspace) {
  WorkspaceContextRequestOutput output;
  if (summary.focusedWindow) output.focusedWindow = copyFocusedWindow(*summary.focusedWindow);
  if (summary.frontmostApplication)
    output.frontmostApplication = copyApplication(*summary.frontmostApplication, workspace);
  output.windows.reserve(summary.windows.size());
  for (const auto& window : summary.windows) {
    Window& copy = output.windows.emplace_back();
    copy.id = window.id;
    copy.processId = window.processId;
    copy.title = window.title;
    if (window.position) copy.position = Position{window.position->x, window.position->y};
    if (window.size) copy.size = Size{window.size->width, window.size->height};
    copy.isMinimized = window.isMinimized;
    copy.isFullscreen = window.isFullscreen;
    copy.isFocused = window.isFocused;
    copy.application = copyApplication(window.application, workspace);
  }
  return output;
}

WorkspaceAppContextSummaryRequestOutput WorkspaceAppContextSummaryRequestOutput::make(
    const Response::WorkspaceAppContextSummary& summary, std::int32_t processId, const AppKit::NSWorkspace& workspace) {
  WorkspaceAppContextSummaryRequestOutput output;
  output.app = summary.app;
  output.tolvaneAppId = ::tolvane::tolvaneAppId(processId, workspace);
  if (summary.focusedWindow) output.focusedWindow = copyFocusedWindow(*summary.focusedWindow);
  if (summary.focusedElement) {
    const auto& element = *summary.focusedElement;
    output.focusedElement = FocusedElement{element.id, element.role, element.title, element.valuePreview};
  }
  output.selectedText = summary.selectedText;
  if (summary.root) output.root = summaryNode(*summary.root);
  return output;
}

WorkspaceAppContextNodeDetailRequestOutput WorkspaceAppContextNodeDetailRequestOutput::make(
    const Response::WorkspaceAppContextNodeDetail& detail) {
  WorkspaceAppContextNodeDetailRequestOutput copy{
      detail.id,    detail.role,         detail.subrole,    detail.title,     detail.description, detail.help,
      detail.value, detail.selectedText, detail.identifier, detail.isEnabled, detail.isFocused,   {}};
  if (detail.children) {
    copy.children.emplace().reserve(detail.children->size());
    for (const auto& child : *detail.children) copy.children->push_back(make(child));
  }
  return copy;
}

}  // namespace tolvane
