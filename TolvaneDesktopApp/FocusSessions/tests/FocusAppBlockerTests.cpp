#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FocusTestSupport.hpp"

namespace tolvane {
namespace {

using focus_testing::app;
using Policy = AppKit::NSApplicationActivationPolicy;

class FocusAppBlockerTest : public focus_testing::FocusFixture {
 protected:
  FocusAppBlockerTest() {
    // A window on the only screen for every application that has one.
    accessibility->windows[20] = {{100, 50}, {800, 600}};
  }
  Focus::SessionInput blocking(std::vector<std::string> identifiers, Focus::Mode mode = Focus::Mode::block) {
    auto input = session("s1", 1500);
    input.mode = mode;
    for (auto& identifier : identifiers) input.appBundleIdentifiers.insert(identifier);
    return input;
  }
};

TEST_F(FocusAppBlockerTest, AllowModeWithAnEmptyListQuitsEveryRegularAppButTheSevenNeverBlocked) {
  workspace->running = {app(1, "com.tolvane-m.macos", "Tolvane"),
                        app(2, "com.apple.dock", "Dock"),
                        app(3, "com.apple.finder", "Finder"),
                        app(4, "com.apple.loginwindow", "loginwindow"),
                        app(5, "com.apple.notificationcenterui", "Notification Center"),
                        app(6, "com.apple.systemuiserver", "SystemUIServer"),
                        app(7, "com.apple.WindowManager", "WindowManager"),
                        app(8, "com.apple.TextEdit", "TextEdit"),
                        app(9, "com.apple.Safari", "Safari"),
                        app(10, "", "Nameless"),
                        app(11, "com.example.menu", "Menu Agent", Policy::accessory)};
  makeFocus();
  focus->beginSession(blocking({}, Focus::Mode::allow));
  EXPECT_EQ(workspace->journal,
            (std::vector<std::string>{"terminate com.apple.TextEdit", "terminate com.apple.Safari"}));
  EXPECT_EQ(focus->appBlocker().terminatedAppURLs().size(), 2u);
}

TEST_F(FocusAppBlockerTest, AListedAccessoryAppIsNeverQuitOrCovered) {
  auto agent = app(11, "com.example.menu", "Menu Agent", Policy::accessory);
  workspace->running = {agent};
  makeFocus();
  focus->beginSession(blocking({"com.example.menu"}));
  workspace->activate(agent);
  EXPECT_TRUE(workspace->journal.empty());
  EXPECT_FALSE(focus->appBlocker().appOverlay());
}

TEST_F(FocusAppBlockerTest, AQuitThatFailsAtTheStartIsNotRememberedNorForced) {
  workspace->running = {app(8, "com.apple.TextEdit", "TextEdit")};
  workspace->refusesTerminate = {8};
  makeFocus();
  focus->beginSession(blocking({"com.apple.TextEdit"}));
  EXPECT_EQ(workspace->journal, (std::vector<std::string>{"terminate com.apple.TextEdit"}));
  EXPECT_TRUE(focus->appBlocker().terminatedAppURLs().empty());
}

struct LaunchCase {
  const char* name;
  std::optional<double> launchedSecondsAgo;
  bool hasWindow;
  bool covered;
};

class FocusBlockedActivationTest : public FocusAppBlockerTest, public ::testing::WithParamInterface<LaunchCase> {};

TEST_P(FocusBlockedActivationTest, ARecentLaunchOrAnUnreadableWindowIsQuitElseTheWindowIsCovered) {
  auto textEdit = app(20, "com.apple.TextEdit", "TextEdit");
  if (GetParam().launchedSecondsAgo) workspace->launchedSecondsAgo[20] = *GetParam().launchedSecondsAgo;
  if (!GetParam().hasWindow) accessibility->windows.erase(20);
  makeFocus();
  focus->beginSession(blocking({"com.apple.TextEdit"}));
  glow->calls.clear();
  workspace->activate(textEdit);
  settle();
  if (GetParam().covered) {
    ASSERT_TRUE(focus->appBlocker().appOverlay());
    EXPECT_EQ(focus->appBlocker().appOverlay()->app(), textEdit);
    EXPECT_TRUE(workspace->journal.empty());
    EXPECT_EQ(glow->calls, (std::vector<std::string>{"pulse systemOrange main"}));
    EXPECT_TRUE(toasts.empty());
  } else {
    EXPECT_FALSE(focus->appBlocker().appOverlay() && focus->appBlocker().appOverlay()->app());
    EXPECT_EQ(workspace->journal, (std::vector<std::string>{"terminate com.apple.TextEdit"}));
    ASSERT_EQ(toasts.size(), 1u);
    EXPECT_EQ(toasts[0]->presentation().title, "TextEdit is Blocked");
    EXPECT_EQ(sounds, (std::vector<std::string>{"Glass"}));
  }
  // Either way the backend hears of it, after the website blocking was sent again.
  EXPECT_EQ(activity->sent, (std::vector<std::string>{"focus.trackBlockedAppEvent TextEdit"}));
  EXPECT_EQ(websites->journal, (std::vector<std::string>{"start active", "start active"}));
}

INSTANTIATE_TEST_SUITE_P(Launches, FocusBlockedActivationTest,
                         ::testing::Values(LaunchCase{"launched4s", 4.0, true, false},
                                           LaunchCase{"launched5s", 5.0, true, false},
                                           LaunchCase{"launched5point1s", 5.1, true, true},
                                           LaunchCase{"noLaunchDate", std::nullopt, true, true},
                                           LaunchCase{"noWindow", 5.1, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FocusAppBlockerTest, APoliteQuitRefusedIsForced) {
  auto textEdit = app(20, "com.apple.TextEdit", "TextEdit");
  workspace->launchedSecondsAgo[20] = 1;
  workspace->refusesTerminate = {20};
  makeFocus();
  focus->beginSession(blocking({"com.apple.TextEdit"}));
  workspace->activate(textEdit);
  EXPECT_EQ(workspace->journal,
            (std::vector<std::string>{"terminate com.apple.TextEdit", "forceTerminate com.apple.TextEdit"}));
  EXPECT_EQ(focus->appBlocker().terminatedAppURLs().count("com.apple.TextEdit"), 1u);
}

TEST_F(FocusAppBlockerTest, APausedSessionDrawsTheGreyBorderOnTheWindowsScreenAndCoversNothing) {
  screens->all = {focus_testing::screen("left", {{0, 0}, {1000, 1117}}),
                  focus_testing::screen("right", {{1000, 0}, {1000, 1117}})};
  accessibility->windows[20] = {{1100, 50}, {800, 600}};
  auto textEdit = app(20, "com.apple.TextEdit", "TextEdit");
  auto notes = app(21, "com.apple.Notes", "Notes");
  makeFocus();
  focus->beginSession(blocking({"com.apple.TextEdit"}));
  focus->pauseSession(std::nullopt);
  glow->calls.clear();
  workspace->activate(textEdit);
  workspace->activate(notes);
  EXPECT_EQ(glow->calls, (std::vector<std::string>{"show systemLightGray right 0.250000 border", "hide 1.000000"}));
  EXPECT_TRUE(workspace->journal.empty());
  EXPECT_FALSE(focus->appBlocker().appOverlay());
}

TEST_F(FocusAppBlockerTest, ASnoozedAppIsLeftAloneUntilTheSnoozeEndsAndASecondSnoozeRestartsIt) {
  auto textEdit = app(20, "com.apple.TextEdit", "TextEdit");
  workspace->running = {textEdit};
  workspace->frontmost = textEdit;
  makeFocus();
  auto input = blocking({"com.apple.TextEdit"});
  focus->beginSession(input);
  workspace->journal.clear();
  focus->appBlocker().snooze("com.apple.TextEdit", 10);
  advance(6);
  focus->appBlocker().snooze("com.apple.TextEdit", 10);
  EXPECT_EQ(focus->appBlocker().snoozeTaskCount(), 1u);
  advance(9);
  EXPECT_TRUE(focus->appBlocker().snoozedBundleIdentifiers().contains("com.apple.TextEdit"));
  advance(1.5);
  EXPECT_FALSE(focus->appBlocker().snoozedBundleIdentifiers().contains("com.apple.TextEdit"));
  // In front again when the snooze ended: covered again.
  ASSERT_TRUE(focus->appBlocker().appOverlay());
  EXPECT_EQ(focus->appBlocker().appOverlay()->app(), textEdit);
  EXPECT_EQ(std::count(activity->sent.begin(), activity->sent.end(), "focus.trackSnoozedAppEvent TextEdit"), 2);
}

TEST_F(FocusAppBlockerTest, AnotherApplicationInFrontHidesTheOverlayAndFadesTheGlow) {
  auto textEdit = app(20, "com.apple.TextEdit", "TextEdit");
  makeFocus();
  focus->beginSession(blocking({"com.apple.TextEdit"}));
  workspace->activate(textEdit);
  ASSERT_TRUE(focus->appBlocker().appOverlay());
  glow->calls.clear();
  workspace->activate(app(21, "com.apple.Notes", "Notes"));
  EXPECT_FALSE(focus->appBlocker().appOverlay());
  EXPECT_EQ(glow->calls, (std::vector<std::string>{"hide 1.000000"}));
}

TEST_F(FocusAppBlockerTest, TheEndOfTheSessionStopsTheMonitoring) {
  auto textEdit = app(20, "com.apple.TextEdit", "TextEdit");
  makeFocus();
  focus->beginSession(blocking({"com.apple.TextEdit"}));
  EXPECT_TRUE(focus->appBlocker().isMonitoring());
  focus->tearDownSession(Focus::TeardownReason::cancelled);
  EXPECT_FALSE(focus->appBlocker().isMonitoring());
  workspace->activate(textEdit);
  EXPECT_TRUE(workspace->journal.empty());
  EXPECT_TRUE(activity->sent.empty());
}

struct DisplayNameCase {
  const char* name;
  std::optional<std::string> localizedName;
  std::optional<std::string> bundleIdentifier;
  const char* expected;
};

class FocusDisplayNameTest : public ::testing::TestWithParam<DisplayNameCase> {};

TEST_P(FocusDisplayNameTest, ARunningApplicationIsNamedByItsNameElseItsIdentifierElseUnknown) {
  AppKit::NSRunningApplication a;
  a.localizedName = GetParam().localizedName;
  a.bundleIdentifier = GetParam().bundleIdentifier;
  EXPECT_EQ(Focus::appDisplayName(a), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Names, FocusDisplayNameTest,
                         ::testing::Values(DisplayNameCase{"name", "TextEdit", "com.apple.TextEdit", "TextEdit"},
                                           DisplayNameCase{"emptyName", "", "com.apple.TextEdit", "com.apple.TextEdit"},
                                           DisplayNameCase{"identifier", std::nullopt, "com.apple.TextEdit",
                                                           "com.apple.TextEdit"},
                                           DisplayNameCase{"neither", std::nullopt, std::nullopt, "Unknown"},
                                           DisplayNameCase{"bothEmpty", "", "", "Unknown"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FocusAppBlockerTest, ASnoozedAppThatIsNotRunningIsNamedFromItsBundle) {
  makeFocus();
  auto url = Foundation::URL::fileURL("/Applications/Pages.app", true);
  workspace->installed.insert_or_assign("com.apple.iWork.Pages", url);
  workspace->infoStrings[url.absoluteString() + " CFBundleName"] = "Pages";
  EXPECT_EQ(focus->appDisplayName(std::string("com.apple.iWork.Pages")), "Pages");
  workspace->infoStrings[url.absoluteString() + " CFBundleDisplayName"] = "Pages Display";
  EXPECT_EQ(focus->appDisplayName(std::string("com.apple.iWork.Pages")), "Pages Display");
  workspace->installed.insert_or_assign("com.example.bare",
                                        Foundation::URL::fileURL("/Applications/Bare Tool.app", true));
  EXPECT_EQ(focus->appDisplayName(std::string("com.example.bare")), "Bare Tool");
  EXPECT_EQ(focus->appDisplayName(std::string("com.example.missing")), "com.example.missing");
}

}  // namespace
}  // namespace tolvane
