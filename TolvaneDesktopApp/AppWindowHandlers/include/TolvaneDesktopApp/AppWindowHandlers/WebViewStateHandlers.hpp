#pragma once

#include <boost/describe.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Foundation/Error.hpp"
#include "TolvaneIPC/FrontendIdentifier.hpp"
#include "TolvaneIPC/IPCComponent.hpp"
#include "TolvaneIPC/RequestHandlerRegistry.hpp"
#include "TolvaneKit/Coding/TypeName.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

// The "tolvane" requests about the web views that host the pages: a page's
// own loading progress (raised on its web view, with the window's context
// pushed to a page that is ready), the inspector of the frontmost page
// window, the inspectability toggle and the launcher's web-content reset.
// Stateless handlers; each does its work on the main actor, over the
// installed services (`AppWindowHandlers::services`).
namespace tolvane::NSWindow {
class WebHost;
}

namespace tolvane::AppWindowHandlers {

// "tolvane.webViewStateChanged": raises the sending page's web view load
// state (the launcher's replacement's while the launcher is ready and a
// replacement is being built); on "ready" pushes the appearance, the
// keyboard layout selection, the frontmost and the menu-bar-owning
// applications to the page, in that order, the first failure ending them.
// Runs in a main-actor task of its own ("Web View State Changed Handler",
// high priority) that the request awaits. A backend source fails with
// "Unexpected non webview source backend", a page without a window with
// "Failed to find window for " and the page.
struct TolvaneWebViewStateChangedHandler {
  // "initialized", "ready"; any other text fails the decoding.
  enum class State : std::uint8_t { initialized, ready };
  struct Input {
    State state = State::initialized;
  };
  static constexpr std::string_view method = "tolvane.webViewStateChanged";
  using Output = void;
  static Async<void> handle(Input input, IPCComponent source);
};

// "tolvane.inspectWebView": activates the application, then closes the
// inspector whose window was the last frontmost one, or opens a detached
// inspector for the last frontmost page window (the launcher's page when
// that window hosts no page). Fails with `InspectWebViewError`
// (`missingWebViewForFrontmostWindow`) when no page can be inspected, and
// with the engine's errors of the inspector and its preference.
struct TolvaneInspectWebViewHandler {
  static constexpr std::string_view method = "tolvane.inspectWebView";
  using Output = void;
  static Async<void> handle(IPCComponent source);
};

// "tolvane.toggleInspectWebView": posts "toggleAllowInspectingWebViews"
// for the page windows to follow and answers the negation of whether the
// launcher's web view is inspectable now (false without a launcher page).
struct TolvaneToggleInspectWebViewHandler {
  static constexpr std::string_view method = "tolvane.toggleInspectWebView";
  using Output = bool;
  static Async<bool> handle(IPCComponent source);
};

// "tolvane.scheduleWebContentProcessReset": asks the window controller to
// schedule the launcher's web-content reset (it decides whether one may
// run); never fails.
struct TolvaneScheduleWebContentProcessResetHandler {
  static constexpr std::string_view method = "tolvane.scheduleWebContentProcessReset";
  using Output = void;
  static Async<void> handle(IPCComponent source);
};

// The inspector request's own failure. No text of its own: the reply
// carries the platform's general description of the error.
class InspectWebViewError final : public Foundation::ErrorBase<InspectWebViewError> {
 public:
  enum class Case : std::uint8_t { missingWebViewForFrontmostWindow };

  explicit InspectWebViewError(Case value) : value_(value) {}
  Case value() const { return value_; }

  std::string typeName() const override { return "TolvaneDesktopApp.TolvaneInspectWebViewHandler.Error"; }
  std::int64_t errorCode() const override { return static_cast<std::int64_t>(value_); }
  bool operator==(const InspectWebViewError& other) const { return value_ == other.value_; }

 private:
  Case value_;
};

// The page state sync of a ready page: the four pushes of
// "tolvane.webViewStateChanged" to the page of `window`, in order, the
// first failure thrown. Main actor. A window without a page is a
// "Failed to find window for main" failure.
Async<void> syncWebViewState(std::shared_ptr<NSWindow::WebHost> window);

// The raw values of the report's state, beside the project's own (which
// stay visible here).
using ::tolvane::fromRawValue;
using ::tolvane::rawValue;
std::string_view rawValue(TolvaneWebViewStateChangedHandler::State state);
std::optional<TolvaneWebViewStateChangedHandler::State> fromRawValue(Tag<TolvaneWebViewStateChangedHandler::State>,
                                                                     std::string_view text);
constexpr TypeNameDeclaration codingTypeName(Tag<TolvaneWebViewStateChangedHandler::State>) {
  return {"TolvaneDesktopApp", "TolvaneWebViewStateChangedHandler.State"};
}

BOOST_DESCRIBE_STRUCT(TolvaneWebViewStateChangedHandler::Input, (), (state))

}  // namespace tolvane::AppWindowHandlers

namespace tolvane {

// Puts the four handlers into their slots.
RequestHandlerSlots& replaceWebViewStateHandlers(RequestHandlerSlots& slots);

}  // namespace tolvane
