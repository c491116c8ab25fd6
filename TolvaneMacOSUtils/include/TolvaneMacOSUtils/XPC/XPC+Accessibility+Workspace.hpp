#pragma once

// Workspace-inspection messages: a summary of the workspace, a summary of one
// application with a bounded tree of its elements, and one node's details.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TolvaneMacOSUtils/XPC/XPC+Accessibility.hpp"

namespace tolvane::XPC {

struct Accessibility::Request::WorkspaceSummary : IdentifiableMessage<WorkspaceSummary> {};
BOOST_DESCRIBE_STRUCT(Accessibility::Request::WorkspaceSummary, (), ())
constexpr TypeNameDeclaration codingTypeName(Tag<Accessibility::Request::WorkspaceSummary>) {
  return {"TolvaneMacOSUtils", "XPC.Accessibility.Request.WorkspaceSummary"};
}

struct Accessibility::Request::WorkspaceAppContextSummary : IdentifiableMessage<WorkspaceAppContextSummary> {
  std::int32_t pid = 0;

  WorkspaceAppContextSummary() = default;
  explicit WorkspaceAppContextSummary(std::int32_t pid) : pid(pid) {}
};
BOOST_DESCRIBE_STRUCT(Accessibility::Request::WorkspaceAppContextSummary, (), (pid))
constexpr TypeNameDeclaration codingTypeName(Tag<Accessibility::Request::WorkspaceAppContextSummary>) {
  return {"TolvaneMacOSUtils", "XPC.Accessibility.Request.WorkspaceAppContextSummary"};
}

struct Accessibility::Request::WorkspaceAppContextNodeDetail : IdentifiableMessage<WorkspaceAppContextNodeDetail> {
  // The node identifier of the application's focused element.
  // NOLINTNEXTLINE(readability-identifier-naming): the platform name
  static constexpr std::string_view focusedNodeId = "focused";

  std::int32_t pid = 0;
  std::string nodeId;  // "n0", "n0.2.0" or "focused"

  WorkspaceAppContextNodeDetail() = default;
  WorkspaceAppContextNodeDetail(std::int32_t pid, std::string nodeId) : pid(pid), nodeId(std::move(nodeId)) {}
};
BOOST_DESCRIBE_STRUCT(Accessibility::Request::WorkspaceAppContextNodeDetail, (), (pid, nodeId))
constexpr TypeNameDeclaration codingTypeName(Tag<Accessibility::Request::WorkspaceAppContextNodeDetail>) {
  return {"TolvaneMacOSUtils", "XPC.Accessibility.Request.WorkspaceAppContextNodeDetail"};
}

// The workspace: frontmost application, its focused window, every standard
// window of every regular application; or the failure alone.
struct Accessibility::Response::WorkspaceSummary {
  struct FocusedWindow {
    std::optional<std::string> title;
    std::optional<std::string> documentURL;
    std::optional<std::string> fileName;
  };
  struct Application {
    std::int32_t processId = 0;
    std::optional<std::string> name;
    std::optional<std::string> bundleId;
  };
  struct Position {
    double x = 0;
    double y = 0;
  };
  struct Size {
    double width = 0;
    double height = 0;
  };
  struct Window {
    std::string id;  // "<pid>_index_<position in the application's window list>"
    std::int32_t processId = 0;
    std::optional<std::string> title;
    std::optional<Position> position;
    std::optional<Size> size;
    bool isMinimized = false;
    bool isFullscreen = false;
    bool isFocused = false;
    Application application;
  };

  std::optional<FocusedWindow> focusedWindow;
  std::optional<Application> frontmostApplication;
  std::vector<Window> windows;
  std::optional<Failure> failure;

  WorkspaceSummary() = default;
  WorkspaceSummary(std::optional<FocusedWindow> focusedWindow, std::optional<Application> frontmostApplication,
                   std::vector<Window> windows, std::optional<Failure> failure)
      : focusedWindow(std::move(focusedWindow)),
        frontmostApplication(std::move(frontmostApplication)),
        windows(std::move(windows)),
        failure(std::move(failure)) {}
  explicit WorkspaceSummary(Failure failure) : failure(std::move(failure)) {}
};
using WorkspaceSummaryReply = Accessibility::Response::WorkspaceSummary;
BOOST_DESCRIBE_STRUCT(WorkspaceSummaryReply::FocusedWindow, (), (title, documentURL, fileName))
BOOST_DESCRIBE_STRUCT(WorkspaceSummaryReply::Application, (), (processId, name, bundleId))
BOOST_DESCRIBE_STRUCT(WorkspaceSummaryReply::Position, (), (x, y))
BOOST_DESCRIBE_STRUCT(WorkspaceSummaryReply::Size, (), (width, height))
BOOST_DESCRIBE_STRUCT(WorkspaceSummaryReply::Window, (),
                      (id, processId, title, position, size, isMinimized, isFullscreen, isFocused, application))
BOOST_DESCRIBE_STRUCT(WorkspaceSummaryReply, (), (focusedWindow, frontmostApplication, windows, failure))
constexpr TypeNameDeclaration codingTypeName(Tag<WorkspaceSummaryReply>) {
  return {"TolvaneMacOSUtils", "XPC.Accessibility.Response.WorkspaceSummary"};
}

// One application: its focused window and element, the selected text and a
// bounded tree of its elements from "n0"; or the failure alone.
struct Accessibility::Response::WorkspaceAppContextSummary {
  struct FocusedWindow {
    std::optional<std::string> title;
    std::optional<std::string> documentURL;
    std::optional<std::string> fileName;
  };
  struct FocusedElement {
    std::string id;  // always "focused"
    std::optional<std::string> role;
    std::optional<std::string> title;
    std::optional<std::string> valuePreview;
  };
  // A node of the element tree; `children` is absent, never empty, when the
  // node has none or was not expanded.
  struct SummaryNode {
    std::string id;
    std::optional<std::string> role;
    std::optional<std::string> title;
    std::optional<std::string> valuePreview;
    std::optional<std::vector<SummaryNode>> children;
  };

  std::optional<std::string> app;
  std::optional<std::string> bundleId;
  std::optional<FocusedWindow> focusedWindow;
  std::optional<FocusedElement> focusedElement;
  std::optional<std::string> selectedText;
  std::optional<SummaryNode> root;
  std::optional<Failure> failure;

  WorkspaceAppContextSummary() = default;
  explicit WorkspaceAppContextSummary(Failure failure) : failure(std::move(failure)) {}
};
using AppContextSummaryReply = Accessibility::Response::WorkspaceAppContextSummary;
BOOST_DESCRIBE_STRUCT(AppContextSummaryReply::FocusedWindow, (), (title, documentURL, fileName))
BOOST_DESCRIBE_STRUCT(AppContextSummaryReply::FocusedElement, (), (id, role, title, valuePreview))
BOOST_DESCRIBE_STRUCT(AppContextSummaryReply::SummaryNode, (), (id, role, title, valuePreview, children))
constexpr TypeNameDeclaration codingTypeName(Tag<AppContextSummaryReply::SummaryNode>) {
  return {"TolvaneMacOSUtils", "XPC.Accessibility.Response.WorkspaceAppContextSummary.SummaryNode"};
}
BOOST_DESCRIBE_STRUCT(AppContextSummaryReply, (),
                      (app, bundleId, focusedWindow, focusedElement, selectedText, root, failure))
constexpr TypeNameDeclaration codingTypeName(Tag<AppContextSummaryReply>) {
  return {"TolvaneMacOSUtils", "XPC.Accessibility.Response.WorkspaceAppContextSummary"};
}

// One node described in full, with its children described the same way;
// `failure` is set on the top node when the detail could not be made.
struct Accessibility::Response::WorkspaceAppContextNodeDetail {
  std::string id;
  std::optional<std::string> role;
  std::optional<std::string> subrole;
  std::optional<std::string> title;
  std::optional<std::string> description;
  std::optional<std::string> help;
  std::optional<std::string> value;
  std::optional<std::string> selectedText;
  std::optional<std::string> identifier;
  std::optional<bool> isEnabled;  // absent when unreadable
  std::optional<bool> isFocused;
  std::optional<std::vector<WorkspaceAppContextNodeDetail>> children;
  std::optional<Failure> failure;

  WorkspaceAppContextNodeDetail() = default;
  // The failed reply for the requested node: every attribute absent.
  WorkspaceAppContextNodeDetail(std::string id, Failure failure) : id(std::move(id)), failure(std::move(failure)) {}
};
using NodeDetailReply = Accessibility::Response::WorkspaceAppContextNodeDetail;
BOOST_DESCRIBE_STRUCT(NodeDetailReply, (),
                      (id, role, subrole, title, description, help, value, selectedText, identifier, isEnabled,
                       isFocused, children, failure))
constexpr TypeNameDeclaration codingTypeName(Tag<NodeDetailReply>) {
  return {"TolvaneMacOSUtils", "XPC.Accessibility.Response.WorkspaceAppContextNodeDetail"};
}

}  // namespace tolvane::XPC
