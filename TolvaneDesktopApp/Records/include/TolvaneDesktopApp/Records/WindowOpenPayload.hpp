#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "AppKit/NSScreen.hpp"
#include "TolvaneKit/Coding/Codable.hpp"

// What opening a page window carries. Each window kind looks for one of
// these and treats anything else as none. The whole is no wire record (a
// screen is no value of the wire); the handlers' inputs are.
namespace tolvane {

// Who opens the launcher with a context: the host (the reopen, the host's
// requests) or the onboarding's hand-over. The screen to open on; none lets
// the launcher choose.
struct MainWindowOpenContext {
  enum class Source : std::uint8_t { host, onboarding };
  Source source = Source::host;
  std::shared_ptr<AppKit::NSScreen> screen;
};

// "tolvane.showAiChatWindow".
struct TolvaneShowAiChatWindowHandler {
  struct Input {
    std::optional<std::string> query;
    std::optional<std::string> aiModeId;
    std::optional<std::string> modelId;
    std::optional<std::string> mentionFormat;
    bool floating = false;
    std::optional<std::vector<std::string>> filePaths;
    std::optional<std::string> text;
    std::optional<std::string> chatId;
    bool operator==(const Input&) const = default;
  };
};
BOOST_DESCRIBE_STRUCT(TolvaneShowAiChatWindowHandler::Input, (),
                      (query, aiModeId, modelId, mentionFormat, floating, filePaths, text, chatId))

// "tolvane.showSettingsWindow": the route to open at.
struct TolvaneShowSettingsWindowHandler {
  struct Input {
    std::optional<std::string> query;
    bool operator==(const Input&) const = default;
  };
};
BOOST_DESCRIBE_STRUCT(TolvaneShowSettingsWindowHandler::Input, (), (query))

// "tolvane.showThemeStudioWindow": the route to open at.
struct TolvaneShowThemeStudioWindowHandler {
  struct Input {
    std::optional<std::string> query;
    bool operator==(const Input&) const = default;
  };
};
BOOST_DESCRIBE_STRUCT(TolvaneShowThemeStudioWindowHandler::Input, (), (query))

// "tolvane.showNotesWindow": the note to show.
struct TolvaneShowNotesWindowHandler {
  struct Input {
    std::optional<std::string> noteId;
    bool operator==(const Input&) const = default;
  };
};
BOOST_DESCRIBE_STRUCT(TolvaneShowNotesWindowHandler::Input, (), (noteId))

// The payload of `open(page, payload)` and `toggle(page, payload)`: none,
// the launcher's context, or one window handler's input.
using WindowOpenPayload =
    std::variant<std::monostate, MainWindowOpenContext, TolvaneShowAiChatWindowHandler::Input,
                 TolvaneShowSettingsWindowHandler::Input, TolvaneShowThemeStudioWindowHandler::Input,
                 TolvaneShowNotesWindowHandler::Input>;

}  // namespace tolvane
