#pragma once

#include <sys/types.h>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "AppKit/NSWorkspace.hpp"
#include "TolvaneKit/Coding/Codable.hpp"
#include "TolvaneMacOSUtils/XPC/XPC+Accessibility+Workspace.hpp"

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
  static WorkspaceContextRequestOutput make(const XPC::Accessibility::Response::WorkspaceSummary& summary,
                                            const AppKit::NSWorkspace& workspace);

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
  static WorkspaceAppContextSummaryRequestOutput make(
      const XPC::Accessibility::Response::WorkspaceAppContextSummary& summary, std::int32_t processId,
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

  // Copies the helper's node detail (all but its failure), recursively: as
  // deep as the decoded reply, which decoding bounds.
  static WorkspaceAppContextNodeDetailRequestOutput make(
      const XPC::Accessibility::Response::WorkspaceAppContextNodeDetail& detail);

  bool operator==(const WorkspaceAppContextNodeDetailRequestOutput&) const = default;
};
BOOST_DESCRIBE_STRUCT(WorkspaceAppContextNodeDetailRequestOutput, (),
                      (id, role, subrole, title, description, help, value, selectedText, identifier, isEnabled,
                       isFocused, children))

}  // namespace tolvane
