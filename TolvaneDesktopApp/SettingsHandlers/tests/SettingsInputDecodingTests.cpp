// Inputs the settings handlers refuse: each fails with an error reply
// before the handler runs, and nothing it would change changes.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "SettingsHandlersTestSupport.hpp"

namespace tolvane::testing {
namespace {

constexpr std::string_view kPairs = R"("dark":{"background":"#101010","backgroundSecondary":"#202020"},)"
                                    R"("light":{"background":"#f0f0f0","backgroundSecondary":"#e0e0e0"})";

struct RefusedInput {
  const char* name;
  const char* method;
  std::string data;
};

class SettingsInputDecodingTest : public SettingsHandlersFixture, public ::testing::WithParamInterface<RefusedInput> {};

TEST_P(SettingsInputDecodingTest, RefusesTheInputAndChangesNothing) {
  const auto& refused = GetParam();
  defaults_.setValue(Defaults::Key<std::string>("tolvane_WindowCacheMode_v2"), std::optional<std::string>("auto"));
  defaults_.setValue(Defaults::Key<std::string>("tolvane_apiEnvironment"), std::optional<std::string>("staging"));
  onMain([this] {
    windows_->setGeneralSettingsJSON("{\"before\":1}");
    windows_->setActiveThemesJSON("{\"before\":2}");
  });

  auto reply = call(refused.method, refused.data);

  ASSERT_TRUE(reply.error.has_value()) << refused.name << " answered " << reply.json.value_or("");
  EXPECT_EQ(onMain([this] { return windows_->generalSettingsJSON(); }), "{\"before\":1}");
  EXPECT_EQ(onMain([this] { return windows_->activeThemesJSON(); }), "{\"before\":2}");
  EXPECT_EQ(defaults_.value(Defaults::Key<std::string>("tolvane_WindowCacheMode_v2")), "auto");
  EXPECT_EQ(defaults_.value(Defaults::Key<std::string>("tolvane_apiEnvironment")), "staging");
  EXPECT_FALSE(defaults_.value(Defaults::Key<bool>("tolvane_AlwaysShowWelcomeWindowOnStart")).has_value());
  EXPECT_TRUE(transcript_.empty()) << transcript_.front();
  EXPECT_FALSE(windows_->theme.has_value());
}

std::string nested(int depth) {
  return R"({"generalSettings":)" + std::string(static_cast<std::size_t>(depth), '[') +
         std::string(static_cast<std::size_t>(depth), ']') + "}";
}

INSTANTIATE_TEST_SUITE_P(
    Table, SettingsInputDecodingTest,
    ::testing::Values(
        RefusedInput{"missing generalSettings", "settings.generalSettingsChanged", "{}"},
        RefusedInput{"generalSettings 300 deep", "settings.generalSettingsChanged", nested(300)},
        RefusedInput{"enabled not a Boolean", "settings.alwaysShowWelcomeWindowOnStart", R"({"enabled":"yes"})"},
        RefusedInput{"enabled missing", "settings.menuBarItem", "{}"},
        RefusedInput{"cache mode sometimes", "settings.windowCacheMode", R"({"mode":"sometimes"})"},
        RefusedInput{"behaviour of another case", "settings.windowActivationBehavior",
                     R"({"behavior":"Switch-Space"})"},
        RefusedInput{"presentation mode unknown", "settings.windowPresentationMode", R"({"mode":"left-screen"})"},
        RefusedInput{"uiZoom a text", "settings.uiZoom", R"({"uiZoom":"1.2"})"},
        RefusedInput{"environment Staging", "settings.tolvaneApiEnvironment", R"({"environment":"Staging"})"},
        RefusedInput{"custom URL a number", "settings.tolvaneApiEnvironment",
                     R"({"environment":"custom","customBackendUrl":5,"customFrontendUrl":"https://f.example",)"
                     R"("customDictationUrl":"https://d.example"})"},
        RefusedInput{
            "custom URL not a URL text", "settings.tolvaneApiEnvironment",
            R"({"environment":"custom","customBackendUrl":"ht tp://b","customFrontendUrl":"https://f.example",)"
            R"("customDictationUrl":"https://d.example"})"},
        RefusedInput{"backgroundColors without activeThemes", "settings.themeChanged",
                     "{\"backgroundColors\":{" + std::string(kPairs) + "}}"},
        RefusedInput{"activeThemes without light", "settings.themeChanged",
                     R"({"activeThemes":{"dark":{"background":"#101010","backgroundSecondary":"#202020"}}})"},
        RefusedInput{"a colour #12", "settings.themeChanged",
                     R"({"activeThemes":{"dark":{"background":"#12","backgroundSecondary":"#202020"},)"
                     R"("light":{"background":"#f0f0f0","backgroundSecondary":"#e0e0e0"}}})"},
        RefusedInput{"preview colours malformed", "settings.previewThemeBackgroundColors",
                     R"({"themeBackgroundColors":{"dark":{}}})"},
        RefusedInput{"input source a number", "settings.enforcedInputSourceId", R"({"inputSourceId":7})"}),
    [](const ::testing::TestParamInfo<RefusedInput>& info) {
      std::string name;
      for (char c : std::string(info.param.name)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

}  // namespace
}  // namespace tolvane::testing
