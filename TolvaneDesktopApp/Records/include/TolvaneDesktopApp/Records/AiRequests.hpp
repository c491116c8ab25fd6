#pragma once

#include <optional>
#include <string>
#include <vector>

#include "TolvaneKit/Coding/Codable.hpp"

// The records of the "ai" requests that drive the AI chat page when its
// window opens with a request. Encoded only. Each carries "floating": the
// AI chat window is shown floating above other windows.
namespace tolvane {

// "ai.createNewChat": start a new chat.
struct AiCreateNewChatRequestInput {
  std::optional<std::string> query;
  std::optional<std::string> aiModeId;
  std::optional<std::string> modelId;
  // Passed through to the page.
  std::optional<std::string> mentionFormat;
  bool floating = false;
  bool operator==(const AiCreateNewChatRequestInput&) const = default;
};
BOOST_DESCRIBE_STRUCT(AiCreateNewChatRequestInput, (), (query, aiModeId, modelId, mentionFormat, floating))

// "ai.openChat": show an existing chat.
struct AiOpenChatRequestInput {
  std::string chatId;
  bool floating = false;
  bool operator==(const AiOpenChatRequestInput&) const = default;
};
BOOST_DESCRIBE_STRUCT(AiOpenChatRequestInput, (), (chatId, floating))

// "ai.attachFiles": files to attach to the chat.
struct AiAttachFilesRequestInput {
  std::vector<std::string> filePaths;
  bool floating = false;
  bool operator==(const AiAttachFilesRequestInput&) const = default;
};
BOOST_DESCRIBE_STRUCT(AiAttachFilesRequestInput, (), (filePaths, floating))

// "ai.addText": text to add to the chat's input.
struct AiAddTextRequestInput {
  std::string text;
  bool floating = false;
  bool operator==(const AiAddTextRequestInput&) const = default;
};
BOOST_DESCRIBE_STRUCT(AiAddTextRequestInput, (), (text, floating))

}  // namespace tolvane
