#pragma once

#include <sys/types.h>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "AppKit/NSWorkspace.hpp"
#include "TolvaneKit/Coding/Codable.hpp"

// The replies of the "workspace" context queries and their builders, which
// copy the accessibility helper's snapshot and name each application by its
// bundle path (`tolvaneAppId`), looked up when the builder runs. The
// helper's bundle identifiers never appear. All replies are encoded only.
namespace tolvane {

// The bundle path of the running application with the process id: its
// bundle location's path, not percent-encoded, one trailing "/" removed;
// nothing when no such application runs or it has no bundle.
std::optional<std::string> tolvaneAppId(pid_t processId, const AppKit::NSWorkspace& workspace);

// The focused window of an application (the same form in both replies).
struct WorkspaceFocusedWindow {
  std::optional<std::string> title;
  std::optional<std::string> documentURL;
  std::optional<std::string> fileName;
  bool operator==(const WorkspaceFocusedWindow&) const = default;
};
BOOST_DESCRIBE_STRUCT(WorkspaceFocusedWindow, (), (title, documentURL, fileName))

// "workspace.getWorkspaceContext": every application window.
struct WorkspaceContextRequestOutput {
  using FocusedWindow = WorkspaceFocusedWindow;
  struct Application {
    std::int32_t processId = 0;
    std::optional<std::string> name;
    std::optional<std::string> tolvaneAppId;
    bool operator==(const Application&) const = default;
  };
  // Top-left corner in points (accessibility coordinates).
  struct Position {
    double x = 0;
    double y = 0;
    bool operator==(const Position&) const = default;
  };
  struct Size {
    double width = 0;
    double height = 0;
    bool operator==(const Size&) const = default;
  };
  struct Window {
    // The helper's id: process id, "_index_", index in the application's list.
    std::string id;
    std::int32_t processId = 0;
    std::optional<std::string> title;
    std::optional<Position> position;
    std::optional<Size> size;
    bool isMinimized = false;
    bool isFullscreen = false;
    bool isFocused = false;
    Application application;
    bool operator==(const Window&) const = default;
  };

  std::optional<FocusedWindow> focusedWindow;
  std::optional<Application> frontmostApplication;
  std::vector<Window> windows;

  // Copies the helper's workspace summary (see the namespace's comment).
  template <class Summary>
  static WorkspaceContextRequestOutput make(const Summary& summary, const AppKit::NSWorkspace& workspace);

  bool operator==(const WorkspaceContextRequestOutput&) const = default;
};
BOOST_DESCRIBE_STRUCT(WorkspaceContextRequestOutput::Application, (), (processId, name, tolvaneAppId))
BOOST_DESCRIBE_STRUCT(WorkspaceContextRequestOutput::Position, (), (x, y))
BOOST_DESCRIBE_STRUCT(WorkspaceContextRequestOutput::Size, (), (width, height))
BOOST_DESCRIBE_STRUCT(WorkspaceContextRequestOutput::Window, (),
                      (id, processId, title, position, size, isMinimized, isFullscreen, isFocused, application))
BOOST_DESCRIBE_STRUCT(WorkspaceContextRequestOutput, (), (focusedWindow, frontmostApplication, windows))

// "workspace.getFrontmostAppContext": an abridged picture of one application.
struct WorkspaceAppContextSummaryRequestOutput {
  using FocusedWindow = WorkspaceFocusedWindow;
  struct FocusedElement {
    // "focused": the id under which it can be asked for in detail.
    std::string id;
    std::optional<std::string> role;
    std::optional<std::string> title;
    std::optional<std::string> valuePreview;
    bool operator==(const FocusedElement&) const = default;
  };
  // A node of the abridged accessibility tree: "n0" for the root, a child's
  // id its parent's, "." and its index.
  struct SummaryNode {
    std::string id;
    std::optional<std::string> role;
    std::optional<std::string> title;
    std::optional<std::string> valuePreview;
    std::optional<std::vector<SummaryNode>> children;
    bool operator==(const SummaryNode&) const = default;
  };

  std::optional<std::string> app;
  std::optional<std::string> tolvaneAppId;
  std::optional<FocusedWindow> focusedWindow;
  std::optional<FocusedElement> focusedElement;
  std::optional<std::string> selectedText;
  std::optional<SummaryNode> root;

  // Copies the helper's summary of the application with `processId` (the
  // process the handler asked about) and adds its bundle path.
  template <class Summary>
  static WorkspaceAppContextSummaryRequestOutput make(const Summary& summary, std::int32_t processId,
                                                      const AppKit::NSWorkspace& workspace);

  bool operator==(const WorkspaceAppContextSummaryRequestOutput&) const = default;
};
BOOST_DESCRIBE_STRUCT(WorkspaceAppContextSummaryRequestOutput::FocusedElement, (), (id, role, title, valuePreview))
BOOST_DESCRIBE_STRUCT(WorkspaceAppContextSummaryRequestOutput::SummaryNode, (),
                      (id, role, title, valuePreview, children))
BOOST_DESCRIBE_STRUCT(WorkspaceAppContextSummaryRequestOutput, (),
                      (app, tolvaneAppId, focusedWindow, focusedElement, selectedText, root))

// "workspace.getFocusedElementContext": the focused element in full, with
// its descendants to the helper's limits.
struct WorkspaceAppContextNodeDetailRequestOutput {
  std::string id;
  std::optional<std::string> role;
  std::optional<std::string> subrole;
  std::optional<std::string> title;
  std::optional<std::string> description;
  std::optional<std::string> help;
  // The value as text, not shortened.
  std::optional<std::string> value;
  std::optional<std::string> selectedText;
  std::optional<std::string> identifier;
  std::optional<bool> isEnabled;
  std::optional<bool> isFocused;
  std::optional<std::vector<WorkspaceAppContextNodeDetailRequestOutput>> children;

  // Copies the helper's node detail (all but its failure), recursively.
  template <class Detail>
  static WorkspaceAppContextNodeDetailRequestOutput make(const Detail& detail);

  bool operator==(const WorkspaceAppContextNodeDetailRequestOutput&) const = default;
};
BOOST_DESCRIBE_STRUCT(WorkspaceAppContextNodeDetailRequestOutput, (),
                      (id, role, subrole, title, description, help, value, selectedText, identifier, isEnabled,
                       isFocused, children))

// The builders are templates over the helper's reply records, whose members
// they read by the names both sides share.
namespace workspace_detail {

template <class Window>
WorkspaceFocusedWindow focusedWindow(const Window& window) {
  return {window.title, window.documentURL, window.fileName};
}

template <class Application>
WorkspaceContextRequestOutput::Application application(const Application& helperApplication,
                                                       const AppKit::NSWorkspace& workspace) {
  return {helperApplication.processId, helperApplication.name, tolvaneAppId(helperApplication.processId, workspace)};
}

template <class Node>
WorkspaceAppContextSummaryRequestOutput::SummaryNode summaryNode(const Node& node) {
  WorkspaceAppContextSummaryRequestOutput::SummaryNode copy{node.id, node.role, node.title, node.valuePreview, {}};
  if (node.children) {
    copy.children.emplace().reserve(node.children->size());
    for (const auto& child : *node.children) copy.children->push_back(summaryNode(child));
  }
  return copy;
}

}  // namespace workspace_detail

template <class Summary>
WorkspaceContextRequestOutput WorkspaceContextRequestOutput::make(const Summary& summary,
                                                                  const AppKit::NSWorkspace& workspace) {
  WorkspaceContextRequestOutput output;
  if (summary.focusedWindow) output.focusedWindow = workspace_detail::focusedWindow(*summary.focusedWindow);
  if (summary.frontmostApplication) {
    output.frontmostApplication = workspace_detail::application(*summary.frontmostApplication, workspace);
  }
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
    copy.application = workspace_detail::application(window.application, workspace);
  }
  return output;
}

template <class Summary>
WorkspaceAppContextSummaryRequestOutput WorkspaceAppContextSummaryRequestOutput::make(
    const Summary& summary, std::int32_t processId, const AppKit::NSWorkspace& workspace) {
  WorkspaceAppContextSummaryRequestOutput output;
  output.app = summary.app;
  output.tolvaneAppId = ::tolvane::tolvaneAppId(processId, workspace);
  if (summary.focusedWindow) output.focusedWindow = workspace_detail::focusedWindow(*summary.focusedWindow);
  if (summary.focusedElement) {
    const auto& element = *summary.focusedElement;
    output.focusedElement = FocusedElement{element.id, element.role, element.title, element.valuePreview};
  }
  output.selectedText = summary.selectedText;
  if (summary.root) output.root = workspace_detail::summaryNode(*summary.root);
  return output;
}

template <class Detail>
WorkspaceAppContextNodeDetailRequestOutput WorkspaceAppContextNodeDetailRequestOutput::make(const Detail& detail) {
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
