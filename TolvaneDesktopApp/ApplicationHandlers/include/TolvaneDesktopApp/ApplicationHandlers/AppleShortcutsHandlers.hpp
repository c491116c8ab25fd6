#pragma once

#include <boost/describe.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/Data.hpp"
#include "Foundation/Error.hpp"
#include "TolvaneIPC/IPCComponent.hpp"
#include "TolvaneIPC/RequestHandlerRegistry.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"
#include "TolvaneMacOSUtils/ShortcutsApp/AppleShortcut.hpp"

// The user's shortcuts of the Shortcuts app, listed and run through the
// shared bridge; identifiers travel as upper-case UUID texts.
namespace tolvane::ApplicationHandlers {

// "appleShortcuts.getAllAppleShortcuts": the bridge's shortcuts in its
// order, as a bare list; the bridge's error fails the request.
struct AppleShortcutsGetAllAppleShortcutsHandler {
  struct Shortcut {
    struct Folder {
      std::optional<std::string> id;
      std::string name;
      bool operator==(const Folder&) const = default;
    };
    std::optional<std::string> id;
    std::string name;
    std::optional<bool> acceptsInput;
    std::optional<std::string> imagePath;
    std::optional<Folder> folder;
    bool operator==(const Shortcut&) const = default;
  };
  using Output = std::vector<Shortcut>;
  static constexpr std::string_view method = "appleShortcuts.getAllAppleShortcuts";
  static Async<Output> handle(IPCComponent source);

  static Shortcut shortcut(const AppleShortcut& shortcut);
};

// "appleShortcuts.runAppleShortcut": runs the shortcut by identifier (a text
// that is no UUID counts as none) or name; every outcome is a reply
// record, a failure's with the error's localized description.
struct AppleShortcutsRunAppleShortcutHandler {
  struct Input {
    std::optional<std::string> id;
    std::string name;
    std::optional<std::string> input;
  };
  struct Output {
    bool success = false;
    // The output as UTF-8 text, else its Base64 text; absent without one.
    std::optional<std::string> data;
    std::optional<std::string> error;
    bool operator==(const Output&) const = default;
  };
  static constexpr std::string_view method = "appleShortcuts.runAppleShortcut";
  static Async<Output> handle(Input input, IPCComponent source);

  // The reply of a run that returned `data`, or that failed with `error`.
  static Output succeeded(const std::optional<Foundation::Data>& data);
  static Output failed(const Foundation::AnyError& error);
};

BOOST_DESCRIBE_STRUCT(AppleShortcutsGetAllAppleShortcutsHandler::Shortcut::Folder, (), (id, name))
BOOST_DESCRIBE_STRUCT(AppleShortcutsGetAllAppleShortcutsHandler::Shortcut, (),
                      (id, name, acceptsInput, imagePath, folder))
BOOST_DESCRIBE_STRUCT(AppleShortcutsRunAppleShortcutHandler::Input, (), (id, name, input))
BOOST_DESCRIBE_STRUCT(AppleShortcutsRunAppleShortcutHandler::Output, (), (success, data, error))

// Puts both handlers into their slots.
RequestHandlerSlots& replaceAppleShortcutsHandlers(RequestHandlerSlots& slots);

}  // namespace tolvane::ApplicationHandlers
