// The automatic quitting of idle applications on the simulated desktop in
// virtual time: the rules, the countdown and its deferrals, the quit.
#include <gtest/gtest.h>

#include <sys/types.h>

#include <chrono>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AppKit/NSWorkspace.hpp"
#include "ApplicationServices/AXUIElement.hpp"
#include "Foundation/Error.hpp"
#include "SimulatedDesktop/Install.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldAccessibility.hpp"
#include "SimulatedDesktop/WorldSeed.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"
#include "TolvaneDesktopApp/ApplicationObservers/AutoQuitApplicationService.hpp"
#include "TolvaneKit/Build/ReverseDNS.hpp"
#include "TolvaneLog/SystemLog.hpp"
#include "TolvaneLogTesting/RecordingSystemLog.hpp"

namespace tolvane::testing {
namespace {

using namespace std::chrono_literals;
using SimulatedDesktop::World;
using Rule = AutoQuitApplicationService::Rule;

// Other is frontmost, so Idle can count down from the start. Spotify is there for the player
// check, and the control centre carries two menu extras, the second of which the recording test
// renames.
constexpr std::string_view kAutoQuitSeed = R"({
  "screens": [ { "frame": { "x": 0, "y": 0, "width": 1512, "height": 982 } } ],
  "applications": [
    { "self": true, "name": "Tolvane", "activationPolicy": "accessory" },
    { "bundleIdentifier": "com.example.Idle", "bundlePath": "/Applications/Idle.app", "name": "Idle" },
    { "bundleIdentifier": "com.example.Other", "bundlePath": "/Applications/Other.app", "name": "Other" },
    { "bundleIdentifier": "com.spotify.client", "bundlePath": "/Applications/Spotify.app", "name": "Spotify" },
    { "bundleIdentifier": "com.apple.controlcenter", "bundlePath": "/System/Library/CoreServices/ControlCenter.app",
      "name": "Control Centre", "activationPolicy": "accessory",
      "tree": { "children": [ { "role": "AXMenuBar", "attributes": { "AXSubrole": "AXExtrasMenuBar" },
        "children": [ { "attributes": { "AXIdentifier": "com.apple.menuextra.clock" } },
                      { "attributes": { "AXIdentifier": "com.apple.menuextra.battery" } } ] } ] } }
  ],
  "frontmost": "com.example.Other",
  "trusted": [ "self" ]
})";

// Runs the service on the simulated desktop. Calls to the service go through onMain, the world is
// read and changed through query, and virtual time advances only when a test moves it, so a
// one-minute interval can be checked to the second.
class AutoQuitApplicationServiceTest : public SimulatedDesktop::testing::DesktopFixture {
 protected:
  AutoQuitApplicationServiceTest() {
    Log::setSystemLogs(Log::SystemSettings(false, false));
    auto worldSeed = SimulatedDesktop::decodeWorldSeed(kAutoQuitSeed, "(test)");
    // Gives the seed's "self" entry this process's pid and identifier, the same pid that is passed
    // to install below.
    SimulatedDesktop::SelfProcess self{selfPid(), ReverseDNS::current().rawValue(), std::nullopt};
    query("seed", [&worldSeed, &self](World& world) { SimulatedDesktop::applySeed(world, worldSeed, self); });
    SimulatedDesktop::install(sharedLink(), time().clocks(), selfPid());
    installApplication();
    runUntilIdle();
    AutoQuitApplicationService::Environment environment;
    // The continuous clock also runs through system sleep, which the sleep test depends on.
    environment.clock = time().continuous();
    // Stands in for the script runner: each script is recorded first, then answered with
    // playerAnswer_, or failed with an error when that is empty. It captures the fixture, so the
    // service must not outlive it.
    environment.runScript = [this](std::string script) -> Async<std::string> {
      scripts_.push_back(script);
      if (!playerAnswer_) throw Foundation::NSError("osascript", 1);
      co_return *playerAnswer_;
    };
    service_ = AutoQuitApplicationService::make(std::move(environment));
  }
  ~AutoQuitApplicationServiceTest() override {
    // Released while the simulated desktop is still in place; the idle run then drains what the
    // release left queued.
    service_.reset();
    runUntilIdle();
  }

  // Gives 0 when no live instance has the identifier. Terminated entries are passed over, so after
  // a quit and relaunch the new pid is found.
  pid_t pidOf(const std::string& bundleId) {
    return query("pid", [bundleId](World& world) {
      for (const auto& app : world.runningApplications()) {
        if (app.bundleIdentifier == bundleId && !app.terminated) return app.pid;
      }
      return pid_t{0};
    });
  }
  void front(const std::string& bundleId) {
    auto pid = pidOf(bundleId);
    query("front", [pid](World& world) { world.activate(pid); });
    runUntilIdle();
  }
  // The pids the service asked to quit (never forced).
  std::vector<pid_t> quitRequests() {
    // Goes through the whole journal, so the result adds up over a test: a second quit gives a
    // size of 2, not 1.
    return query("journal", [](World& world) {
      std::vector<pid_t> pids;
      for (const auto& event : world.journal()) {
        if (event.kind == "terminationRequested") {
          EXPECT_EQ(event.fields.at("force"), "false");
          pids.push_back(event.pid);
        }
      }
      return pids;
    });
  }
  // Counts the log lines that contain the text; a line that contains it twice still counts once.
  std::size_t logged(const std::string& text) {
    std::size_t count = 0;
    for (const auto& line : logging_.systemLog().texts()) count += line.find(text) != std::string::npos ? 1 : 0;
    return count;
  }
  // Starts the service before handing it the rules, in one step on the main thread, then lets the
  // resulting work settle. The closure borrows the rules by reference, which is sound only because
  // onMain hands back its result before this method returns.
  void startWith(std::vector<Rule> rules) {
    onMain([this, &rules] {
      service_->start();
      service_->update(std::move(rules));
      return 0;
    });
    runUntilIdle();
  }
  // Unlike startWith, this does not run the loop afterwards, so a test that checks at once sees
  // what the update itself did.
  void update(std::vector<Rule> rules) {
    onMain([this, &rules] {
      service_->update(std::move(rules));
      return 0;
    });
  }
  void schedule(const std::string& bundleId) {
    onMain([this, &bundleId] {
      service_->scheduleAutoQuit(bundleId);
      return 0;
    });
  }
  void cancel(const std::string& bundleId) {
    onMain([this, &bundleId] {
      service_->cancelAutoQuit(bundleId);
      return 0;
    });
  }
  // Sets the identifier of the control centre's second extra.
  void setSecondExtra(const std::string& identifier) {
    auto pid = pidOf("com.apple.controlcenter");
    query("extra", [pid, identifier](World& world) {
      for (const auto& element : world.accessibility().elements(pid)) {
        auto value = world.accessibility().copyAttributeValue(element, "AXIdentifier");
        // Null for an element whose identifier is absent or not a string; such elements are
        // skipped.
        const auto* text = value.value ? value.value->get<std::string>() : nullptr;
        if (text && (*text == "com.apple.menuextra.battery" || *text == "com.apple.menuextra.audiovideo")) {
          world.accessibility().setAttribute(element, "AXIdentifier", CoreFoundation::PropertyList(identifier));
        }
      }
    });
  }

  LoggingScope logging_;
  std::shared_ptr<AutoQuitApplicationService> service_;
  std::vector<std::string> scripts_;
  std::optional<std::string> playerAnswer_;
};

// Rules go in with minutes and come out as seconds, keyed by the bundle identifier that is left
// after normalisation: 2 minutes for "x-setapp" gives 120.0 under "x".
struct NormalisationCase {
  std::vector<Rule> rules;
  std::map<std::string, double> expected;
};

TEST(AutoQuitRulesTest, NormalisationDropsWhatMayNotBeQuitAndStripsSetapp) {
  // The first rows must vanish: intervals of zero or less, an empty identifier, one that is empty
  // once its suffix is stripped, the Finder, and an identifier containing "tolvane". Where two
  // rules end up under one key, the later and longer one stands: 1 then 3 minutes gives 180.0, and
  // the same holds when stripping the suffix is what makes the keys equal.
  const std::vector<NormalisationCase> cases{
      {{{"com.example.a", 0}}, {}},
      {{{"com.example.a", -3}}, {}},
      {{{"", 5}}, {}},
      {{{"-setapp", 5}}, {}},
      {{{"com.apple.finder", 5}}, {}},
      {{{"a.tolvane.b", 5}}, {}},
      {{{"com.example.a", 1}}, {{"com.example.a", 60.0}}},
      {{{"x-setapp", 2}}, {{"x", 120.0}}},
      // Only one suffix goes.
      {{{"x-setapp-setapp", 2}}, {{"x-setapp", 120.0}}},
      // "Tolvane" in another case may be quit: the test is case-sensitive.
      {{{"com.Tolvane.x", 1}}, {{"com.Tolvane.x", 60.0}}},
      {{{"com.example.a", 1}, {"com.example.a", 3}}, {{"com.example.a", 180.0}}},
      {{{"com.example.a-setapp", 1}, {"com.example.a", 4}}, {{"com.example.a", 240.0}}},
  };
  for (const auto& entry : cases) {
    EXPECT_EQ(AutoQuitApplicationService::normalize(entry.rules), entry.expected)
        << (entry.rules.empty() ? "" : entry.rules.front().bundleId);
  }
}

TEST(AutoQuitRulesTest, ThePlayerScriptHasFourLinesAndNoFinalLineFeed) {
  EXPECT_EQ(
      AutoQuitApplicationService::playerStateScript("Spotify"),
      "tell application \"Spotify\"\n  set playerState to player state\n  return playerState as string\nend tell");
}

TEST(AutoQuitRulesTest, TheLongestIntervalSaturatesAtTheClocksLastInstant) {
  // The clock starts at 24 hours rather than zero, so the limit is the time left until its last
  // instant and not the largest duration itself.
  const ClockInstant now{std::chrono::hours(24)};
  // 2,147,483,647 minutes are 128,849,018,820 seconds, more than 4,000 years.
  const double longest = AutoQuitApplicationService::normalize({{"a", 2'147'483'647L}}).at("a");
  const auto duration = AutoQuitApplicationService::countdownDuration(longest, now);
  // The duration is cut to the maximum minus 24 hours, so adding it to now lands exactly on the
  // last instant instead of overflowing. Infinity is cut the same way, while 60 seconds passes
  // through unchanged.
  EXPECT_EQ((now + duration).sinceOrigin, Duration::max());
  EXPECT_EQ(AutoQuitApplicationService::countdownDuration(60.0, now), Duration(60s));
  EXPECT_EQ(AutoQuitApplicationService::countdownDuration(std::numeric_limits<double>::infinity(), now),
            Duration::max() - now.sinceOrigin);
}

TEST_F(AutoQuitApplicationServiceTest, TheSameRulesAgainChangeNothingAndARemovedRuleCancels) {
  startWith({{"com.example.Idle", 1}});
  EXPECT_TRUE(service_->isScheduled("com.example.Idle"));
  EXPECT_EQ(logged("Scheduled auto quit for application"), 1U);
  // An equal rule set must not restart a running countdown, or frequent updates would keep
  // postponing the quit. The unchanged log counts show that nothing was cancelled and scheduled
  // anew.
  update({{"com.example.Idle", 1}});
  EXPECT_EQ(logged("Scheduled auto quit for application"), 1U);
  EXPECT_EQ(logged("Cancelled auto quit for application"), 0U);
  // An update replaces the whole set, so Idle, missing from the new one, loses its countdown.
  update({{"com.example.Other", 1}});
  EXPECT_FALSE(service_->isScheduled("com.example.Idle"));
  EXPECT_EQ(logged("Cancelled auto quit for application"), 1U);
  runFor(2min);
  // Other is frontmost: its countdown ended without a quit.
  EXPECT_TRUE(quitRequests().empty());
}

TEST_F(AutoQuitApplicationServiceTest, AnIdleApplicationIsAskedToQuitWhenItsIntervalEnds) {
  const auto idle = pidOf("com.example.Idle");
  startWith({{"com.example.Idle", 1}});
  // One second short of the one-minute interval, then the last second: the quit comes exactly at
  // 60 seconds.
  runFor(59s);
  EXPECT_TRUE(quitRequests().empty());
  runFor(1s);
  EXPECT_EQ(quitRequests(), std::vector<pid_t>{idle});
  EXPECT_EQ(logged("Auto quit application"), 1U);
  EXPECT_FALSE(service_->isScheduled("com.example.Idle"));
}

TEST_F(AutoQuitApplicationServiceTest, ReactivatedBeforeTheIntervalIsNotQuit) {
  startWith({{"com.example.Idle", 1}});
  // Activation cancels the countdown, and the loss of focus below begins a new one.
  front("com.example.Idle");
  EXPECT_FALSE(service_->isScheduled("com.example.Idle"));
  front("com.example.Other");
  EXPECT_TRUE(service_->isScheduled("com.example.Idle"));
  // Half the interval passes before Idle comes to the front again. The two minutes after that
  // would cover any countdown left running.
  runFor(30s);
  front("com.example.Idle");
  runFor(2min);
  EXPECT_TRUE(quitRequests().empty());
}

TEST_F(AutoQuitApplicationServiceTest, FrontmostAtTheEndIsNotQuitAndCountsAgainOnlyAfterTheNextDeactivation) {
  front("com.example.Idle");
  // Started while frontmost: the running applications' countdowns include it.
  startWith({{"com.example.Idle", 1}});
  EXPECT_TRUE(service_->isScheduled("com.example.Idle"));
  // The countdown ends while Idle is frontmost. It is dropped, not restarted, which is why the
  // following five minutes bring no quit either.
  runFor(61s);
  EXPECT_TRUE(quitRequests().empty());
  EXPECT_FALSE(service_->isScheduled("com.example.Idle"));
  runFor(5min);
  EXPECT_TRUE(quitRequests().empty());
  // Losing the front is what schedules Idle again, with a full 60 seconds.
  front("com.example.Other");
  EXPECT_TRUE(service_->isScheduled("com.example.Idle"));
  runFor(60s);
  EXPECT_EQ(quitRequests().size(), 1U);
}

TEST_F(AutoQuitApplicationServiceTest, RecordingDefersByAFullIntervalAgainAndAgain) {
  // Renames the extra before the first countdown ends, as that is when recording is looked for.
  setSecondExtra("com.apple.menuextra.audiovideo");
  startWith({{"com.example.Idle", 1}});
  // The end of each interval finds a recording and starts another whole one: deferred at 60 and at
  // 120 seconds, quit at 180.
  runFor(60s);
  EXPECT_TRUE(quitRequests().empty());
  EXPECT_TRUE(service_->isScheduled("com.example.Idle"));
  EXPECT_EQ(logged("Audio or Video recording is active, deferring auto quit"), 1U);
  runFor(60s);
  EXPECT_EQ(logged("Audio or Video recording is active, deferring auto quit"), 2U);
  EXPECT_TRUE(quitRequests().empty());
  // Clearing the sign of recording does not bring the quit forward; the interval begun at 120
  // seconds still runs in full, hence 59 seconds without a quit and then one more.
  setSecondExtra("com.apple.menuextra.battery");
  runFor(59s);
  EXPECT_TRUE(quitRequests().empty());
  runFor(1s);
  EXPECT_EQ(quitRequests().size(), 1U);
}

TEST_F(AutoQuitApplicationServiceTest, APlayingPlayerDefersAndAPausedOrFailingOneIsQuit) {
  // The blank and the line feed around the word check that the answer need not match "playing"
  // exactly.
  playerAnswer_ = " playing\n";
  startWith({{"com.spotify.client", 1}});
  runFor(60s);
  EXPECT_TRUE(quitRequests().empty());
  EXPECT_TRUE(service_->isScheduled("com.spotify.client"));
  EXPECT_EQ(logged("Music is playing, deferring auto quit"), 1U);
  // The script is run when a countdown ends, not while it is running, so one interval gives one
  // script.
  ASSERT_EQ(scripts_.size(), 1U);
  EXPECT_EQ(scripts_.front(), AutoQuitApplicationService::playerStateScript("Spotify"));
  // Paused at the end of the next interval: quit.
  playerAnswer_ = "paused";
  runFor(60s);
  EXPECT_EQ(quitRequests().size(), 1U);
  EXPECT_FALSE(service_->isScheduled("com.spotify.client"));
  // Running again, with a script that fails: quit too.
  query("launch", [](World& world) {
    // The earlier instance has quit, so the third part of the test needs a new one to act on.
    SimulatedDesktop::ApplicationDescription spotify;
    spotify.bundleIdentifier = "com.spotify.client";
    spotify.bundlePath = "/Applications/Spotify.app";
    spotify.localizedName = "Spotify";
    world.launch(spotify);
  });
  // Puts Other in front, because a frontmost Spotify would escape the quit for a different reason
  // than the one tested.
  front("com.example.Other");
  // With no answer set, the script runner throws. A player whose state cannot be read is treated
  // as not playing.
  playerAnswer_.reset();
  schedule("com.spotify.client");
  runFor(60s);
  EXPECT_EQ(quitRequests().size(), 2U);
  // One script for each ended countdown: playing, paused and failed.
  EXPECT_EQ(scripts_.size(), 3U);
}

TEST_F(AutoQuitApplicationServiceTest, EveryInstanceIsAskedToQuitWithItsOwnRecord) {
  query("second", [](World& world) {
    SimulatedDesktop::ApplicationDescription idle;
    // The suffixed identifier is covered by the rule for "com.example.Idle", so a single countdown
    // leads to two quit requests.
    idle.bundleIdentifier = "com.example.Idle-setapp";
    idle.bundlePath = "/Applications/Setapp/Idle.app";
    idle.localizedName = "Idle";
    world.launch(idle);
  });
  front("com.example.Other");
  startWith({{"com.example.Idle", 1}});
  runFor(60s);
  EXPECT_EQ(quitRequests().size(), 2U);
  EXPECT_EQ(logged("Auto quit application"), 2U);
  // Each log record names its instance's own identifier, suffix included, so only one of the two
  // contains this text.
  EXPECT_EQ(logged("com.example.Idle-setapp"), 1U);
}

TEST_F(AutoQuitApplicationServiceTest, TheIntervalCountsTheComputersSleep) {
  startWith({{"com.example.Idle", 1}});
  // The whole interval passes in sleep, with no runFor, so a clock that stops during sleep would
  // leave the countdown unfinished.
  time().simulateSystemSleep(60s);
  runUntilIdle();
  EXPECT_EQ(quitRequests().size(), 1U);
}

TEST_F(AutoQuitApplicationServiceTest, TheLongestIntervalIsScheduledAndNeverFires) {
  startWith({{"com.example.Idle", 2'147'483'647L}});
  EXPECT_TRUE(service_->isScheduled("com.example.Idle"));
  // A year of virtual time passes. An overflow in the deadline could show up here as an immediate
  // quit or a lost countdown.
  runFor(std::chrono::hours(24 * 365));
  EXPECT_TRUE(quitRequests().empty());
  EXPECT_TRUE(service_->isScheduled("com.example.Idle"));
}

TEST_F(AutoQuitApplicationServiceTest, ANotificationWithoutAnApplicationOrBundleIdentifierIsSkipped) {
  startWith({{"com.example.Idle", 1}});
  // Removes the countdown made at the start, so that only a notification can schedule Idle again.
  cancel("com.example.Idle");
  auto center = AppKit::NSWorkspace::shared().notificationCenter();
  center->post(Foundation::Notification(std::string(AppKit::NSWorkspaceDidDeactivateApplicationNotification)));
  AppKit::NSRunningApplication anonymous;
  // The pid is that of the real Idle process, so the missing bundle identifier is the only reason
  // to skip this notification.
  anonymous.processIdentifier = pidOf("com.example.Idle");
  center->post(Foundation::Notification(
      std::string(AppKit::NSWorkspaceDidDeactivateApplicationNotification),
      Foundation::Notification::UserInfo{{std::string(AppKit::NSWorkspaceApplicationKey), anonymous}}));
  runUntilIdle();
  EXPECT_FALSE(service_->isScheduled("com.example.Idle"));
  // A named one is taken.
  anonymous.bundleIdentifier = "com.example.Idle";
  // The same notification with the identifier filled in; its success shows that the observer was
  // listening during the two skipped posts.
  center->post(Foundation::Notification(
      std::string(AppKit::NSWorkspaceDidDeactivateApplicationNotification),
      Foundation::Notification::UserInfo{{std::string(AppKit::NSWorkspaceApplicationKey), anonymous}}));
  runUntilIdle();
  EXPECT_TRUE(service_->isScheduled("com.example.Idle"));
}

}  // namespace
}  // namespace tolvane::testing
