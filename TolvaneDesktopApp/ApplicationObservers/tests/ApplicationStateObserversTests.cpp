// The applications, frontmost, menu-bar-owner and keyboard-layout observers
// on the simulated desktop in virtual time.
#include <gtest/gtest.h>

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Foundation/Error.hpp"
#include "SimulatedDesktop/Install.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldSeed.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"
#include "TolvaneDesktopApp/ApplicationObservers/ApplicationStateObservers.hpp"
#include "TolvaneKit/Build/ReverseDNS.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneLog/SystemLog.hpp"
#include "TolvaneLogTesting/RecordingSystemLog.hpp"

namespace tolvane::testing {
namespace {

using namespace std::chrono_literals;
using SimulatedDesktop::World;

// Fixture for the four observers. Each sending part of the environment appends to a list, and time
// is virtual, so a test moves it with runFor() and can check the exact millisecond of an update.
// The world starts with the editor in front and the test process running as a regular application
// that can own the menu bar.
class ApplicationStateObserversTest : public SimulatedDesktop::testing::DesktopFixture {
 protected:
  ApplicationStateObserversTest() {
    Log::setSystemLogs(Log::SystemSettings(false, false));
    auto worldSeed = SimulatedDesktop::decodeWorldSeed(R"({
      "applications": [
        { "self": true, "name": "Tolvane", "activationPolicy": "regular", "bundlePath": "/Applications/Tolvane.app" },
        { "bundleIdentifier": "com.example.Editor", "bundlePath": "/Applications/Editor.app", "name": "Editor" } ],
      "frontmost": "com.example.Editor"})",
                                                       "(test)");
    // Ties the seed's "self" entry to the test process, so the process id given to the observers
    // as their own is the one the world knows.
    SimulatedDesktop::SelfProcess self{selfPid(), ReverseDNS::current().rawValue(), std::nullopt};
    query("seed", [&worldSeed, &self](World& world) { SimulatedDesktop::applySeed(world, worldSeed, self); });
    SimulatedDesktop::install(sharedLink(), time().clocks(), selfPid());
    // The shared model is static: an earlier test's applications would otherwise be in the first
    // update. The reset comes after the desktop is installed and before the observers are made.
    NSWorkspace::RunningApplications::resetSharedForTesting();
    runUntilIdle();
    ApplicationStateObservers::Environment environment;
    // The observers' delays run on the fixture's clock, so runFor() and not real waiting brings
    // them to their end.
    environment.clock = time().continuous();
    environment.ownProcess = selfPid();
    environment.showIndicators = [] { return true; };
    environment.runningApplicationsUpdate = [this](GeneralRunningApplicationsUpdateRequestInput input) -> Async<void> {
      updates_.push_back(input);
      co_return;
    };
    environment.frontmostAppUpdate = [this](GeneralFrontmostAppUpdateRequestInput input) -> Async<void> {
      frontmost_.push_back(input);
      co_return;
    };
    environment.menuBarOwningAppUpdate = [this](GeneralMenuBarOwningAppUpdateRequestInput input) -> Async<void> {
      owners_.push_back(input);
      co_return;
    };
    // Reads pair_ at each call, so a test changes the layout by editing the member and then
    // yielding into selections_.
    environment.keyboardPair = [this] { return pair_; };
    environment.keyboardSelections = [this] { return selections_.first; };
    environment.layoutSelection = [] { return Keyboard::Layout::Selection{}; };
    // Two pages count as open, so a change is expected to reach two pages and no others.
    environment.isPageOpen = [](FrontendIdentifier page) {
      return page == FrontendIdentifier::main || page == FrontendIdentifier::notes;
    };
    environment.updateKeyboardLayoutSelection = [this](FrontendIdentifier page,
                                                       Keyboard::Layout::Selection) -> Async<void> {
      // Recorded before the possible throw, so pages_ lists the attempts, with the failed one for
      // the main page included.
      pages_.push_back(std::string(rawValue(page)));
      if (page == FrontendIdentifier::main && failMain_) throw Foundation::NSError("test", 1);
      co_return;
    };
    observers_ = ApplicationStateObservers::make(std::move(environment));
  }
  ~ApplicationStateObserversTest() override {
    // The observers go first and the loop is drained after them, while the lists that the sending
    // parts write to still exist.
    observers_.reset();
    runUntilIdle();
    NSWorkspace::RunningApplications::resetSharedForTesting();
  }

  // Launches in the simulated world and drains the loop, so the observers have seen the launch on
  // return. Without a name the localized name is empty, and the bundle path is made from the
  // identifier: "com.example.A" gives "/Applications/com.example.A.app".
  pid_t launchApp(const std::string& bundleId, std::optional<std::string> name) {
    auto pid = query("launch", [bundleId, name](World& world) {
      SimulatedDesktop::ApplicationDescription description;
      description.bundleIdentifier = bundleId;
      description.bundlePath = "/Applications/" + bundleId + ".app";
      description.localizedName = name.value_or("");
      return world.launch(description);
    });
    runUntilIdle();
    return pid;
  }
  // Activation moves the frontmost application and, for a regular application, the menu bar's
  // owner too; the drain lets both observers react.
  void front(pid_t pid) {
    query("front", [pid](World& world) { world.activate(pid); });
    runUntilIdle();
  }

  std::vector<GeneralRunningApplicationsUpdateRequestInput> updates_;
  std::vector<GeneralFrontmostAppUpdateRequestInput> frontmost_;
  std::vector<GeneralMenuBarOwningAppUpdateRequestInput> owners_;
  std::vector<std::string> pages_;
  // Both halves start equal, which stands for an unchanged layout; a test edits the second half to
  // make a change.
  ApplicationStateObservers::KeyboardPair pair_{{"us", "com.apple.keylayout.US", "U.S."},
                                                {"us", "com.apple.keylayout.US", "U.S."}};
  std::pair<AsyncStream<std::monostate>, AsyncStream<std::monostate>::Continuation> selections_ =
      AsyncStream<std::monostate>::makeStream();
  bool failMain_ = false;
  std::shared_ptr<ApplicationStateObservers> observers_;
};

TEST_F(ApplicationStateObserversTest, ThreeLaunchesWithinHalfASecondMakeOneUpdateOneSecondAfterTheLast) {
  onMain([this] {
    observers_->setUpApplicationsObserver();
    return 0;
  });
  // The set-up is repeated on purpose: a second observer would send a second update and break the
  // count of one below.
  onMain([this] {
    observers_->setUpApplicationsObserver();
    return 0;
  });
  runUntilIdle();
  // With the first launch at 0 ms, the others come at 250 ms and 500 ms. Each restarts the
  // one-second wait, so the update is due at 1500 ms: nothing at 1499 ms, one update a millisecond
  // later.
  launchApp("com.example.A", "A");
  runFor(250ms);
  launchApp("com.example.B", "B");
  runFor(250ms);
  launchApp("com.example.C", "C");
  runFor(999ms);
  EXPECT_TRUE(updates_.empty());
  runFor(1ms);
  ASSERT_EQ(updates_.size(), 1U);
  EXPECT_TRUE(updates_[0].showIndicators);
  std::vector<std::string> names;
  for (const auto& record : updates_[0].applications) names.push_back(record.name.value_or(""));
  // The single update must carry all three launches, not just the last. The names are searched and
  // not compared as a list, since the update may hold other applications as well.
  for (const auto* name : {"A", "B", "C"}) {
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
  }
  // Well past another full wait, so an update left over from one of the earlier launches would
  // have shown by now.
  runFor(5s);
  EXPECT_EQ(updates_.size(), 1U);
}

TEST_F(ApplicationStateObserversTest, OurOwnFrontmostWindowIsNotReportedButOurMenuBarIs) {
  onMain([this] {
    observers_->setUpFrontmostAppObserver();
    return 0;
  });
  onMain([this] {
    observers_->setUpMenuBarOwningAppObserver();
    return 0;
  });
  runUntilIdle();
  // The current values first.
  ASSERT_EQ(frontmost_.size(), 1U);
  EXPECT_EQ(frontmost_[0].name, "Editor");
  ASSERT_EQ(owners_.size(), 1U);
  // One activation feeds both observers: the frontmost list stays at one entry because the process
  // is our own, while the owners' list grows from one to two.
  front(selfPid());
  // This and the next check confirm the premise: the world did change both values, so the missing
  // frontmost report is the observer's choice and not a failed activation.
  EXPECT_EQ(query("owner", [](World& world) { return world.menuBarOwner(); }), std::optional<pid_t>(selfPid()));
  EXPECT_EQ(query("front", [](World& world) { return world.frontmost(); }), std::optional<pid_t>(selfPid()));
  EXPECT_EQ(frontmost_.size(), 1U);
  ASSERT_EQ(owners_.size(), 2U);
  EXPECT_EQ(owners_[1].name, "Tolvane");
}

TEST_F(ApplicationStateObserversTest, AnApplicationWithoutALocalizedNameIsReportedByItsBundleName) {
  onMain([this] {
    observers_->setUpFrontmostAppObserver();
    return 0;
  });
  runUntilIdle();
  auto pid = launchApp("com.example.Nameless", std::nullopt);
  front(pid);
  ASSERT_FALSE(frontmost_.empty());
  // launchApp() names the bundle after the identifier, so the expected name and the identifier are
  // the same text here.
  EXPECT_EQ(frontmost_.back().name, "com.example.Nameless");
  EXPECT_EQ(frontmost_.back().bundleId, std::optional<std::string>("com.example.Nameless"));
}

TEST_F(ApplicationStateObserversTest, AnUnchangedKeyboardPairSendsNothingAndAChangeGoesToEachOpenPage) {
  LoggingScope logging;
  Log::setSystemLogs(Log::SystemSettings(false, false));
  // The observer's loop runs as a task of its own because it lasts as long as the selections
  // stream; the test holds the task to wait for its end. The lambda keeps a share of the observers
  // for that time.
  auto loop = MainActor::startTask([observers = observers_]() -> Async<void> {
    auto running = observers->setUpKeyboardLayoutObserver();
    co_await std::move(running);
  });
  runUntilIdle();
  // A selection event with equal halves: the event alone must not cause a send.
  selections_.second.yield(std::monostate{});
  runUntilIdle();
  EXPECT_TRUE(pages_.empty());
  // Now the halves differ, "us" against "abc", so the next event counts as a change.
  std::get<0>(pair_.second) = "abc";
  failMain_ = true;
  selections_.second.yield(std::monostate{});
  runUntilIdle();
  // In page order; a failure of one page does not stop the next.
  EXPECT_EQ(pages_, (std::vector<std::string>{"main", "notes"}));
  // Exactly one page failed, so exactly one warning is expected, and it must name that page.
  std::size_t warnings = 0;
  for (const auto& line : logging.systemLog().texts()) {
    if (line.find("Failed to send keyboard layout selection to frontend") != std::string::npos) {
      ++warnings;
      EXPECT_NE(line.find("main"), std::string::npos) << line;
    }
  }
  EXPECT_EQ(warnings, 1U);
  // Ends the stream and with it the observer's loop; without this the wait below would have
  // nothing to end it.
  selections_.second.finish();
  runUntilDone(loop);
}

}  // namespace
}  // namespace tolvane::testing
