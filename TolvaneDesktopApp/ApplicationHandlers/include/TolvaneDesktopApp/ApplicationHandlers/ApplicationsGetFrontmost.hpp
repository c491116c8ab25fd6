#pragma once

#include <boost/describe.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/Error.hpp"
#include "TolvaneIPC/FrontendIdentifier.hpp"
#include "TolvaneIPC/IPCComponent.hpp"
#include "TolvaneIPC/RequestHandlerRegistry.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

// Which application the user was working in, and what its front window
// shows, even while one of the program's own windows is in front: both
// start from the frontmost history, never from the workspace's frontmost
// application.
namespace tolvane::ApplicationHandlers {

// No application to describe. No text of its own: the reply carries the
// platform's general description of the error.
class ApplicationsGetFrontmostError final : public Foundation::ErrorBase<ApplicationsGetFrontmostError> {
 public:
  enum class Case : std::uint8_t { unableToGetFrontmostApplication };

  ApplicationsGetFrontmostError() = default;
  Case value() const { return Case::unableToGetFrontmostApplication; }

  std::string typeName() const override { return "TolvaneDesktopApp.ApplicationsGetFrontmostHandler.Error"; }
  std::int64_t errorCode() const override { return 0; }
  std::string debugDescription() const override { return "unableToGetFrontmostApplication"; }
  bool operator==(const ApplicationsGetFrontmostError&) const { return true; }
};

// "applications.getFrontmost": the identity of the newest frontmost entry
// the request does not exclude. With `excludedIdentifiers` (even empty) the
// open windows of those pages are skipped and nothing else; without, the
// launcher window, and for every sender but the launcher page and the
// backend the key window too. The history is read on the main actor, the
// bundle off it. Throws `ApplicationsGetFrontmostError` without an entry or
// without a bundle at the application's bundle URL.
struct ApplicationsGetFrontmostHandler {
  struct Input {
    std::optional<std::vector<FrontendIdentifier>> excludedIdentifiers;
  };
  struct Output {
    // The bundle's plain path (`Foundation::sanitizedPath`), the
    // application identifier of the applications requests.
    std::string tolvaneAppId;
    // The bundle folder's name without its extension.
    std::string name;
    // The same as `tolvaneAppId`.
    std::string path;
    // Always filled: the bundle's name to show.
    std::optional<std::string> localizedName;
    std::optional<std::string> bundleId;
    bool operator==(const Output&) const = default;
  };
  using Error = ApplicationsGetFrontmostError;

  static constexpr std::string_view method = "applications.getFrontmost";
  static Async<Output> handle(Input input, IPCComponent source);
};

// The sources the window-context look-up may consult, as bit flags.
struct WindowContextSources {
  std::uint8_t rawValue = 0;

  static constexpr WindowContextSources webBrowsers() { return {1}; }
  static constexpr WindowContextSources finder() { return {2}; }
  static constexpr WindowContextSources documentApps() { return {4}; }

  constexpr bool contains(WindowContextSources other) const { return (rawValue & other.rawValue) == other.rawValue; }
  friend constexpr WindowContextSources operator|(WindowContextSources a, WindowContextSources b) {
    return {static_cast<std::uint8_t>(a.rawValue | b.rawValue)};
  }
  friend constexpr bool operator==(WindowContextSources, WindowContextSources) = default;
};

// "applications.getFrontmostWindowContext": what the front window of the
// newest frontmost entry shows: Finder's folder, a known browser's active
// tab, or with `includeDocumentApps` any other application's focused
// document. Skips the launcher window, and for every sender but the
// launcher page the key window too. Every failure of the look-up is the
// empty reply; nothing is logged.
struct ApplicationsGetFrontmostWindowContextHandler {
  struct Input {
    std::optional<bool> includeDocumentApps;
  };
  struct WindowContext {
    // The folder path, the page's URL or the document's reference.
    std::string path;
    std::string title;
    bool operator==(const WindowContext&) const = default;
  };
  struct Output {
    std::optional<WindowContext> context;
  };

  static constexpr std::string_view method = "applications.getFrontmostWindowContext";
  static Async<Output> handle(Input input, IPCComponent source);

  // 7 with `includeDocumentApps` true, else 3 (Finder and web browsers).
  static WindowContextSources sources(const Input& input);
  // The look-up: main actor. Throws `WindowContextLookupError` (or the
  // script's or accessibility's error) when there is no context.
  static Async<WindowContext> windowContext(bool skipKeyWindow, WindowContextSources sources);
};

// Why the look-up ended empty; never reaches a reply.
class WindowContextLookupError final : public Foundation::ErrorBase<WindowContextLookupError> {
 public:
  enum class Case : std::uint8_t {
    noContextFound,
    noFrontmostApplication,
    accessibilityPermissionMissing,
    noFocusedDocumentURL
  };

  explicit WindowContextLookupError(Case value) : value_(value) {}
  Case value() const { return value_; }

  std::string typeName() const override {
    return "TolvaneDesktopApp.ApplicationsGetFrontmostWindowContextHandler.Error";
  }
  std::int64_t errorCode() const override { return static_cast<std::int64_t>(value_); }
  std::string debugDescription() const override;
  bool operator==(const WindowContextLookupError& other) const { return value_ == other.value_; }

 private:
  Case value_;
};

BOOST_DESCRIBE_STRUCT(ApplicationsGetFrontmostHandler::Input, (), (excludedIdentifiers))
BOOST_DESCRIBE_STRUCT(ApplicationsGetFrontmostHandler::Output, (), (tolvaneAppId, name, path, localizedName, bundleId))
BOOST_DESCRIBE_STRUCT(ApplicationsGetFrontmostWindowContextHandler::Input, (), (includeDocumentApps))
BOOST_DESCRIBE_STRUCT(ApplicationsGetFrontmostWindowContextHandler::WindowContext, (), (path, title))
BOOST_DESCRIBE_STRUCT(ApplicationsGetFrontmostWindowContextHandler::Output, (), (context))

// Puts both handlers into their slots.
RequestHandlerSlots& replaceFrontmostHandlers(RequestHandlerSlots& slots);

}  // namespace tolvane::ApplicationHandlers
