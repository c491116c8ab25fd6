#include "TolvaneDesktopApp/Records/WindowOpenPayload.hpp"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "RecordTestSupport.hpp"

using namespace tolvane;

namespace {

TEST(WindowOpenPayloadTest, TheWindowHandlersInputsDecodeFromTheirKeys) {
  auto chat = JSON::decoder().decode<TolvaneShowAiChatWindowHandler::Input>(
      R"({"query":"q","aiModeId":"m","modelId":"o","mentionFormat":"f","floating":true,)"
      R"("filePaths":["/a","/b"],"text":"t","chatId":"c"})");
  EXPECT_EQ(chat, (TolvaneShowAiChatWindowHandler::Input{"q", "m", "o", "f", true, std::vector<std::string>{"/a", "/b"},
                                                         "t", "c"}));
  EXPECT_EQ(JSON::decoder().decode<TolvaneShowAiChatWindowHandler::Input>(R"({"floating":false})"),
            TolvaneShowAiChatWindowHandler::Input{});
  EXPECT_EQ(JSON::decoder().decode<TolvaneShowSettingsWindowHandler::Input>(R"({"query":"/extensions"})").query,
            "/extensions");
  EXPECT_EQ(JSON::decoder().decode<TolvaneShowThemeStudioWindowHandler::Input>(R"({})").query, std::nullopt);
  EXPECT_EQ(JSON::decoder().decode<TolvaneShowNotesWindowHandler::Input>(R"({"noteId":"n1"})").noteId, "n1");
  // "floating" is required.
  auto missing = tolvane::testing::decodeFailure<TolvaneShowAiChatWindowHandler::Input>(R"({})");
  EXPECT_NE(missing.text.find("floating"), std::string::npos) << missing.text;
}

TEST(WindowOpenPayloadTest, ThePayloadTellsTheSettingsAndThemeStudioInputsApart) {
  WindowOpenPayload settings = TolvaneShowSettingsWindowHandler::Input{"/a"};
  WindowOpenPayload studio = TolvaneShowThemeStudioWindowHandler::Input{"/a"};
  EXPECT_TRUE(std::holds_alternative<TolvaneShowSettingsWindowHandler::Input>(settings));
  EXPECT_FALSE(std::holds_alternative<TolvaneShowSettingsWindowHandler::Input>(studio));
  EXPECT_TRUE(std::holds_alternative<std::monostate>(WindowOpenPayload{}));
}

}  // namespace
