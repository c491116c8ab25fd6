#pragma once

#include <boost/describe.hpp>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TolvaneDesktopApp/Records/SettingsGetGeneralSettingsRequestOutput.hpp"
#include "TolvaneDesktopApp/Records/SettingsGetInternalExtensionSettingsRequestOutput.hpp"
#include "TolvaneDesktopApp/Snippets/SnippetActor+Configuration.hpp"
#include "TolvaneDesktopApp/Snippets/SnippetActor+Injector.hpp"
#include "TolvaneIPC/IPCComponent.hpp"
#include "TolvaneIPC/RequestHandlerRegistry.hpp"
#include "TolvaneKit/Coding/TypeName.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

namespace tolvane::Snippets {

// What the "snippets" handlers reach. An empty field is the program's own:
// the backend's settings request and the shared injection environment; the
// observer set-up has no default (the program fills it with the
// application object's, so this module does not link the observers).
// Swapped whole under a lock (never destroyed); read once per request.
struct Services {
  // "settings.getInternalExtensionSettings" of "e:t:snippets".
  std::function<Async<SettingsGetInternalExtensionSettingsRequestOutput>()> snippetSettings;
  // Main thread: the application object's `setUpSnippetActorsObserver`.
  std::function<void(SnippetActor::Configuration)> setUpSnippetActorsObserver;
  std::optional<SnippetActor::InjectionEnvironment> injection;
};
void setServices(Services services);
Services services();

// "snippets.expand": types the given text into the application with the
// typing focus now, whatever the automatic expansion setting. An empty
// text replies at once.
struct SnippetsExpandHandler {
  struct Input {
    std::string snippetId;
    std::string text;
    std::optional<std::string> html;
  };
  static constexpr std::string_view method = "snippets.expand";
  using Output = void;
  static Async<void> handle(Input input, IPCComponent source);
};

// "snippets.register" and "snippets.remove": with automatic expansion on,
// the native side fetches the backend's whole list again and reloads
// monitoring; the identifiers only count in the log.
struct SnippetsRegisterHandler {
  struct Input {
    std::vector<std::string> snippetIds;
    std::vector<std::string> keywords;
  };
  static constexpr std::string_view method = "snippets.register";
  using Output = void;
  static Async<void> handle(Input input, IPCComponent source);
};
struct SnippetsRemoveHandler {
  struct Input {
    std::vector<std::string> snippetIds;
  };
  static constexpr std::string_view method = "snippets.remove";
  using Output = void;
  static Async<void> handle(Input input, IPCComponent source);
};

BOOST_DESCRIBE_STRUCT(SnippetsExpandHandler::Input, (), (snippetId, text, html))
BOOST_DESCRIBE_STRUCT(SnippetsRegisterHandler::Input, (), (snippetIds, keywords))
BOOST_DESCRIBE_STRUCT(SnippetsRemoveHandler::Input, (), (snippetIds))
constexpr TypeNameDeclaration codingTypeName(Tag<SnippetsExpandHandler::Input>) {
  return {"TolvaneDesktopApp", "SnippetsExpandHandler.Input"};
}
constexpr TypeNameDeclaration codingTypeName(Tag<SnippetsRegisterHandler::Input>) {
  return {"TolvaneDesktopApp", "SnippetsRegisterHandler.Input"};
}
constexpr TypeNameDeclaration codingTypeName(Tag<SnippetsRemoveHandler::Input>) {
  return {"TolvaneDesktopApp", "SnippetsRemoveHandler.Input"};
}

// Puts the three handlers into their slots.
RequestHandlerSlots& replaceSnippetHandlers(RequestHandlerSlots& slots);

}  // namespace tolvane::Snippets
