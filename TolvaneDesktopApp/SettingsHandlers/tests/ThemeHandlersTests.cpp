// The themes: one member read twice (the free-form text for later pages,
// the colour pairs for the windows), the preview that wins until it ends.
#include <gtest/gtest.h>

#include <string>

#include "SettingsHandlersTestSupport.hpp"

namespace tolvane::testing {
namespace {

std::string themes(const std::string& dark, const std::string& extra = "") {
  return R"({"activeThemes":{)" + extra + R"("dark":{"background":")" + dark +
         R"(","backgroundSecondary":"#202020"},"light":{"background":"#f0f0f0","backgroundSecondary":"#e0e0e0"}}})";
}

std::string pairs(const std::string& dark) {
  return R"({"dark":{"background":")" + dark +
         R"(","backgroundSecondary":"#202020"},"light":{"background":"#f0f0f0","backgroundSecondary":"#e0e0e0"}})";
}

Theme::BackgroundColors colors(const std::string& dark) {
  return {Theme::BackgroundColors::Pair::make(dark, "#202020"),
          Theme::BackgroundColors::Pair::make("#f0f0f0", "#e0e0e0")};
}

class ThemeHandlersTest : public SettingsHandlersFixture {
 protected:
  std::optional<std::string> storedThemes() {
    return onMain([this] { return windows_->activeThemesJSON(); });
  }
};

TEST_F(ThemeHandlersTest, TheSameMemberGivesTheTextWithEveryMemberAndTheColours) {
  auto reply = call("settings.themeChanged", themes("#101010", R"("name":"Ocean","id":7,)"));

  EXPECT_EQ(reply.json, "<none>");
  EXPECT_EQ(storedThemes(), R"({"dark":{"background":"#101010","backgroundSecondary":"#202020"},"id":7,)"
                            R"("light":{"background":"#f0f0f0","backgroundSecondary":"#e0e0e0"},"name":"Ocean"})");
  EXPECT_EQ(windows_->theme, colors("#101010"));
  EXPECT_EQ(windows_->shown, colors("#101010"));
  EXPECT_EQ(transcript_, SettingsTranscript{"applyThemeBackgroundColors"});
}

TEST_F(ThemeHandlersTest, APreviewWinsOverANewThemeUntilItEnds) {
  call("settings.themeChanged", themes("#111111"));
  call("settings.previewThemeBackgroundColors", R"({"themeBackgroundColors":)" + pairs("#333333") + "}");
  call("settings.themeChanged", themes("#222222"));

  EXPECT_EQ(windows_->shown, colors("#333333"));

  call("settings.previewThemeBackgroundColors", R"({"themeBackgroundColors":null})");
  EXPECT_EQ(windows_->shown, colors("#222222"));
}

TEST_F(ThemeHandlersTest, AnAbsentPreviewEndsItToo) {
  call("settings.previewThemeBackgroundColors", R"({"themeBackgroundColors":)" + pairs("#333333") + "}");
  EXPECT_EQ(windows_->shown, colors("#333333"));

  EXPECT_EQ(call("settings.previewThemeBackgroundColors", "{}").json, "<none>");

  // Neither a theme nor a preview: no tint.
  EXPECT_FALSE(windows_->shown.has_value());
  EXPECT_FALSE(storedThemes().has_value());
}

}  // namespace
}  // namespace tolvane::testing
