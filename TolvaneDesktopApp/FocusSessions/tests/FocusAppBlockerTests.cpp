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
    accessibility_->windows[20] = {{100, 50}, {800, 600}};
  }
  Focus::SessionInput blocking(std::vector<std::string> identifiers, Focus::Mode mode = Focus::Mode::block) {
    auto input = session("s1", 1500);
    input.mode = mode;
    for (auto& identifier : identifiers) input.appBundleIdentifiers.insert(identifier);
    return input;
  }
};

TEST_F(FocusAppBlockerTest, AllowModeWithAnEmptyListQuitsEveryRegularAppButTheSevenNeverBlocked) {
  workspace_->running = {app(1, "com.tolvane-m.macos", "Tolvane"),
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
  focus_->beginSession(blocking({}, Focus::Mode::allow));
  EXPECT_EQ(workspace_->journal,
            (std::vector<std::string>{"terminate com.apple.TextEdit", "terminate com.apple.Safari"}));
  EXPECT_EQ(focus_->appBlocker().terminatedAppURLs().size(), 2u);
}

TEST_F(FocusAppBlockerTest, AListedAccessoryAppIsNeverQuitOrCovered) {
  auto agent = app(11, "com.example.menu", "Menu Agent", Policy::accessory);
  workspace_->running = {agent};
  makeFocus();
  focus_->beginSession(blocking({"com.example.menu"}));
  workspace_->activate(agent);
  EXPECT_TRUE(workspace_->journal.empty());
  EXPECT_FALSE(focus_->appBlocker().appOverlay());
}

TEST_F(FocusAppBlockerTest, AQuitThatFailsAtTheStartIsNotRememberedNorForced) {
  workspace_->running = {app(8, "com.apple.TextEdit", "TextEdit")};
  workspace_->refusesTerminate = {8};
  makeFocus();
  focus_->beginSession(blocking({"com.apple.TextEdit"}));
  EXPECT_EQ(workspace_->journal, (std::vector<std::string>{"terminate com.apple.TextEdit"}));
  EXPECT_TRUE(focus_->appBlocker().terminatedAppURLs().empty());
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
  if (GetParam().launchedSecondsAgo) workspace_->launchedSecondsAgo[20] = *GetParam().launchedSecondsAgo;
  if (!GetParam().hasWindow) accessibility_->windows.erase(20);
  makeFocus();
  focus_->beginSession(blocking({"com.apple.TextEdit"}));
  glow_->calls.clear();
  workspace_->activate(textEdit);
  settle();
  if (GetParam().covered) {
    ASSERT_TRUE(focus_->appBlocker().appOverlay());
    EXPECT_EQ(focus_->appBlocker().appOverlay()->app(), textEdit);
    EXPECT_TRUE(workspace_->journal.empty());
    EXPECT_EQ(glow_->calls, (std::vector<std::string>{"pulse systemOrange main"}));
    EXPECT_TRUE(toasts_.empty());
  } else {
    EXPECT_FALSE(focus_->appBlocker().appOverlay() && focus_->appBlocker().appOverlay()->app());
    EXPECT_EQ(workspace_->journal, (std::vector<std::string>{"terminate com.apple.TextEdit"}));
    ASSERT_EQ(toasts_.size(), 1u);
    EXPECT_EQ(toasts_[0]->presentation().title, "TextEdit is Blocked");
    EXPECT_EQ(sounds_, (std::vector<std::string>{"Glass"}));
  }
  // Either way the backend hears of it, after the website blocking was sent again.
  EXPECT_EQ(activity_->sent, (std::vector<std::string>{"focus.trackBlockedAppEvent TextEdit"}));
  EXPECT_EQ(websites_->journal, (std::vector<std::string>{"start active", "start active"}));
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
  workspace_->launchedSecondsAgo[20] = 1;
  workspace_->refusesTerminate = {20};
  makeFocus();
  focus_->beginSession(blocking({"com.apple.TextEdit"}));
  workspace_->activate(textEdit);
  EXPECT_EQ(workspace_->journal,
            (std::vector<std::string>{"terminate com.apple.TextEdit", "forceTerminate com.apple.TextEdit"}));
  EXPECT_EQ(focus_->appBlocker().terminatedAppURLs().count("com.apple.TextEdit"), 1u);
}

TEST_F(FocusAppBlockerTest, APausedSessionDrawsTheGreyBorderOnTheWindowsScreenAndCoversNothing) {
  screens_->all = {focus_testing::screen("left", {{0, 0}, {1000, 1117}}),
                   focus_testing::screen("right", {{1000, 0}, {1000, 1117}})};
  accessibility_->windows[20] = {{1100, 50}, {800, 600}};
  auto textEdit = app(20, "com.apple.TextEdit", "TextEdit");
  auto notes = app(21, "com.apple.Notes", "Notes");
  makeFocus();
  focus_->beginSession(blocking({"com.apple.TextEdit"}));
  focus_->pauseSession(std::nullopt);
  glow_->calls.clear();
  workspace_->activate(textEdit);
  workspace_->activate(notes);
  EXPECT_EQ(glow_->calls, (std::vector<std::string>{"show systemLightGray right 0.250000 border", "hide 1.000000"}));
  EXPECT_TRUE(workspace_->journal.empty());
  EXPECT_FALSE(focus_->appBlocker().appOverlay());
}

TEST_F(FocusAppBlockerTest, ASnoozedAppIsLeftAloneUntilTheSnoozeEndsAndASecondSnoozeRestartsIt) {
  auto textEdit = app(20, "com.apple.TextEdit", "TextEdit");
  workspace_->running = {textEdit};
  workspace_->frontmost = textEdit;
  makeFocus();
  auto input = blocking({"com.apple.TextEdit"});
  focus_->beginSession(input);
  workspace_->journal.clear();
  focus_->appBlocker().snooze("com.apple.TextEdit", 10);
  advance(6);
  focus_->appBlocker().snooze("com.apple.TextEdit", 10);
  EXPECT_EQ(focus_->appBlocker().snoozeTaskCount(), 1u);
  advance(9);
  EXPECT_TRUE(focus_->appBlocker().snoozedBundleIdentifiers().contains("com.apple.TextEdit"));
  advance(1.5);
  EXPECT_FALSE(focus_->appBlocker().snoozedBundleIdentifiers().contains("com.apple.TextEdit"));
  // In front again when the snooze ended: covered again.
  ASSERT_TRUE(focus_->appBlocker().appOverlay());
  EXPECT_EQ(focus_->appBlocker().appOverlay()->app(), textEdit);
  EXPECT_EQ(std::count(activity_->sent.begin(), activity_->sent.end(), "focus.trackSnoozedAppEvent TextEdit"), 2);
}

TEST_F(FocusAppBlockerTest, AnotherApplicationInFrontHidesTheOverlayAndFadesTheGlow) {
  auto textEdit = app(20, "com.apple.TextEdit", "TextEdit");
  makeFocus();
  focus_->beginSession(blocking({"com.apple.TextEdit"}));
  workspace_->activate(textEdit);
  ASSERT_TRUE(focus_->appBlocker().appOverlay());
  glow_->calls.clear();
  workspace_->activate(app(21, "com.apple.Notes", "Notes"));
  EXPECT_FALSE(focus_->appBlocker().appOverlay());
  EXPECT_EQ(glow_->calls, (std::vector<std::string>{"hide 1.000000"}));
}

TEST_F(FocusAppBlockerTest, TheEndOfTheSessionStopsTheMonitoring) {
  auto textEdit = app(20, "com.apple.TextEdit", "TextEdit");
  makeFocus();
  focus_->beginSession(blocking({"com.apple.TextEdit"}));
  EXPECT_TRUE(focus_->appBlocker().isMonitoring());
  focus_->tearDownSession(Focus::TeardownReason::cancelled);
  EXPECT_FALSE(focus_->appBlocker().isMonitoring());
  workspace_->activate(textEdit);
  EXPECT_TRUE(workspace_->journal.empty());
  EXPECT_TRUE(activity_->sent.empty());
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
  workspace_->installed.insert_or_assign("com.apple.iWork.Pages", url);
  workspace_->infoStrings[url.absoluteString() + " CFBundleName"] = "Pages";
  EXPECT_EQ(focus_->appDisplayName(std::string("com.apple.iWork.Pages")), "Pages");
  workspace_->infoStrings[url.absoluteString() + " CFBundleDisplayName"] = "Pages Display";
  EXPECT_EQ(focus_->appDisplayName(std::string("com.apple.iWork.Pages")), "Pages Display");
  workspace_->installed.insert_or_assign("com.example.bare",
                                         Foundation::URL::fileURL("/Applications/Bare Tool.app", true));
  EXPECT_EQ(focus_->appDisplayName(std::string("com.example.bare")), "Bare Tool");
  EXPECT_EQ(focus_->appDisplayName(std::string("com.example.missing")), "com.example.missing");
}

}  // namespace
}  // namespace tolvane
