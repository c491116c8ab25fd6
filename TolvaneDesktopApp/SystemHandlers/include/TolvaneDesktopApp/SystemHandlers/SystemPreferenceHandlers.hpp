#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Foundation/Error.hpp"
#include "Foundation/URL.hpp"
#include "TolvaneIPC/IPCComponent.hpp"
#include "TolvaneKit/Coding/Codable.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

// The settings panes: opened in the system's settings (at a sub-page when
// asked) or shown selected in the file viewer.
namespace tolvane::SystemHandlers {

// "system.openPreference": the bundle at `path` opened through its
// settings URL when it declares the scheme ("x-apple.systempreferences:"
// its identifier, "?" the trimmed query), else as a file (the query then
// means nothing). On the request's executor.
struct SystemOpenPreferenceHandler {
  struct Input {
    std::string path;
    std::optional<std::string> query;
  };
  // No bundle at the path, or no URL from its parts. No text of its own.
  class Error final : public Foundation::ErrorBase<Error> {
   public:
    enum class Case : std::uint8_t { invalidURL };
    std::string typeName() const override { return "TolvaneDesktopApp.SystemOpenPreferenceHandler.Error"; }
    std::string debugDescription() const override { return "invalidURL"; }
    std::int64_t errorCode() const override { return 0; }
  };
  static constexpr std::string_view method = "system.openPreference";
  using Output = void;
  static Async<void> handle(Input input, IPCComponent source);
};
BOOST_DESCRIBE_STRUCT(SystemOpenPreferenceHandler::Input, (), (path, query))

// The settings URL of a bundle identifier (or a bundle's last path
// component) with an optional query, trimmed of white space and line
// breaks; nothing when no URL can be formed.
std::optional<Foundation::URL> settingsURL(std::string_view identifier, const std::optional<std::string>& query);

// "system.revealPreference": the bundle (a file URL or a plain absolute
// path) shown selected in the file viewer, the application activated
// first; the reveal on the main actor.
struct SystemRevealPreferenceHandler {
  struct Input {
    Foundation::URL path = *Foundation::URL::fromString("about:blank");
  };
  // Nothing exists at the path. No text of its own.
  class Error final : public Foundation::ErrorBase<Error> {
   public:
    enum class Case : std::uint8_t { prefPaneNotFound };
    std::string typeName() const override { return "TolvaneDesktopApp.SystemRevealPreferenceHandler.Error"; }
    std::string debugDescription() const override { return "prefPaneNotFound"; }
    std::int64_t errorCode() const override { return 0; }
  };
  static constexpr std::string_view method = "system.revealPreference";
  using Output = void;
  static Async<void> handle(Input input, IPCComponent source);
};
BOOST_DESCRIBE_STRUCT(SystemRevealPreferenceHandler::Input, (), (path))

}  // namespace tolvane::SystemHandlers
