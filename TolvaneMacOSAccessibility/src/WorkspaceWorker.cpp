#include "TolvaneMacOSAccessibility/WorkspaceWorker.hpp"

#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "AppKit/NSRunningApplication.hpp"
#include "AppKit/NSWorkspace.hpp"
#include "MainThread.hpp"
#include "TolvaneKit/Text/String.hpp"
#include "TolvaneLog/Logger.hpp"
#include "TolvaneMacOSAccessibility/Log+Accessibility.hpp"
#include "TolvaneMacOSUtils/Accessibility/AXUIElement+Names.hpp"
#include "TolvaneMacOSUtils/Accessibility/AXUIElement+Notification.hpp"
#include "TolvaneMacOSUtils/Accessibility/AXUIElement+Operations.hpp"

namespace tolvane::MacOSAccessibility {

namespace {

using Response = XPC::Accessibility::Response;
using Failure = Response::Failure;
using AX = AXUIElement::Attribute<>;

constexpr double kMessagingTimeout = 1.5;
constexpr std::int64_t kNodeBudget = 3000;
constexpr Duration kTimeBudget = std::chrono::seconds(3);
// Nodes at depths 0 to 39 may have children; depth 40 never does.
constexpr int kDeepestParent = 39;
constexpr std::size_t kPreviewCharacters = 50;
constexpr std::int64_t kLongTextCharacters = 2000;
constexpr std::string_view kEllipsis = "...";

bool isTextRole(std::string_view role) { return role == "AXTextArea" || role == "AXTextField" || role == "AXWebArea"; }

bool isListRole(std::string_view role) {
  return role == "AXTable" || role == "AXOutline" || role == "AXList" || role == "AXScrollArea";
}

AXUIElement::Attribute<std::string> roleText() { return AXUIElement::Attribute<std::string>("AXRole"); }
AXUIElement::Attribute<std::string> subroleText() { return AXUIElement::Attribute<std::string>("AXSubrole"); }

// One tree build's allowance: nodes still to visit and the uptime at which
// it stops adding children. Shared by every node of one build.
class TraversalBudget {
 public:
  explicit TraversalBudget(const Clock& uptime) : uptime_(uptime), deadline_(uptime.now() + kTimeBudget) {}

  void visit() { --remainingNodes_; }
  bool isExhausted() const { return remainingNodes_ < 1 || uptime_.now() >= deadline_; }

 private:
  const Clock& uptime_;
  std::int64_t remainingNodes_ = kNodeBudget;
  ClockInstant deadline_;
};

// Sets the process-wide messaging time-out for one call and puts the
// default back however the call ends. Failures to set either are ignored.
class MessagingTimeoutScope {
 public:
  MessagingTimeoutScope() { set(kMessagingTimeout); }
  ~MessagingTimeoutScope() { set(std::nullopt); }
  MessagingTimeoutScope(const MessagingTimeoutScope&) = delete;
  MessagingTimeoutScope& operator=(const MessagingTimeoutScope&) = delete;

 private:
  static void set(std::optional<double> seconds) {
    try {
      AXUIElement::system().setTimeout(seconds);
    } catch (const AXUIElement::Error&) {
      // The call works with whatever time-out the process has.
    }
  }
};

template <class Work>
auto framed(Work work) {
  requireMainThread();
  if (!AXUIElement::isProcessTrusted()) throw Failure::accessibilityPermissionMissing();
  MessagingTimeoutScope timeout;
  return work();
}

template <class FocusedWindow>
std::optional<FocusedWindow> focusedWindowOf(const AXUIElement& application) {
  auto window = application[AX::focusedWindow()];
  if (!window) return std::nullopt;
  FocusedWindow focused;
  focused.title = (*window)[AX::title()];
  focused.documentURL = (*window)[AX::documentURL()];
  focused.fileName = (*window)[AX::fileName()];
  return focused;
}

bool isStandardWorkspaceWindow(const AXUIElement& window) {
  auto role = window[roleText()];
  if (!role || *role != "AXWindow") return false;
  auto subrole = window[subroleText()];
  return subrole && (*subrole == "AXStandardWindow" || *subrole == "AXDialog");
}

std::vector<AXUIElement> traversalChildren(const AXUIElement& element) {
  auto children = element[AX::childElements()].value_or(std::vector<AXUIElement>{});
  if (children.size() < 2) return children;
  auto role = element[roleText()];
  if (!role || !isListRole(*role)) return children;
  std::optional<std::vector<AXUIElement>> candidate;
  auto rows = element[AX::rowElements()];
  if (rows && !rows->empty() && children.size() >= rows->size()) {
    auto visible = element[AX::visibleRowElements()];
    if (visible && !visible->empty() && visible->size() < rows->size()) candidate = std::move(visible);
  }
  if (!candidate) {
    auto visible = element[AX::visibleChildElements()];
    if (visible && !visible->empty()) candidate = std::move(visible);
  }
  if (candidate && candidate->size() < children.size()) return std::move(*candidate);
  return children;
}

std::vector<AXUIElement> summaryChildren(const AXUIElement& element) {
  std::vector<AXUIElement> kept;
  for (auto& child : traversalChildren(element)) {
    auto role = child[roleText()];
    if (role && *role == "AXMenuBar") continue;
    kept.push_back(std::move(child));
  }
  return kept;
}

std::optional<AXUIElement> focusedElementOf(const AXUIElement& application) {
  if (auto focused = application[AX::focusedElement()]) return focused;
  // Some applications build their accessibility tree only once asked to.
  application.set(AX::isManuallyAccessible(), true);
  return application[AX::focusedElement()];
}

std::optional<std::string> valuePreview(const AXUIElement& element, const std::optional<std::string>& role) {
  if (role && isTextRole(*role)) {
    auto count = element[AX::charactersCount()];
    if (count && *count > kLongTextCharacters) {
      std::optional<std::string> head;
      try {
        head = element.attribute(AXUIElement::ParameterizedAttribute<>::stringForRange(),
                                 Foundation::CFRange{0, static_cast<std::int64_t>(kPreviewCharacters)});
      } catch (const AXUIElement::Error&) {
        head.reset();
      }
      if (head && !head->empty()) return *head + std::string(kEllipsis);
    }
  }
  auto value = element[AX::value<std::string>()];
  if (!value) return std::nullopt;
  auto clusters = characters(*value);
  if (clusters.size() <= kPreviewCharacters) return value;
  const auto& last = clusters[kPreviewCharacters - 1];
  auto end = static_cast<std::size_t>(last.data() - value->data()) + last.size();
  return value->substr(0, end) + std::string(kEllipsis);
}

std::string childId(const std::string& parent, std::size_t position) { return parent + "." + std::to_string(position); }

Response::WorkspaceAppContextSummary::SummaryNode summaryNode(const AXUIElement& element, const std::string& id,
                                                              int depth, TraversalBudget& budget) {
  budget.visit();
  Response::WorkspaceAppContextSummary::SummaryNode node;
  node.id = id;
  node.role = element[roleText()];
  node.title = element[AX::title()];
  if (depth <= kDeepestParent && !budget.isExhausted()) {
    auto children = summaryChildren(element);
    if (!children.empty()) {
      std::vector<Response::WorkspaceAppContextSummary::SummaryNode> nodes;
      for (std::size_t position = 0; position < children.size(); ++position) {
        nodes.push_back(summaryNode(children[position], childId(id, position), depth + 1, budget));
        if (budget.isExhausted()) break;
      }
      node.children = std::move(nodes);
    }
  }
  node.valuePreview = valuePreview(element, node.role);
  return node;
}

// The value as text, an integer in decimal, or a Boolean; by the object's
// own kind, since a Boolean is never a number.
std::optional<std::string> detailValue(const AXUIElement& element) {
  std::optional<CoreFoundation::PropertyList> value;
  try {
    value = element.attribute(std::string_view("AXValue"));
  } catch (const AXUIElement::Error&) {
    return std::nullopt;
  }
  if (!value) return std::nullopt;
  if (const auto* text = value->get<std::string>()) return *text;
  if (const auto* flag = value->get<bool>()) return *flag ? "true" : "false";
  if (const auto* number = value->get<CoreFoundation::Number>()) {
    if (const auto* integer = std::get_if<std::int64_t>(&number->value)) return std::to_string(*integer);
    if (const auto* natural = std::get_if<std::uint64_t>(&number->value)) return std::to_string(*natural);
    // A floating-point number counts only when it is a whole number in range.
    double real = std::get<double>(number->value);
    constexpr double kLimit = 9223372036854775808.0;  // 2^63
    if (std::isfinite(real) && std::trunc(real) == real && real >= -kLimit && real < kLimit) {
      return std::to_string(static_cast<std::int64_t>(real));
    }
  }
  return std::nullopt;
}

std::optional<std::string> detailSelectedText(const AXUIElement& element, const std::optional<std::string>& role) {
  if (role && isTextRole(*role)) {
    try {
      return element.selectionText();
    } catch (const AXUIElement::Error&) {
      return std::nullopt;
    }
  }
  return element[AX::selectedText()];
}

Response::WorkspaceAppContextNodeDetail detailNode(const AXUIElement& element, const std::string& id, int depth,
                                                   TraversalBudget& budget) {
  budget.visit();
  Response::WorkspaceAppContextNodeDetail node;
  node.id = id;
  node.role = element[roleText()];
  node.subrole = element[subroleText()];
  node.title = element[AX::title()];
  node.description = element[AX::description()];
  node.help = element[AX::help()];
  node.value = detailValue(element);
  node.selectedText = detailSelectedText(element, node.role);
  node.identifier = element[AX::identifier()];
  node.isEnabled = element[AX::isEnabled()];
  node.isFocused = element[AX::isFocused()];
  if (depth <= kDeepestParent && !budget.isExhausted()) {
    auto children = traversalChildren(element);
    if (!children.empty()) {
      std::vector<Response::WorkspaceAppContextNodeDetail> nodes;
      for (std::size_t position = 0; position < children.size(); ++position) {
        nodes.push_back(detailNode(children[position], childId(id, position), depth + 1, budget));
        if (budget.isExhausted()) break;
      }
      node.children = std::move(nodes);
    }
  }
  return node;
}

// A piece of a node identifier as a position: decimal, an optional sign.
std::optional<std::int64_t> position(std::string_view piece) {
  std::size_t start = 0;
  bool negative = false;
  if (!piece.empty() && (piece[0] == '+' || piece[0] == '-')) {
    negative = piece[0] == '-';
    start = 1;
  }
  if (start == piece.size()) return std::nullopt;
  std::int64_t value = 0;
  for (std::size_t index = start; index < piece.size(); ++index) {
    char digit = piece[index];
    if (digit < '0' || digit > '9') return std::nullopt;
    // Anything past the largest child list is out of range anyway.
    if (value > 1'000'000'000) return std::nullopt;
    value = value * 10 + (digit - '0');
  }
  return negative ? -value : value;
}

std::optional<AXUIElement> resolveNode(pid_t pid, const std::string& nodeId) {
  auto application = AXUIElement::application(pid);
  if (nodeId == XPC::Accessibility::Request::WorkspaceAppContextNodeDetail::focusedNodeId) {
    return focusedElementOf(application);
  }
  std::vector<std::string_view> pieces;
  std::string_view rest(nodeId);
  while (true) {
    auto dot = rest.find('.');
    auto piece = rest.substr(0, dot);
    if (!piece.empty()) pieces.push_back(piece);
    if (dot == std::string_view::npos) break;
    rest.remove_prefix(dot + 1);
  }
  if (pieces.empty() || pieces.front() != "n0") return std::nullopt;
  auto current = application;
  for (std::size_t index = 1; index < pieces.size(); ++index) {
    auto at = position(pieces[index]);
    if (!at) return std::nullopt;
    auto children = summaryChildren(current);
    if (*at < 0 || static_cast<std::uint64_t>(*at) >= children.size()) return std::nullopt;
    current = children[static_cast<std::size_t>(*at)];
  }
  return current;
}

Response::WorkspaceSummary::Application workspaceApplicationRecord(const AppKit::NSRunningApplication& application) {
  return {application.processIdentifier, application.localizedName, application.bundleIdentifier};
}

}  // namespace

WorkspaceWorker::WorkspaceWorker(std::shared_ptr<const Clock> uptime) : uptime_(std::move(uptime)) {}

WorkspaceWorker::~WorkspaceWorker() {
  Log::logger::debug(Log::Domains::Accessibility{}, Log::Message("WorkspaceWorker deinitialized"));
}

Response::WorkspaceSummary WorkspaceWorker::workspaceSummary() {
  return framed([] {
    auto workspace = AppKit::NSWorkspace::shared();
    Response::WorkspaceSummary summary;
    auto frontmost = workspace.frontmostApplication();
    if (frontmost) {
      summary.frontmostApplication = workspaceApplicationRecord(*frontmost);
      summary.focusedWindow = focusedWindowOf<Response::WorkspaceSummary::FocusedWindow>(
          AXUIElement::application(frontmost->processIdentifier));
    }
    for (const auto& application : workspace.runningApplications()) {
      if (application.activationPolicy != AppKit::NSApplicationActivationPolicy::regular) continue;
      auto element = AXUIElement::application(application.processIdentifier);
      auto windows = element[AX::windows()].value_or(std::vector<AXUIElement>{});
      auto focused = element[AX::focusedWindow()];
      bool isFrontmost = frontmost && frontmost->processIdentifier == application.processIdentifier;
      for (std::size_t index = 0; index < windows.size(); ++index) {
        const auto& window = windows[index];
        if (!isStandardWorkspaceWindow(window)) continue;
        Response::WorkspaceSummary::Window record;
        record.id = std::to_string(application.processIdentifier) + "_index_" + std::to_string(index);
        record.processId = application.processIdentifier;
        record.title = window[AX::title()];
        if (!record.title) record.title = application.localizedName;
        if (auto point = window[AX::position()])
          record.position = Response::WorkspaceSummary::Position{point->x, point->y};
        if (auto size = window[AX::size()]) record.size = Response::WorkspaceSummary::Size{size->width, size->height};
        record.isFocused = isFrontmost && focused && *focused == window;
        record.isMinimized = window[AX::isMinimized()].value_or(false);
        record.isFullscreen = window[AX::isFullscreenWindow()].value_or(false);
        record.application = workspaceApplicationRecord(application);
        summary.windows.push_back(std::move(record));
      }
    }
    return summary;
  });
}

Response::WorkspaceAppContextSummary WorkspaceWorker::appContextSummary(std::int32_t pid) {
  return framed([this, pid] {
    auto element = AXUIElement::application(pid);
    auto running = AppKit::NSWorkspace::shared().runningApplication(pid);
    Response::WorkspaceAppContextSummary summary;
    summary.focusedWindow = focusedWindowOf<Response::WorkspaceAppContextSummary::FocusedWindow>(element);
    auto focused = focusedElementOf(element);
    TraversalBudget budget(*uptime_);
    summary.root = summaryNode(element, "n0", 0, budget);
    if (running && running->localizedName) {
      summary.app = running->localizedName;
    } else {
      summary.app = element[AX::title()];
    }
    if (running) summary.bundleId = running->bundleIdentifier;
    if (focused) {
      Response::WorkspaceAppContextSummary::FocusedElement record;
      record.id = std::string(XPC::Accessibility::Request::WorkspaceAppContextNodeDetail::focusedNodeId);
      record.role = (*focused)[roleText()];
      record.title = (*focused)[AX::title()];
      record.valuePreview = valuePreview(*focused, record.role);
      summary.focusedElement = std::move(record);
      try {
        summary.selectedText = focused->selectionText();
      } catch (const AXUIElement::Error&) {
        summary.selectedText.reset();
      }
    }
    return summary;
  });
}

Response::WorkspaceAppContextNodeDetail WorkspaceWorker::appContextNodeDetail(std::int32_t pid,
                                                                              const std::string& nodeId) {
  return framed([this, pid, &nodeId] {
    auto element = resolveNode(pid, nodeId);
    if (!element) {
      throw Failure::elementNotFound("Node with ID '" + nodeId +
                                     "' was not found in the current accessibility snapshot.");
    }
    TraversalBudget budget(*uptime_);
    return detailNode(*element, nodeId, 0, budget);
  });
}

}  // namespace tolvane::MacOSAccessibility
