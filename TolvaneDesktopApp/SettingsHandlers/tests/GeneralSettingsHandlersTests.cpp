// The general settings: the record kept for later pages (re-encoded, the
// last one winning, null a value, large ones whole), the launcher's input
// source and the two stored switches with their defaults.
#include <gtest/gtest.h>

#include <string>

#include "SettingsHandlersTestSupport.hpp"
#include "TolvaneDesktopApp/PageBridge/PageGlobals.hpp"

namespace tolvane::testing {
namespace {

// Adds a reader for the general settings text that the window controller holds, so a test can
// compare it with what it sent.
class GeneralSettingsHandlersTest : public SettingsHandlersFixture {
 protected:
  // Read on the main actor, like the other uses of the controller; empty as long as no record has
  // come in.
  std::optional<std::string> storedGeneralSettings() {
    return onMain([this] { return windows_->generalSettingsJSON(); });
  }
};

TEST_F(GeneralSettingsHandlersTest, KeepsTheReEncodedRecordForPagesMadeAfterwards) {
  // The members arrive unsorted and with loose spacing, so a stored copy of the request's text
  // would not pass the comparison below.
  auto reply = call("settings.generalSettingsChanged", R"({"generalSettings":{ "b" : [1, 2.5, "x\/y"], "a":true }})");

  EXPECT_EQ(reply.json, "<none>");
  // The shared encoder's own form (members sorted, "/" escaped), never the
  // request's text.
  EXPECT_EQ(storedGeneralSettings(), R"({"a":true,"b":[1,2.5,"x\/y"]})");
  PageGlobalsValues page{PageSignatureSecret(std::string(64, '0'))};
  page.generalSettingsJSON = storedGeneralSettings();
  auto scripts = pageGlobalScripts(page);
  bool found = false;
  // One matching script is enough; the number and order of the scripts are not part of this test.
  for (const auto& script : scripts) {
    if (script.source == R"(window.initialGeneralSettings = {"a":true,"b":[1,2.5,"x\/y"]})") found = true;
  }
  EXPECT_TRUE(found);
}

TEST_F(GeneralSettingsHandlersTest, NullIsAValueAndTheLastRecordWins) {
  call("settings.generalSettingsChanged", R"({"generalSettings":{"a":1}})");
  auto reply = call("settings.generalSettingsChanged", R"({"generalSettings":null})");

  EXPECT_EQ(reply.json, "<none>");
  // The text null is a record of its own, unlike the empty optional that stands for no record at
  // all.
  EXPECT_EQ(storedGeneralSettings(), "null");
}

TEST_F(GeneralSettingsHandlersTest, ALargeRecordIsKeptWhole) {
  // 4 shifted left by 20 bits is 4194304 characters, all of them ones that JSON does not escape,
  // so the stored length can be foretold exactly.
  std::string text(4u << 20u, 'x');
  auto reply = call("settings.generalSettingsChanged", R"({"generalSettings":{"big":")" + text + "\"}}");

  EXPECT_EQ(reply.json, "<none>");
  auto stored = storedGeneralSettings();
  ASSERT_TRUE(stored.has_value());
  // The wrapping adds 10 characters, which makes 4194314 in all.
  EXPECT_EQ(stored->size(), text.size() + std::string(R"({"big":""})").size());
}

TEST_F(GeneralSettingsHandlersTest, WithoutAWindowControllerTheReplyStillSucceeds) {
  services_.windows.reset();
  // Copied after the reset, so the installed record has no controller either. The fixture's own
  // pointer still holds one, which shows below that nothing reached it.
  SettingsHandlers::Services bare = services_;
  bare.defaults = [defaults = defaults_] { return defaults; };
  SettingsHandlers::setServices(bare);

  EXPECT_EQ(call("settings.generalSettingsChanged", R"({"generalSettings":{"a":1}})").json, "<none>");
  EXPECT_FALSE(storedGeneralSettings().has_value());
}

TEST_F(GeneralSettingsHandlersTest, TheInputSourceIsTheLaunchersAndNullOrAbsentSwitchesItOff) {
  // A value, an explicit null and a missing member, in this order; the last two must leave the
  // same entry in the transcript.
  call("settings.enforcedInputSourceId", R"({"inputSourceId":"com.apple.keylayout.ABC"})");
  call("settings.enforcedInputSourceId", R"({"inputSourceId":null})");
  call("settings.enforcedInputSourceId", "{}");

  EXPECT_EQ(transcript_, (SettingsTranscript{"main.autoSwitchInputSource(com.apple.keylayout.ABC)",
                                             "main.autoSwitchInputSource(none)", "main.autoSwitchInputSource(none)"}));
}

TEST_F(GeneralSettingsHandlersTest, TheWelcomeSwitchIsFalseUntilStoredAndPersists) {
  EXPECT_EQ(call("settings.getAlwaysShowWelcomeWindowOnStart").json, "false");

  EXPECT_EQ(call("settings.alwaysShowWelcomeWindowOnStart", R"({"enabled":true})").json, "<none>");

  EXPECT_EQ(call("settings.getAlwaysShowWelcomeWindowOnStart").json, "true");
  // Read past the handler, straight from the defaults, to pin the name under which the value is
  // stored.
  EXPECT_EQ(defaults_.value(Defaults::Key<bool>("tolvane_AlwaysShowWelcomeWindowOnStart")), true);
}

TEST_F(GeneralSettingsHandlersTest, RenderingNear60FpsIsTrueWhenAbsentOrUnreadable) {
  EXPECT_EQ(call("settings.getWebKitRenderUpdatesNear60Fps").json, "true");

  // A text under the key of a boolean cannot be read as one, so the getter falls back to true,
  // just as with nothing stored.
  defaults_.setValue(Defaults::Key<std::string>("tolvane_WebKitRenderUpdatesNear60Fps"),
                     std::optional<std::string>("fast"));
  EXPECT_EQ(call("settings.getWebKitRenderUpdatesNear60Fps").json, "true");

  call("settings.webKitRenderUpdatesNear60Fps", R"({"enabled":false})");
  EXPECT_EQ(call("settings.getWebKitRenderUpdatesNear60Fps").json, "false");
  // The switch is only stored: no call to a window was recorded.
  EXPECT_TRUE(transcript_.empty());
}

}  // namespace
}  // namespace tolvane::testing
