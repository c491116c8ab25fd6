#pragma once

// The accessibility service's message family: the namespaces of its requests
// and replies and the shared failure of its replies. The records are defined
// in the family's headers (XPC+Accessibility+MenuBar.hpp and siblings).

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "Foundation/Error.hpp"
#include "TolvaneKit/Coding/Codable.hpp"
#include "TolvaneMacOSUtils/XPC/XPC+Conventions.hpp"

namespace tolvane::XPC {

// The main application's side of the accessibility service: the namespaces
// of its messages and its client, `Accessibility::Client` (the actor, in
// XPC+Accessibility+Client.hpp; its operations name the messages, which are
// defined after this class).
class Accessibility {
 public:
  // Requests and the streamed report carry an "id" equal to their type name.
  template <class Self>
  using IdentifiableMessage = XPC::IdentifiableMessage<Self>;

  struct Request;
  struct Response;
  class Client;
};

struct Accessibility::Request {
  struct AppMenuBar;
  struct ObserveMenuBarChange;
  struct PressMenuItem;
  struct GetAllWindows;
  struct SwitchToWindow;
  struct CloseWindow;
  struct MinimizeWindow;
  struct ToggleFullscreen;
  struct StartSnippetInjection;
  struct CancelSnippetInjection;
  struct WarmUp;
  struct StartWebsiteBlocking;
  struct StopWebsiteBlocking;
  struct RestoreWebsiteInBrowser;
  struct WorkspaceSummary;
  struct WorkspaceAppContextSummary;
  struct WorkspaceAppContextNodeDetail;
};

struct Accessibility::Response {
  class Failure;
  struct AppMenuBar;
  struct Navigation;
  struct InjectSnippet;
  struct SnippetInjectionCompleted;
  struct WorkspaceSummary;
  struct WorkspaceAppContextSummary;
  struct WorkspaceAppContextNodeDetail;
};

// The failure that the menu-bar and workspace replies carry: coded with one
// key, the case name, holding the payload ("description") or an empty object.
class Accessibility::Response::Failure : public Foundation::ErrorBase<Failure> {
 public:
  struct AccessibilityPermissionMissing {
    bool operator==(const AccessibilityPermissionMissing&) const = default;
  };
  struct ElementNotFound {
    std::string description;
    bool operator==(const ElementNotFound&) const = default;
  };
  struct OperationFailed {
    std::string description;
    bool operator==(const OperationFailed&) const = default;
  };
  using Case = std::variant<AccessibilityPermissionMissing, ElementNotFound, OperationFailed>;

  Failure() = default;
  explicit Failure(Case value) : value_(std::move(value)) {}
  static Failure accessibilityPermissionMissing() { return Failure(AccessibilityPermissionMissing{}); }
  static Failure elementNotFound(std::string description) { return Failure(ElementNotFound{std::move(description)}); }
  static Failure operationFailed(std::string description) { return Failure(OperationFailed{std::move(description)}); }

  const Case& value() const { return value_; }
  bool operator==(const Failure& other) const { return value_ == other.value_; }

  std::string typeName() const override { return "TolvaneMacOSUtils.XPC.Accessibility.Response.Failure"; }
  std::int64_t errorCode() const override { return static_cast<std::int64_t>(value_.index()); }
  std::optional<std::string> errorDescription() const override;
  std::string debugDescription() const override;

 private:
  Case value_;
};

constexpr TypeNameDeclaration codingTypeName(Tag<Accessibility::Response::Failure>) {
  return {"TolvaneMacOSUtils", "XPC.Accessibility.Response.Failure"};
}
void encode(Encoder& encoder, const Accessibility::Response::Failure& failure);
Accessibility::Response::Failure decode(Decoder& decoder, Tag<Accessibility::Response::Failure>);

// Helpers of the family's raw-value enumerations: the raw value is the case
// name, in declaration order.
template <class E, std::size_t N>
std::string_view caseName(const std::array<std::string_view, N>& names, E value) {
  return names[static_cast<std::size_t>(value)];
}
template <class E, std::size_t N>
std::optional<E> caseNamed(const std::array<std::string_view, N>& names, std::string_view text) {
  for (std::size_t i = 0; i < N; ++i) {
    if (names[i] == text) return static_cast<E>(i);
  }
  return std::nullopt;
}

}  // namespace tolvane::XPC
