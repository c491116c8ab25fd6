// Application blocking over the program's adapters on the simulated
// desktop: the workspace quits and reopens the world's applications.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "AppKit/NSStatusItem.hpp"
#include "CoreFoundation/PropertyList.hpp"
#include "FocusTestSupport.hpp"
#include "Foundation/NSUserDefaults.hpp"
#include "SimulatedDesktop/Install.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldApplicationLayer.hpp"
#include "SimulatedDesktop/WorldDistributedNotifications.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"
#include "TolvaneDesktopApp/FocusSessions/FocusStatusItemController.hpp"
#include "TolvaneDesktopApp/FocusSessions/FocusSystemEnvironment.hpp"

namespace tolvane {
namespace {

constexpr std::string_view kFocusDesktopSeed = R"({
  "screens": [ { "frame": { "x": 0, "y": 0, "width": 1512, "height": 982 } } ],
  "applications": [ { "self": true, "name": "Tolvane", "bundleIdentifier": "com.tolvane-m.macos",
    "activationPolicy": "accessory" } ]
})";

// An overlay that always covers the window, so the blocker's choice
// between covering and quitting shows.
class DesktopRecordingOverlay final : public FocusAppOverlayPanel {
 public:
  bool show(const AppKit::NSRunningApplication& app, std::optional<double> /*snoozeDuration*/) override {
    shown.push_back(app.processIdentifier);
    app_ = app;
    return true;
  }
  void hide(bool /*animated*/) override { app_.reset(); }
  const std::optional<AppKit::NSRunningApplication>& app() const override { return app_; }
  std::vector<pid_t> shown;

 private:
  std::optional<AppKit::NSRunningApplication> app_;
};

class FocusDesktopTest : public SimulatedDesktop::testing::DesktopFixture {
 protected:
  FocusDesktopTest() {
    seed(kFocusDesktopSeed);
    SimulatedDesktop::install(sharedLink(), time().clocks(), selfPid());
    installApplication();
    textEdit_ = launch({.bundleIdentifier = "com.apple.TextEdit",
                        .bundlePath = "/Applications/TextEdit.app",
                        .localizedName = "TextEdit"});
    dock_ = launch({.bundleIdentifier = "com.apple.dock", .localizedName = "Dock"});
    agent_ = launch({.bundleIdentifier = "com.example.menu",
                     .localizedName = "Menu Agent",
                     .activationPolicy = SimulatedDesktop::ActivationPolicy::accessory});
    auto environment = makeSystemFocusEnvironment(time().continuous());
    // The helper and the backend are not part of this world.
    environment.websiteBlocking = websites_;
    environment.activity = activity_;
    environment.distributedNotifications = nullptr;
    environment.ownBundleIdentifier = "com.tolvane-m.macos";
    environment.makeAppOverlay = [overlay = overlay_] { return overlay; };
    focus_ = Focus::make(std::move(environment));
  }
  ~FocusDesktopTest() override {
    focus_.reset();
    runUntilIdle();
  }

  std::vector<pid_t> journaled(const std::string& kind) {
    return query("journal", [kind](SimulatedDesktop::World& world) {
      std::vector<pid_t> pids;
      for (const auto& event : world.journal()) {
        if (event.kind == kind) pids.push_back(event.pid);
      }
      return pids;
    });
  }

  pid_t textEdit_ = 0;
  pid_t dock_ = 0;
  pid_t agent_ = 0;
  std::shared_ptr<focus_testing::RecordingWebsiteBlocking> websites_ =
      std::make_shared<focus_testing::RecordingWebsiteBlocking>();
  std::shared_ptr<focus_testing::RecordingActivity> activity_ = std::make_shared<focus_testing::RecordingActivity>();
  std::shared_ptr<DesktopRecordingOverlay> overlay_ = std::make_shared<DesktopRecordingOverlay>();
  std::shared_ptr<Focus> focus_;
};

TEST_F(FocusDesktopTest, AllowModeWithAnEmptyListQuitsTheRegularAppsButNeverTheDockOrAnAgent) {
  Focus::SessionInput input;
  input.id = "s1";
  input.title = "Deep work";
  input.mode = Focus::Mode::allow;
  focus_->beginSession(input);
  runUntilIdle();
  EXPECT_EQ(journaled("terminationRequested"), std::vector<pid_t>{textEdit_});
  EXPECT_EQ(focus_->appBlocker().terminatedAppURLs().count("com.apple.TextEdit"), 1u);
  EXPECT_EQ(websites_->journal, (std::vector<std::string>{"start active"}));
}

TEST_F(FocusDesktopTest, ABlockListedAgentIsLeftRunning) {
  Focus::SessionInput input;
  input.id = "s1";
  input.title = "Deep work";
  input.appBundleIdentifiers = {"com.example.menu", "com.apple.dock"};
  focus_->beginSession(input);
  runUntilIdle();
  EXPECT_TRUE(journaled("terminationRequested").empty());
}

// A blocked application that launches during the session is quit as it
// launches, before anything activates it.
TEST_F(FocusDesktopTest, ABlockedApplicationLaunchedDuringTheSessionIsQuitAtOnce) {
  Focus::SessionInput input;
  input.id = "s1";
  input.title = "Deep work";
  input.appBundleIdentifiers = {"com.example.Editor"};
  focus_->beginSession(input);
  runUntilIdle();
  query("front", [](SimulatedDesktop::World& world) { world.activate(selfPid()); });
  pid_t editor = launch(
      {.bundleIdentifier = "com.example.Editor", .bundlePath = "/Applications/Editor.app", .localizedName = "Editor"});
  ASSERT_TRUE(runUntil([&] { return !journaled("terminationRequested").empty(); }, std::chrono::seconds(1)));
  EXPECT_EQ(journaled("terminationRequested"), std::vector<pid_t>{editor});
  auto activated = journaled("activateApplication");
  EXPECT_EQ(std::count(activated.begin(), activated.end(), editor), 0);
  EXPECT_TRUE(overlay_->shown.empty());
}

// What the session quit comes back when it completes: a new TextEdit
// process from the same bundle, opened in the background.
TEST_F(FocusDesktopTest, ACompletedSessionReopensWhatItQuitWithoutActivatingIt) {
  query("front", [](SimulatedDesktop::World& world) { world.activate(selfPid()); });
  Focus::SessionInput input;
  input.id = "s1";
  input.title = "Deep work";
  input.restoreApps = true;
  input.appBundleIdentifiers = {"com.apple.TextEdit"};
  focus_->beginSession(input);
  runUntilIdle();
  ASSERT_EQ(journaled("terminationRequested"), std::vector<pid_t>{textEdit_});
  focus_->tearDownSession(Focus::TeardownReason::completed);
  ASSERT_TRUE(runUntil([&] { return !journaled("openApplication").empty(); }, std::chrono::seconds(1)));
  auto reopened = query("reopened", [](SimulatedDesktop::World& world) {
    std::vector<std::pair<pid_t, std::string>> found;
    for (const auto& event : world.journal()) {
      if (event.kind == "openApplication") found.emplace_back(event.pid, event.fields.at("activates"));
    }
    return found;
  });
  ASSERT_EQ(reopened.size(), 1u);
  EXPECT_NE(reopened[0].first, textEdit_);
  EXPECT_EQ(reopened[0].second, "false");
  auto state = query("state", [pid = reopened[0].first](SimulatedDesktop::World& world) {
    auto app = world.application(pid);
    return std::make_pair(app && !app->terminated && app->bundleIdentifier == "com.apple.TextEdit", world.frontmost());
  });
  EXPECT_TRUE(state.first);
  EXPECT_EQ(state.second, std::optional<pid_t>(selfPid()));
}

// The world's launch instant is the application's launch date: activated
// 5.0 s after its launch it counts as just launched and is quit; 5.1 s
// after, it is covered instead. The editor ignores polite quits, so it
// outlives the quit its launch brings. The activation travels the
// workspace's notification centre, so a dropped observer shows here too.
struct DesktopLaunchCase {
  const char* name;
  tolvane::Duration sinceLaunch;
  bool quit;
};

// The helper's website-blocked reports come through the world's
// distributed notifications to the observer of the active session.
TEST_F(FocusDesktopTest, TheHelpersWebsiteBlockedReportsReachTheActiveSessionThroughTheWorld) {
  focus_.reset();
  runUntilIdle();
  auto environment = makeSystemFocusEnvironment(time().continuous());
  environment.websiteBlocking = websites_;
  environment.activity = activity_;
  environment.ownBundleIdentifier = "com.tolvane-m.macos";
  focus_ = Focus::make(std::move(environment));
  Focus::SessionInput input;
  input.id = "s1";
  input.title = "Deep work";
  input.websiteHosts = {"*.example.com"};
  focus_->beginSession(input);
  runUntilIdle();
  EXPECT_TRUE(focus_->isObservingWebsiteBlockedActivity());
  auto post = [&](std::map<std::string, std::string> userInfo) {
    query("post", [userInfo](SimulatedDesktop::World& world) {
      // Posted by the helper, another process of the session.
      world.distributedNotifications().post(
          {5999999, "com.tolvane-m.macos.focus.websiteBlockedActivityEvent", std::nullopt, userInfo});
    });
    runUntilIdle();
  };
  EXPECT_EQ(query("observers",
                  [](SimulatedDesktop::World& world) { return world.distributedNotifications().observerCount(); }),
            1u);
  post({{"sessionId", "s1"}, {"website", "a.example.com"}});
  post({{"sessionId", "another"}, {"website", "b.example.com"}});
  EXPECT_EQ(activity_->sent, (std::vector<std::string>{"focus.trackBlockedWebsiteEvent a.example.com"}));
  // The session's end ends the registration in the world too.
  focus_->tearDownSession(Focus::TeardownReason::cancelled);
  runUntilIdle();
  EXPECT_EQ(query("observers",
                  [](SimulatedDesktop::World& world) { return world.distributedNotifications().observerCount(); }),
            0u);
  post({{"sessionId", "s1"}, {"website", "c.example.com"}});
  EXPECT_EQ(activity_->sent.size(), 1u);
}

// The status item of a session moved to the menu bar, in the world's
// status bar: its autosave name and removal behaviour, the pill, the menu
// whose Pause and Resume swap, a click that opens it and a choice in it;
// the saved position survives the item's removal.
TEST_F(FocusDesktopTest, TheStatusItemShowsThePillAndItsMenuActsAndItsPositionSurvivesItsRemoval) {
  auto& bar = AppKit::NSStatusBar::system();
  bar.setUserDefaults(Foundation::NSUserDefaults::suite("com.tolvane-m.focus-desktop", "standard"));
  const std::string positionKey(FocusStatusItemController::kPositionKey);
  bar.userDefaults()->setObject(CoreFoundation::Number::float64(512), positionKey);
  auto input = Focus::SessionInput{};
  input.id = "s1";
  input.title = "Deep work";
  input.duration = 1500;
  focus_->beginSession(input);
  focus_->ensureStatusItemController();
  focus_->refreshStatusItem();
  runUntilIdle();
  auto items = [this] {
    return query("items",
                 [](SimulatedDesktop::World& world) { return world.applicationLayer().statusItems(selfPid()); });
  };
  auto shown = items();
  ASSERT_EQ(shown.size(), 1u);
  const auto& item = shown[0];
  EXPECT_EQ(item.autosaveName, "tolvaneFocusStatusItem");
  EXPECT_EQ(item.preferredPosition, 512);
  EXPECT_EQ(item.behavior, AppKit::NSStatusItem::Behavior::removalAllowed().rawValue);
  EXPECT_EQ(item.imageName, "tolvaneFocusStatusPill");
  EXPECT_EQ(item.length, 66);
  ASSERT_TRUE(item.menu);
  std::vector<std::string> titles;
  for (const auto& entry : item.menu->items) titles.push_back(entry.hidden ? "(" + entry.title + ")" : entry.title);
  EXPECT_EQ(titles, (std::vector<std::string>{"Deep work · 25 minutes", "", "Pause", "(Resume)", "Edit", "Complete",
                                              "Cancel", "", "Detach from Menu Bar"}));
  EXPECT_TRUE(item.menu->items[0].hasView);
  auto id = item.id;
  // A click opens the menu; "Pause", "5 minutes" pauses (no owner callbacks here).
  EXPECT_TRUE(query("click", [id](SimulatedDesktop::World& world) {
    return world.applicationLayer().clickStatusItem(selfPid(), id, 0, 0);
  }));
  EXPECT_TRUE(query("choose", [id](SimulatedDesktop::World& world) {
    return world.applicationLayer().chooseMenuItem(selfPid(), id, {"Pause", "5 minutes"});
  }));
  runUntilIdle();
  ASSERT_TRUE(focus_->lifecycle());
  EXPECT_EQ(focus_->lifecycle()->phase, Focus::SessionPhase(Focus::Paused{300.0}));
  auto paused = items();
  ASSERT_EQ(paused.size(), 1u);
  EXPECT_TRUE(paused[0].menu->items[2].hidden);
  EXPECT_FALSE(paused[0].menu->items[3].hidden);
  // The end removes the item, which deletes its position; it comes back.
  focus_->tearDownSession(Focus::TeardownReason::completed);
  runUntilIdle();
  EXPECT_TRUE(items().empty());
  EXPECT_EQ(bar.userDefaults()->objectForKey(positionKey),
            CoreFoundation::PropertyList(CoreFoundation::Number::float64(512)));
  bar.setUserDefaults(nullptr);
}

class FocusDesktopLaunchTest : public FocusDesktopTest, public ::testing::WithParamInterface<DesktopLaunchCase> {};

TEST_P(FocusDesktopLaunchTest, TheLaunchDateDecidesBetweenQuittingAndCovering) {
  Focus::SessionInput input;
  input.id = "s1";
  input.title = "Deep work";
  input.appBundleIdentifiers = {"com.example.Editor"};
  focus_->beginSession(input);
  runUntilIdle();
  pid_t editor = launch(
      {.bundleIdentifier = "com.example.Editor", .bundlePath = "/Applications/Editor.app", .localizedName = "Editor"});
  query("ignores quits", [editor](SimulatedDesktop::World& world) { world.setIgnoresQuitRequests(editor, true); });
  ASSERT_TRUE(runUntil([&] { return journaled("terminationRequested").size() == 1; }, std::chrono::seconds(1)));
  time().advance(GetParam().sinceLaunch);
  ASSERT_TRUE(query("activate", [editor](SimulatedDesktop::World& world) { return world.activate(editor); }));
  // The activation comes through the workspace's notification strand.
  ASSERT_TRUE(runUntil([&] { return journaled("terminationRequested").size() == 2 || !overlay_->shown.empty(); },
                       std::chrono::seconds(1)));
  runUntilIdle();
  // The launch and the activation each sent the website blocking again.
  EXPECT_EQ(websites_->journal, (std::vector<std::string>{"start active", "start active", "start active"}));
  if (GetParam().quit) {
    EXPECT_EQ(journaled("terminationRequested"), (std::vector<pid_t>{editor, editor}));
    EXPECT_TRUE(overlay_->shown.empty());
  } else {
    EXPECT_EQ(journaled("terminationRequested"), std::vector<pid_t>{editor});
    EXPECT_EQ(overlay_->shown, std::vector<pid_t>{editor});
  }
}

INSTANTIATE_TEST_SUITE_P(Launches, FocusDesktopLaunchTest,
                         ::testing::Values(DesktopLaunchCase{"atOnce", std::chrono::seconds(0), true},
                                           DesktopLaunchCase{"fiveSeconds", std::chrono::seconds(5), true},
                                           DesktopLaunchCase{"fivePointOneSeconds", std::chrono::milliseconds(5100),
                                                             false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tolvane

namespace tolvane {
namespace {

constexpr std::string_view kFocusHousingSeed = R"({
  "screens": [ { "frame": { "x": 0, "y": 0, "width": 1512, "height": 982 }, "cameraHousing": true },
               { "frame": { "x": 1512, "y": 0, "width": 1000, "height": 800 }, "safeAreaTop": 24 } ],
  "applications": [ { "self": true, "name": "Tolvane", "bundleIdentifier": "com.tolvane-m.macos",
    "activationPolicy": "accessory" } ]
})";

class FocusHousingDesktopTest : public SimulatedDesktop::testing::DesktopFixture {
 protected:
  FocusHousingDesktopTest() {
    seed(kFocusHousingSeed);
    SimulatedDesktop::install(sharedLink(), time().clocks(), selfPid());
    installApplication();
  }
};

// A camera housing needs both auxiliary top areas: a top inset alone (the
// second screen's) is none.
TEST_F(FocusHousingDesktopTest, OnlyAScreenWithBothAuxiliaryTopAreasHasACameraHousing) {
  runUntilIdle();
  auto environment = makeSystemFocusEnvironment(time().continuous());
  auto screens = environment.screens->screens();
  ASSERT_EQ(screens.size(), 2u);
  EXPECT_TRUE(screens[0].hasCameraHousing);
  EXPECT_FALSE(screens[1].hasCameraHousing);
}

}  // namespace
}  // namespace tolvane
