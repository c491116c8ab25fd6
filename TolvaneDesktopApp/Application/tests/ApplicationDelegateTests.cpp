/*
 * Drives the application delegate through launch, links, reopening, menu actions, quitting and
 * window caching on a simulated desktop. The fixture joins it to recording doubles that write one
 * transcript, to a real backend over a scripted core library, and to a real termination
 * coordinator whose terminate goes back into the shared application. Tests call the delegate
 * through onMain, which posts to the main actor and drains it, and then compare transcript lines,
 * log records or the requests the core library received. Work on the pool is outside that drain,
 * so it is polled in real time by the waiting helpers. Two tests without the fixture cover the
 * update status texts and the search for the resource bundle.
 */
#include "TolvaneDesktopApp/Application/Application+Delegate.hpp"

#include <gtest/gtest.h>
#include <tolvane_host/tolvane_host.h>
#include <boost/asio/post.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "AppKit/NSWindow.hpp"
#include "Foundation/Error.hpp"
#include "Foundation/NSUserDefaults.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldApplicationLayer.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"
#include "TolvaneDesktopApp/BackendHost/BackendEnvironment.hpp"
#include "TolvaneDesktopApp/BackendHost/DeveloperFeatureFlags.hpp"
#include "TolvaneDesktopAppNeighboursTesting/RecordingNeighbours.hpp"
#include "TolvaneHostSharedTesting/ScriptedCoordinator.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneKitTesting/Blocking.hpp"
#include "TolvaneKitTesting/ScopedEnvironment.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"
#include "TolvaneLog/Buffer.hpp"
#include "TolvaneLogTesting/RecordingSystemLog.hpp"

namespace tolvane {
namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

// The UI kit's exchanges, recorded into the neighbours' transcript.
class RecordingSwizzles final : public MacOSUI::Swizzles {
 public:
  explicit RecordingSwizzles(std::shared_ptr<testing::Transcript> transcript) : transcript_(std::move(transcript)) {}
  void installWindowCornerRadiusSwizzle() override { transcript_->record("NSWindow.installCornerRadiusSwizzle"); }
  void installTrafficLightButtonsHidingSwizzle() override {
    transcript_->record("NSWindow.installTrafficLightButtonsHidingSwizzle");
  }
  void installRTLFlippingSwizzle() override { transcript_->record("NSWindow.installRTLFlippingSwizzle"); }
  void installPopoverCornerRadiusSwizzle() override { transcript_->record("NSPopover.installCornerRadiusSwizzle"); }

 private:
  std::shared_ptr<testing::Transcript> transcript_;
};

// The order is part of the expectation: the launch test compares the start of the transcript with
// this list, line by line. The first six lines are also the ones that come before the hand-over
// when another instance holds the lock.
const Lines kWillFinishSteps{
    "Application.setUpLogOptions()",
    "Log.bufferLogs = Log.BufferSettings(capacity: 100)",
    "Application.setUpFileLog()",
    "Application.setUpSentry()",
    "TranslocationGuard.terminateIfRunningFromUnsupportedLocation()",
    "SingleInstanceGuard.acquire()",
    "Log.startProcessSession()",
    "Application.setUpAppRelocationMonitor()",
    "NSWindow.installCornerRadiusSwizzle",
    "NSWindow.installTrafficLightButtonsHidingSwizzle",
    "NSWindow.installRTLFlippingSwizzle",
    "NSPopover.installCornerRadiusSwizzle",
    "NSWindow.unsafeSwizzle_WKWindowVisibilityObserver_persistent",
    "Hotkeys.init()",
    "Application.registerDefaults()",
    "Application.setUpWebKitLogging()",
    "UNUserNotificationCenter.delegate = UserNotificationManager",
};

// The lines the backend start task adds (on the pool, so unordered with
// the main actor's).
const Lines kBackendLines{"NodeBackend.init(distributedMetadata:)", "NodeBackend.failureAlert"};

// The launch on the simulated desktop with virtual time: every neighbour a
// recording double writing one transcript, the backend a real
// `NodeBackend` over the scripted core library, the menu recorded.
class ApplicationDelegateTest : public SimulatedDesktop::testing::DesktopFixture {
 protected:
  ApplicationDelegateTest() {
    // records(), waitForRecords() and describe() read the log back from this buffer, so it is set
    // up before a test runs anything.
    Log::setBufferLogs(Log::BufferSettings{1000});
    installApplication();
    ApplicationTerminationCoordinator::Environment environment;
    // The shared application asks the delegate it has, if any, again.
    environment.terminate = [transcript = neighbours_.transcript] {
      transcript->record("terminate:");
      AppKit::NSApplication::shared()->terminate({});
    };
    // Without activation tokens the coordinator does not ask about the Dock, so a quit goes
    // straight to the termination tasks. closeAllWindows is then not called, but make() stops the
    // process if it is empty.
    environment.hasActivationTokens = [] { return false; };
    environment.closeAllWindows = []() -> Async<void> { co_return; };
    // The coordinator's time limit of 10 s is counted on the simulated clock, not in real time.
    environment.clock = time().continuous();
    coordinator_ = ApplicationTerminationCoordinator::make(std::move(environment));
  }
  // The members are destroyed after this body, so work that may still use them has to end here.
  // The delegate and the coordinator are let go first, then the backend's start is cancelled and
  // awaited, and last the core library is given time to become idle.
  ~ApplicationDelegateTest() override {
    delegate_.reset();
    coordinator_.reset();
    // Null when the test made no backend, for instance because it never launched.
    if (backend_) {
      backend_->coordinatorTask().cancel();
      try {
        testing::waitForValue(backend_->coordinatorTask());
      } catch (const Foundation::CancellationError&) {
        // A configuration given up ends so.
      }
    }
    backend_.reset();
    context_.reset();
    tolvane_host_testing_wait_idle(60);
  }

  // A real backend with fixed inputs. Its core library is the fixture's scripted double, so a test
  // can set errors and replies on scripted_ before the backend uses them and read the requests
  // from it afterwards.
  std::shared_ptr<NodeBackend> makeBackend() {
    NodeBackend::Dependencies dependencies;
    dependencies.locations = NodeBackendLocations{folder_.path() / "data", TOLVANE_RESOURCE_BUNDLE};
    dependencies.databasePassphrase = []() -> Async<std::string> { co_return "3f079b809dc3cd2a1835759a6ca4094f"; };
    dependencies.signatureSecret = std::string(64, 'a');
    dependencies.environment = minimalBackendEnvironmentProvider();
    dependencies.flags = DeveloperFeatureFlags{};
    // The closure takes its own share of the double and does not depend on the fixture through
    // `this`.
    auto scripted = scripted_;
    dependencies.makeCoordinator = [scripted](const Config&, std::shared_ptr<EventHandler> handler) {
      scripted->setEventHandler(std::move(handler));
      return std::shared_ptr<CoordinatorInterface>(scripted);
    };
    // Stands in for the alert shown to the user. Its line also serves the tests as the sign that a
    // start has failed.
    dependencies.handleUnrecoverableFailure = [transcript = neighbours_.transcript](bool) -> Async<void> {
      transcript->record("NodeBackend.failureAlert");
      co_return;
    };
    return std::make_shared<NodeBackend>(std::move(dependencies), std::nullopt);
  }

  // Reads context_, defaults_, coordinator_ and neighbours_ at the time of the call, so a test
  // that replaces one of them has to do so before this or launch().
  std::shared_ptr<ApplicationDelegate> makeDelegate() {
    ApplicationDelegate::Dependencies dependencies;
    dependencies.services = std::make_shared<const NeighbourServices>(neighbours_.services());
    dependencies.swizzles = std::make_shared<RecordingSwizzles>(neighbours_.transcript);
    dependencies.context = context_;
    dependencies.terminationCoordinator = coordinator_;
    // Called by the delegate's backend start, so backend_ stays null until that point. Keeping it
    // here lets the destructor cancel and await the start.
    dependencies.makeBackend = [this](std::optional<DistributedTracingMetadata>) {
      neighbours_.transcript->record("NodeBackend.init(distributedMetadata:)");
      backend_ = makeBackend();
      return backend_;
    };
    dependencies.installMainMenu = [transcript = neighbours_.transcript] { transcript->record("MainMenu.install"); };
    dependencies.defaults = defaults_;
    dependencies.flavor = BuildFlavor::production;
    dependencies.clock = time().continuous();
    return ApplicationDelegate::make(std::move(dependencies));
  }

  // Both phases on the main actor, as the application's run calls them.
  void launch() {
    delegate_ = makeDelegate();
    onMain([this] {
      auto& application = *AppKit::NSApplication::shared();
      delegate_->applicationWillFinishLaunching(application);
      // The double for exit(0) writes its line and returns, where the real call would end the
      // process. The second phase is therefore left out by hand.
      if (neighbours_.process->anotherInstanceRunning) return;
      delegate_->applicationDidFinishLaunching(application);
    });
  }

  // Runs `work` on the main actor, then everything runnable.
  template <class F>
  void onMain(F work) {
    // Posted rather than called, because the code under test checks that it is on the main actor.
    // The drain runs `work` before this function returns, which is why callers may capture their
    // locals by reference.
    boost::asio::post(MainActor::executor(), std::move(work));
    runUntilIdle();
  }

  // The transcript without the backend task's lines.
  Lines mainActorLines() const {
    Lines found;
    for (const auto& line : neighbours_.transcript->lines()) {
      if (std::find(kBackendLines.begin(), kBackendLines.end(), line) == kBackendLines.end()) found.push_back(line);
    }
    return found;
  }
  std::size_t taskCount() {
    std::size_t count = 0;
    // tasks() checks for the main actor, so the count is taken there and carried out by reference.
    onMain([&] { count = coordinator_->tasks().size(); });
    return count;
  }
  // Streamed after an assertion, so GoogleTest builds it only when that assertion fails.
  std::string describe() const {
    std::string text = idleReport();
    for (const auto& line : neighbours_.transcript->lines()) text += "\n  " + line;
    for (const auto& entry : Log::gatherBufferedLogs()) text += "\n  log: " + entry.message.substr(0, 120);
    return text;
  }
  bool has(const std::string& line) const { return neighbours_.transcript->count(line) > 0; }
  // The backend start task and the backend's own work run on the pool,
  // which the desktop's idleness does not see: the main actor is run until
  // the line comes, for at most 10 s of real time.
  bool waitFor(const std::string& line) {
    // The deadline is on the real clock, since the pool's threads do not follow the simulated one.
    // The short sleep between rounds gives them time to hand work back to the main actor.
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
      runUntilIdle();
      if (has(line)) return true;
      std::this_thread::sleep_for(1ms);
    }
    return false;
  }
  // The links the core library has been sent, in the order they reached
  // it, once `count` have come (or after 10 s of real time: the sends cross
  // the pool).
  Lines waitForDeepLinks(std::size_t count) {
    // Gathered anew in each round, because the double's list of requests grows while this waits.
    // Requests for other methods are left out.
    auto deepLinks = [this] {
      Lines found;
      for (const auto& send : scripted_->sends()) {
        if (send.method == "system.handleDeeplink") found.push_back(send.data.toString());
      }
      return found;
    };
    auto until = std::chrono::steady_clock::now() + 10s;
    while (deepLinks().size() < count && std::chrono::steady_clock::now() < until) {
      runUntilIdle();
      std::this_thread::sleep_for(1ms);
    }
    // Reached on a timeout as well, with fewer links than `count`, and may hold more if more have
    // come. Callers therefore check the size before they index.
    return deepLinks();
  }

  // The log records whose text holds `text`, once `count` have come (or
  // after 10 s of real time: they are written from the pool).
  Lines waitForRecords(const std::string& text, std::size_t count) {
    auto matching = [&text] {
      Lines found;
      for (const auto& entry : Log::gatherBufferedLogs()) {
        if (entry.message.find(text) != std::string::npos) found.push_back(entry.message);
      }
      return found;
    };
    auto until = std::chrono::steady_clock::now() + 10s;
    while (matching().size() < count && std::chrono::steady_clock::now() < until) {
      runUntilIdle();
      std::this_thread::sleep_for(1ms);
    }
    // As with the links, the number found may differ from `count`, so callers check it.
    return matching();
  }

  // The first lines of the application's own records at one level. A message "[macos-app] Check
  // for updates" followed by metadata lines gives just that title; a message without a line break
  // is kept whole, since substr then runs to the end.
  Lines records(Log::Level level) const {
    Lines found;
    for (const auto& entry : Log::gatherBufferedLogs()) {
      if (entry.domain->id() == "macos-app" && entry.level == level) {
        found.push_back(entry.message.substr(0, entry.message.find('\n')));
      }
    }
    return found;
  }

  void setFlag(const std::string& key) { defaults_.setValue(Defaults::Key<bool>(key), std::optional<bool>(true)); }

  tolvane::testing::LoggingScope logging_;
  tolvane::testing::TemporaryFolder folder_{"delegate"};
  // Declared after folder_, whose path it reads. Configuration looked up through this variable
  // then lies in the test's temporary folder and not in the user's own.
  tolvane::testing::ScopedEnvironment config_{"XDG_CONFIG_HOME", folder_.path().c_str()};
  Defaults defaults_{Foundation::NSUserDefaults::suite("com.tolvane-m.macos.tests", "delegate")};
  testing::RecordingNeighbours neighbours_;
  std::shared_ptr<testing::ScriptedCoordinator> scripted_ = std::make_shared<testing::ScriptedCoordinator>();
  std::shared_ptr<ApplicationContext> context_ = std::make_shared<ApplicationContext>();
  std::shared_ptr<ApplicationTerminationCoordinator> coordinator_;
  std::shared_ptr<NodeBackend> backend_;
  std::shared_ptr<ApplicationDelegate> delegate_;
};

TEST_F(ApplicationDelegateTest, LaunchRunsItsStepsInOrderThenStartsTheBackendAndHarmonises) {
  launch();
  // This line comes from the main actor's part of the launch and does not need the backend.
  ASSERT_TRUE(waitFor("Windows.open(welcome)"));
  // The permissions monitor is set up only after a successful backend start, as the test of a
  // failing start shows. Several tests wait for this line to know that the launch has gone
  // through.
  ASSERT_TRUE(waitFor("Application.setUpPermissionsMonitor()")) << describe();
  Lines expected = kWillFinishSteps;
  for (const auto* line : {"AppProcessInfo.isLaunchedAtLogin", "AppProcessInfo.isSilentRestart",
                           "MainWindow.init(startupTracer:)", "MainMenu.install", "Windows.open(welcome)"}) {
    expected.emplace_back(line);
  }
  auto lines = mainActorLines();
  // Stops the test when lines are missing; otherwise the iterator range below would run past the
  // end of the vector.
  ASSERT_GE(lines.size(), expected.size());
  // Only the beginning is compared. The steps that follow the backend's start come after it and
  // are not part of the fixed list.
  EXPECT_EQ(Lines(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(expected.size())), expected);
  EXPECT_TRUE(has("NodeBackend.init(distributedMetadata:)"));
  EXPECT_FALSE(has("NodeBackend.failureAlert"));
  auto info = records(Log::Level::info);
  EXPECT_NE(std::find(info.begin(), info.end(), "[macos-app] Tolvane started\u2026"), info.end());
  // The menu-bar clean-up, then the backend shutdown and the Hyper key's
  // reset once the backend is stored.
  EXPECT_EQ(taskCount(), 3u);
  EXPECT_TRUE(neighbours_.windows->hasMain());
}

TEST_F(ApplicationDelegateTest, AnotherInstanceHoldingTheLockEndsTheLaunchAfterTheHandOver) {
  neighbours_.process->anotherInstanceRunning = true;
  launch();
  runUntilIdle();
  // The whole transcript, not just its start: no process session, no swizzle and no backend line
  // may follow the lost lock.
  EXPECT_EQ(neighbours_.transcript->lines(),
            (Lines{"Application.setUpLogOptions()", "Log.bufferLogs = Log.BufferSettings(capacity: 100)",
                   "Application.setUpFileLog()", "Application.setUpSentry()",
                   "TranslocationGuard.terminateIfRunningFromUnsupportedLocation()", "SingleInstanceGuard.acquire()",
                   "SingleInstanceGuard.handleAnotherInstanceRunning()", "exit(0)"}));
}

TEST_F(ApplicationDelegateTest, AFailingBackendStartShowsTheAlertAndHarmonisesNothing) {
  // Set before launch(), because the backend's start reads the script as soon as it runs.
  scripted_->setStartError(Foundation::NSError("Tests.StartError", 3).clone());
  launch();
  ASSERT_TRUE(waitFor("NodeBackend.failureAlert")) << idleReport();
  runUntilIdle();
  // Both lines belong to the steps after a successful start, so their absence shows that the
  // failure ended the sequence there.
  EXPECT_FALSE(has("Application.setUpCommandEscapeSubscription()"));
  EXPECT_FALSE(has("Application.setUpPermissionsMonitor()"));
  auto warnings = records(Log::Level::warning);
  // A warning here would mean that harmonising was tried and failed. It must not even be tried.
  EXPECT_EQ(std::count(warnings.begin(), warnings.end(), "[macos-app] Failed to harmonize settings"), 0);
  // The backend is stored all the same: its shutdown and the Hyper key's
  // reset are registered.
  EXPECT_EQ(taskCount(), 3u);
}

// One launch: the facts about the process, the defaults keys set to true beforehand, and the
// window lines expected. `name` also becomes part of the name of the defaults suite, so it has to
// be unique, or a case would see the flags of another.
struct FirstWindowCase {
  const char* name;
  bool launchedAtLogin;
  bool silentRestart;
  std::vector<std::string> flags;
  Lines expected;
};

TEST_F(ApplicationDelegateTest, TheFirstWindowFollowsTheLaunchFactsAndTheOnboardingDefaults) {
  // A login launch or a silent restart opens nothing and only primes the main window, even when
  // the welcome window is forced. Otherwise the welcome window comes up until onboarding has been
  // skipped; accepting the terms alone is not enough, and the forced welcome window wins over the
  // skip.
  const std::vector<FirstWindowCase> cases{
      {"login", true, false, {}, {"MainWindow.primePersistentWebKitVisibility()"}},
      {"silent restart, welcome forced",
       false,
       true,
       {"tolvane_AlwaysShowWelcomeWindowOnStart"},
       {"MainWindow.primePersistentWebKitVisibility()"}},
      {"terms only", false, false, {"tolvane_WelcomeTosAccepted"}, {"Windows.open(welcome)"}},
      {"skipped",
       false,
       false,
       {"tolvane_OnboardingSkipped"},
       {"MainWindow.orderFrontRegardless()", "Windows.open(main)"}},
      {"skipped, welcome forced",
       false,
       false,
       {"tolvane_OnboardingSkipped", "tolvane_AlwaysShowWelcomeWindowOnStart"},
       {"Windows.open(welcome)"}},
  };
  // The lines that tell which window a launch chose; the rest of the transcript is ignored in this
  // test.
  const Lines windowLines{"MainWindow.primePersistentWebKitVisibility()", "MainWindow.orderFrontRegardless()",
                          "Windows.open(main)", "Windows.open(welcome)"};
  for (const auto& one : cases) {
    SCOPED_TRACE(one.name);
    testing::RecordingNeighbours neighbours;
    neighbours.process->launchedAtLogin = one.launchedAtLogin;
    neighbours.process->silentRestart = one.silentRestart;
    Defaults defaults{Foundation::NSUserDefaults::suite("com.tolvane-m.macos.tests", std::string("first-") + one.name)};
    for (const auto& key : one.flags) defaults.setValue(Defaults::Key<bool>(key), std::optional<bool>(true));
    // launch() works on the fixture's members, so the case's own doubles and defaults are put in
    // their place and taken out again after the check. The coordinator is not replaced: its
    // terminate goes on writing to the first transcript.
    std::swap(neighbours, neighbours_);
    std::swap(defaults, defaults_);
    // Each launch stores its own backend.
    context_ = std::make_shared<ApplicationContext>();
    // A failing start is enough here, as the choice of window does not depend on the backend. It
    // ends in the alert line, which gives the wait below a fixed point.
    scripted_->setStartError(Foundation::NSError("Tests.StartError", 3).clone());
    launch();
    ASSERT_TRUE(waitFor("NodeBackend.failureAlert")) << idleReport();
    runUntilIdle();
    Lines found;
    for (const auto& line : neighbours_.transcript->lines()) {
      if (std::find(windowLines.begin(), windowLines.end(), line) != windowLines.end()) found.push_back(line);
    }
    EXPECT_EQ(found, one.expected);
    std::swap(neighbours, neighbours_);
    std::swap(defaults, defaults_);
  }
}

TEST_F(ApplicationDelegateTest, EachLinkGoesToTheBackendWholeAndAFailureShowsItWithoutItsQuery) {
  launch();
  ASSERT_TRUE(waitFor("Application.setUpPermissionsMonitor()")) << describe();
  // A query and a fragment that have to reach the backend unchanged and must not show up in the
  // log. The second link has neither and is logged as it is.
  const auto first = *Foundation::URL::fromString("tolvane-m://auth/callback?code=one-time-secret#frag");
  const auto second = *Foundation::URL::fromString("tolvane-m://extensions/open");
  onMain([this, first, second] { delegate_->applicationOpenURLs(*AppKit::NSApplication::shared(), {first, second}); });
  auto links = waitForDeepLinks(2);
  ASSERT_EQ(links.size(), 2u);
  // Each request carries its whole link. The tasks start in the links'
  // order but are independent, so they reach the backend in either order.
  std::sort(links.begin(), links.end());
  // After the sort "auth" comes before "extensions", so index 0 is the link with the code,
  // whichever request arrived first.
  EXPECT_NE(links[0].find("code=one-time-secret"), std::string::npos) << links[0];
  EXPECT_NE(links[1].find("extensions"), std::string::npos) << links[1];
  // No reply was scripted for these requests and both are expected to fail, which gives one record
  // for each link.
  auto found = waitForRecords("Failed to handle deeplink request", 2);
  ASSERT_EQ(found.size(), 2u);
  // Joined because the two records have no fixed order either, and the checks below hold for both
  // of them together.
  std::string all = found[0] + found[1];
  EXPECT_EQ(all.find("one-time-secret"), std::string::npos) << all;
  EXPECT_EQ(all.find("frag"), std::string::npos) << all;
  EXPECT_NE(all.find("tolvane-m://auth/callback?<masked>#<masked>"), std::string::npos) << all;
  EXPECT_NE(all.find("tolvane-m://extensions/open"), std::string::npos) << all;
}

TEST_F(ApplicationDelegateTest, ReopenWithVisibleWindowsLeavesItToThePlatformAndWithoutOpensTheMainWindow) {
  scripted_->setStartError(Foundation::NSError("Tests.StartError", 3).clone());
  launch();
  ASSERT_TRUE(waitFor("NodeBackend.failureAlert")) << describe();
  runUntilIdle();
  auto opened = [this] { return neighbours_.transcript->count("Windows.open(main, host)"); };
  // The launch may have written this line already, so the checks compare with the count before the
  // call.
  auto before = opened();
  bool answer = false;
  // In AppKit the answer true leaves the reopening to the platform's own handling, and false says
  // that the delegate has dealt with it. True therefore goes with no new line, and false with
  // exactly one.
  onMain([&] { answer = delegate_->applicationShouldHandleReopen(*AppKit::NSApplication::shared(), true); });
  EXPECT_TRUE(answer);
  EXPECT_EQ(opened(), before);
  onMain([&] { answer = delegate_->applicationShouldHandleReopen(*AppKit::NSApplication::shared(), false); });
  EXPECT_FALSE(answer);
  EXPECT_EQ(opened(), before + 1);
}

TEST_F(ApplicationDelegateTest, OneRequestReactivatesAtTheFirstResignActiveOnly) {
  delegate_ = makeDelegate();
  // Counts by the text of the record, as the reactivation leaves no line in the transcript.
  auto reactivations = [] {
    std::size_t count = 0;
    for (const auto& entry : Log::gatherBufferedLogs()) {
      if (entry.message.find("re-activating immediately.") != std::string::npos) ++count;
    }
    return count;
  };
  onMain([this] {
    delegate_->setReactivateAfterResignActive(true);
    delegate_->applicationDidResignActive(*AppKit::NSApplication::shared());
  });
  // The request is used up by the first resignation, so the second one below finds it false and
  // must not reactivate again.
  EXPECT_FALSE(delegate_->reactivateAfterResignActive());
  EXPECT_EQ(reactivations(), 1u);
  onMain([this] { delegate_->applicationDidResignActive(*AppKit::NSApplication::shared()); });
  // The activation's own wait ends at its 1 s limit at the latest.
  runFor(2s);
  // Checked after the clock has moved on, so that a late second reactivation would be seen too.
  EXPECT_EQ(reactivations(), 1u);
}

TEST_F(ApplicationDelegateTest, WindowActionsCallTheWindowControllerOnce) {
  delegate_ = makeDelegate();
  // Selectors are accepted here with and without the trailing colon.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"toggleMain:", "Windows.toggleMain()"},
      {"toggleFeedback", "Windows.toggleFeedback()"},
      {"openMainFromWelcome:", "Windows.openMainFromWelcome()"},
      {"openSettings", "Windows.openSettings()"},
      {"openWelcome", "Windows.openWelcome()"},
  };
  for (const auto& [selector, line] : cases) {
    SCOPED_TRACE(selector);
    // The transcript grows across the cases, so each one looks only at what was added after this
    // point.
    auto before = neighbours_.transcript->lines().size();
    bool answered = false;
    onMain([&, selector = selector] { answered = delegate_->performAction(selector, {}); });
    EXPECT_TRUE(answered);
    auto lines = neighbours_.transcript->lines();
    // The full remainder has to equal the one line, which rules out a second call as well as a
    // call to another action.
    EXPECT_EQ(Lines(lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end()), Lines{line});
  }
}

TEST_F(ApplicationDelegateTest, QuitEndsTheCrashReportersSessionAfterTheTerminationTasks) {
  launch();
  ASSERT_TRUE(waitFor("Application.setUpPermissionsMonitor()")) << describe();
  EXPECT_FALSE(has("Log.endProcessSession()"));
  // terminate asks the application's delegate, so the delegate is set first. This first request
  // writes no line itself and is answered with cancel while the tasks run. The "terminate:" line
  // comes from the coordinator's second request, which is let through and ends the session.
  onMain([this] {
    auto application = AppKit::NSApplication::shared();
    application->setDelegate(delegate_);
    application->terminate({});
  });
  // The backend's shutdown runs on the pool.
  ASSERT_TRUE(waitFor("Log.endProcessSession()")) << describe();
  runUntilIdle();
  auto lines = neighbours_.transcript->lines();
  // A line that is missing gives lines.end(). A missing clean-up or terminate line then fails the
  // comparison after its own, and the last line has already been waited for.
  auto started = std::find(lines.begin(), lines.end(), "Log.startProcessSession()");
  auto cleanUp = std::find(lines.begin(), lines.end(), "Application.cleanUpMenuBarForTermination()");
  auto terminate = std::find(lines.begin(), lines.end(), "terminate:");
  auto ended = std::find(lines.begin(), lines.end(), "Log.endProcessSession()");
  ASSERT_NE(started, lines.end());
  EXPECT_LT(started, cleanUp);
  EXPECT_LT(cleanUp, terminate);
  EXPECT_LT(terminate, ended);
  // The application was asked to terminate twice, but the session may end only with the request
  // that is granted.
  EXPECT_EQ(neighbours_.transcript->count("Log.endProcessSession()"), 1u);
  auto info = records(Log::Level::info);
  // Written after the backend's stop has returned, so it shows that the shutdown ran through and
  // neither failed nor was cut off by the time limit.
  EXPECT_NE(std::find(info.begin(), info.end(), "[macos-app] Did shutdown backend"), info.end());
}

TEST_F(ApplicationDelegateTest, ALinkOpenedWhileTheBackendStartsIsSentOnceItIsStored) {
  // No launch yet: the context has no backend, so the links opened now have to wait for one.
  delegate_ = makeDelegate();
  const auto first = *Foundation::URL::fromString("tolvane-m://first");
  const auto second = *Foundation::URL::fromString("tolvane-m://second");
  onMain([this, first, second] { delegate_->applicationOpenURLs(*AppKit::NSApplication::shared(), {first, second}); });
  // Asks the context, on the main actor's side of the test, how many callers are waiting for its
  // backend.
  auto waiters = [this] {
    return runUntilDone(startTask([context = context_]() -> Async<std::size_t> {
                          auto counting = context->backend().waiterCount();
                          co_return co_await std::move(counting);
                        }),
                        10s);
  };
  // Both links wait for the backend, in the order given.
  EXPECT_EQ(waiters(), 2u);
  EXPECT_TRUE(scripted_->sends().empty());
  // Makes a second delegate over the same context_. The links given to the first one wait in that
  // context, so storing the new backend there releases them.
  launch();
  auto links = waitForDeepLinks(2);
  ASSERT_EQ(links.size(), 2u) << describe();
  // They are resumed in their order; the sends then cross the pool, so they
  // reach the core library in either order.
  std::sort(links.begin(), links.end());
  // "first" sorts before "second", so the indexes are fixed again after the sort.
  EXPECT_NE(links[0].find("first"), std::string::npos) << links[0];
  EXPECT_NE(links[1].find("second"), std::string::npos) << links[1];
  EXPECT_EQ(waiters(), 0u);
}

TEST_F(ApplicationDelegateTest, CheckForUpdatesOpensTheMainWindowAndLogsTheReplysStatus) {
  launch();
  ASSERT_TRUE(waitFor("Application.setUpPermissionsMonitor()")) << describe();
  // Scripted after the launch and before the action, which is when the request is sent.
  scripted_->setReply("releases.checkForUpdates", Foundation::Data::fromString(R"({"status":"up_to_date"})"));
  auto before = neighbours_.transcript->count("Windows.open(main)");
  onMain([this] { EXPECT_TRUE(delegate_->performAction("checkForUpdates:", {})); });
  // The window is opened within the same drain, before the reply is awaited in the log below.
  EXPECT_EQ(neighbours_.transcript->count("Windows.open(main)"), before + 1);
  auto found = waitForRecords("Check for updates", 1);
  ASSERT_EQ(found.size(), 1u) << describe();
  // The record's first line is its title and the status follows in the metadata, so the two are
  // checked separately.
  EXPECT_EQ(found[0].substr(0, found[0].find('\n')), "[macos-app] Check for updates");
  EXPECT_NE(found[0].find("Status"), std::string::npos) << found[0];
  EXPECT_NE(found[0].find("up_to_date"), std::string::npos) << found[0];
  // Other requests may have been sent during the launch, so the list is narrowed to this method
  // before its size is checked.
  Lines sent;
  for (const auto& send : scripted_->sends()) {
    if (send.method == "releases.checkForUpdates") sent.push_back(send.data.toString());
  }
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_NE(sent[0].find(R"("userInitiated":true)"), std::string::npos) << sent[0];
}

// A world where the test process is a regular application on one screen,
// so that its windows can be key.
constexpr std::string_view kActiveSelfSeed = R"({
  "screens": [ { "frame": { "x": 0, "y": 0, "width": 1512, "height": 982 } } ],
  "applications": [ { "self": true, "name": "Tests" } ]
})";

// A responder that has no undo manager, nor a next responder to ask.
class ResponderWithoutUndoManager final : public AppKit::NSResponder {
 public:
  std::shared_ptr<AppKit::NSUndoManager> undoManager() const override { return nullptr; }
};

// A key window in a given state, the action sent to it, and the beeps and stack sizes expected
// afterwards. The two counts are compared only when the window has an undo manager.
struct UndoCase {
  const char* name;
  // "none": no key window; "no manager": a first responder without an undo
  // manager; otherwise the key window's manager with `undos` actions, the
  // last `redos` of them undone.
  const char* keyWindow;
  int undos;
  int redos;
  const char* selector;
  std::size_t beeps;
  std::size_t undoCount;
  std::size_t redoCount;
};

TEST_F(ApplicationDelegateTest, UndoAndRedoAskTheKeyWindowsFirstResponderAndBeepWhenThereIsNothingToDo) {
  seed(kActiveSelfSeed);
  installApplication();
  delegate_ = makeDelegate();
  // A window is made key in the active application, so the activation comes before the cases, and
  // the assertion below stops the test if it did not take effect.
  query("activate", [](SimulatedDesktop::World& world) { world.activate(selfPid()); });
  runUntilIdle();
  ASSERT_TRUE(AppKit::NSApplication::shared()->isActive());
  // In the last case two actions are registered and one is undone, which leaves one to undo and
  // one to redo. "undo:" moves the remaining one over, so 0 and 2 are expected with no beep. In
  // "one action, redo" nothing has been undone yet, so the action beeps and the counts stay at 1
  // and 0.
  const std::vector<UndoCase> cases{
      {"no key window, undo", "none", 0, 0, "undo:", 1, 0, 0},
      {"no key window, redo", "none", 0, 0, "redo:", 1, 0, 0},
      {"no undo manager, undo", "no manager", 0, 0, "undo:", 1, 0, 0},
      {"no undo manager, redo", "no manager", 0, 0, "redo:", 1, 0, 0},
      {"one action, undo", "window", 1, 0, "undo:", 0, 0, 1},
      {"one action, redo", "window", 1, 0, "redo:", 1, 1, 0},
      {"only a redo, undo", "window", 1, 1, "undo:", 1, 0, 1},
      {"only a redo, redo", "window", 1, 1, "redo:", 0, 1, 0},
      {"nothing, undo", "window", 0, 0, "undo:", 1, 0, 0},
      {"two actions, one undone, undo", "window", 2, 1, "undo:", 0, 0, 2},
  };
  // A running total kept by the simulated world, so each case compares the difference.
  auto beeps = [this] {
    return query("beeps", [](SimulatedDesktop::World& world) { return world.applicationLayer().beeps(selfPid()); });
  };
  for (const auto& one : cases) {
    SCOPED_TRACE(one.name);
    std::shared_ptr<AppKit::NSWindow> window;
    // Held outside the lambda, so that it is still there when the action looks for the first
    // responder.
    auto responder = std::make_shared<ResponderWithoutUndoManager>();
    std::shared_ptr<AppKit::NSUndoManager> manager;
    onMain([&] {
      // Leaves `window` and `manager` null, which the checks below take as the case without a key
      // window.
      if (std::string_view(one.keyWindow) == "none") return;
      window = std::make_shared<AppKit::NSWindow>(Foundation::CGRect{{0, 40}, {400, 300}}, "Page");
      window->makeKeyAndOrderFront();
      if (std::string_view(one.keyWindow) == "no manager") {
        window->makeFirstResponder(responder);
        return;
      }
      manager = window->undoManager();
      for (int index = 0; index < one.undos; ++index) manager->registerUndo("Typing");
      for (int index = 0; index < one.redos; ++index) manager->undo();
    });
    // Checks the setup before the action is sent. Otherwise a window that failed to become key
    // would look like a wrong undo.
    if (window) {
      ASSERT_EQ(AppKit::NSApplication::shared()->keyWindow(), window);
    } else {
      ASSERT_EQ(AppKit::NSApplication::shared()->keyWindow(), nullptr);
    }
    auto before = beeps();
    bool answered = false;
    onMain([&] { answered = delegate_->performAction(one.selector, {}); });
    EXPECT_TRUE(answered);
    EXPECT_EQ(beeps() - before, one.beeps);
    if (manager) {
      EXPECT_EQ(manager->undoCount(), one.undoCount);
      EXPECT_EQ(manager->redoCount(), one.redoCount);
    }
    // Closed so that this window is not the key window of the next case.
    onMain([&] {
      if (window) window->close();
    });
  }
}

TEST_F(ApplicationDelegateTest, PrewarmingWithTheLauncherOnNoScreenOnlyTurnsCachingOn) {
  // Both flags are set, so the AI chat and notes windows would be wanted too. The launcher has no
  // screen here, and that alone has to keep them from being made.
  setFlag("tolvane_HasOpenedAIChat");
  setFlag("tolvane_HasOpenedTolvaneNotes");
  delegate_ = makeDelegate();
  neighbours_.windows->setMain(neighbours_.mainWindow);
  auto prewarming =
      MainActor::startTask([delegate = delegate_]() -> Async<void> { co_await delegate->prewarmCachedWindows(); });
  // Longer than the three waits of 2 s that a full prewarming would need, so a window made late
  // would be in the transcript.
  runFor(10s);
  ASSERT_TRUE(prewarming.isFinished());
  EXPECT_EQ(neighbours_.transcript->lines(), Lines{"Windows.isCacheEnabled = true"});
  EXPECT_TRUE(neighbours_.windows->isCachingWindows());
}

TEST_F(ApplicationDelegateTest, PrewarmingMakesEachMissingWindowTwoSecondsAfterTheLastStep) {
  delegate_ = makeDelegate();
  neighbours_.mainWindow->screen_ = 3;
  neighbours_.windows->setMain(neighbours_.mainWindow);
  auto prewarm = [this] {
    return MainActor::startTask([delegate = delegate_]() -> Async<void> { co_await delegate->prewarmCachedWindows(); });
  };
  // Both defaults absent: the settings window only, 2 s after the call.
  auto first = prewarm();
  // One millisecond short of the delay nothing has been made, and the next millisecond brings the
  // window. This pins the delay to exactly 2 s.
  runFor(1999ms);
  EXPECT_EQ(neighbours_.transcript->lines(), Lines{"Windows.isCacheEnabled = true"});
  runFor(1ms);
  EXPECT_EQ(neighbours_.transcript->lines(), (Lines{"Windows.isCacheEnabled = true", "SettingsWindow.init(screen: 3)",
                                                    "Windows.settings = SettingsWindow"}));
  runFor(10s);
  ASSERT_TRUE(first.isFinished());
  // Still the three lines from before, so 10 s more have not brought the chat or the notes window
  // while their defaults are absent.
  EXPECT_EQ(neighbours_.transcript->lines().size(), 3u);

  // Both defaults set, the settings window there: the AI chat window 2 s
  // later and the notes window 2 s after that, at the launcher's zoom.
  setFlag("tolvane_HasOpenedAIChat");
  setFlag("tolvane_HasOpenedTolvaneNotes");
  onMain([this] { neighbours_.mainWindow->setUiZoom(1.5); });
  // Taken after the zoom is set, so that added() shows only what the second run writes.
  auto base = neighbours_.transcript->lines().size();
  auto added = [this, base] {
    auto lines = neighbours_.transcript->lines();
    return Lines(lines.begin() + static_cast<std::ptrdiff_t>(base), lines.end());
  };
  // The settings window exists by now, and its step is passed over without its wait: the chat
  // window comes 2 s after this call, not 4.
  auto second = prewarm();
  runFor(2s);
  EXPECT_EQ(added(), (Lines{"Windows.isCacheEnabled = true", "AiChatWindow.init(screen: 3, uiZoom: 1.5)",
                            "Windows.aiChat = AiChatWindow"}));
  // The user opens the notes window meanwhile: none is made.
  neighbours_.windows->openPageWindow(WindowControllerInterface::PageWindow::notes,
                                      std::make_shared<testing::RecordingPageWindow>(neighbours_.transcript, "Notes"));
  runFor(10s);
  ASSERT_TRUE(second.isFinished());
  // Neither a notes window nor its assignment has been added: the second run looks again after its
  // wait and finds the window the user opened.
  EXPECT_EQ(added().size(), 3u);
}

TEST_F(ApplicationDelegateTest, ReleasingDropsTheHiddenCachedWindowsAndKeepsAVisibleOne) {
  delegate_ = makeDelegate();
  using PageWindow = WindowControllerInterface::PageWindow;
  auto settings = std::make_shared<testing::RecordingPageWindow>(neighbours_.transcript, "SettingsWindow");
  // Settings is the one cached window on the screen, and being visible has to be what saves it.
  // The feedback window stays hidden but is not part of the cache.
  settings->visible = true;
  auto feedback = std::make_shared<testing::RecordingPageWindow>(neighbours_.transcript, "FeedbackWindow");
  neighbours_.windows->openPageWindow(PageWindow::settings, settings);
  neighbours_.windows->openPageWindow(
      PageWindow::aiChat, std::make_shared<testing::RecordingPageWindow>(neighbours_.transcript, "AiChatWindow"));
  neighbours_.windows->openPageWindow(
      PageWindow::notes, std::make_shared<testing::RecordingPageWindow>(neighbours_.transcript, "NotesWindow"));
  neighbours_.windows->openPageWindow(PageWindow::feedback, feedback);
  onMain([this] { delegate_->releaseCachedWindows(); });
  // Caching is turned off before the windows are dropped, and there is no line for the visible
  // settings window.
  EXPECT_EQ(neighbours_.transcript->lines(),
            (Lines{"Windows.isCacheEnabled = false", "Windows.aiChat = nil", "Windows.notes = nil"}));
  EXPECT_EQ(neighbours_.windows->pageWindow(PageWindow::settings), settings);
  EXPECT_EQ(neighbours_.windows->pageWindow(PageWindow::aiChat), nullptr);
  EXPECT_EQ(neighbours_.windows->pageWindow(PageWindow::notes), nullptr);
  // Only the three cached windows are the cache's to drop.
  EXPECT_EQ(neighbours_.windows->pageWindow(PageWindow::feedback), feedback);
  EXPECT_FALSE(neighbours_.windows->isCachingWindows());
}

TEST(UpdateStatusTextTest, EachStatusHasItsText) {
  using Status = ReleasesCheckForUpdatesRequestOutput::Status;
  EXPECT_EQ(updateStatusText(Status::downloading), "downloading");
  // The same spelling as in the reply scripted by the update test above, where it is looked for in
  // the log record.
  EXPECT_EQ(updateStatusText(Status::downloaded), "downloaded");
  EXPECT_EQ(updateStatusText(Status::upToDate), "up_to_date");
  EXPECT_EQ(updateStatusText(Status::noReleaseFound), "no_release_found");
  EXPECT_EQ(updateStatusText(Status::disabledForDevelopment), "disabled_for_development");
}

TEST(ModuleBundleTest, EachCandidateFindsTheBundleAndNoneIsFatal) {
  // The bundle is put into each of the three places in turn, while the other two exist but are
  // empty, so the search has to go on past a folder without the bundle.
  for (std::size_t holder = 0; holder < 3; ++holder) {
    SCOPED_TRACE(holder);
    tolvane::testing::TemporaryFolder folder{"bundle"};
    std::vector<std::filesystem::path> candidates{folder.path() / "Resources", folder.path() / "Code",
                                                  folder.path() / "App"};
    for (const auto& candidate : candidates) std::filesystem::create_directories(candidate);
    std::filesystem::create_directories(candidates[holder] / "macos-app_TolvaneDesktopApp.bundle");
    // A missing candidate is skipped.
    candidates.insert(candidates.begin(), folder.path() / "missing");
    // Shifted by one because the missing folder now stands at the front: with the bundle in the
    // first place, holder is 0 and the result lies under candidates[1].
    EXPECT_EQ(moduleBundle(candidates), candidates[holder + 1] / "macos-app_TolvaneDesktopApp.bundle");
  }
  tolvane::testing::TemporaryFolder empty{"bundle-none"};
  // GoogleTest runs the call in a child process, so the fatal error does not end the test program,
  // and matches the text against what the child wrote to its error output.
  EXPECT_DEATH(moduleBundle({empty.path(), empty.path() / "missing"}),
               "unable to find bundle named macos-app_TolvaneDesktopApp");
}

}  // namespace
}  // namespace tolvane
