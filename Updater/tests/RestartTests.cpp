/*
 * Drives a restart job through its steps in virtual time, with fakes for the workspace, the
 * process table, URL registration and the open call. The fixture lets a client in through the
 * service's gate and keeps the resulting job; a test then sets how the fakes answer, runs an
 * operation through drive and reads what they recorded. drive runs the operation on the pool and
 * moves the manual clock from sleep to sleep, so waits of many seconds can be checked exactly.
 * Answers have to be set before drive starts, because the operation may read them from another
 * thread.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "AppKitTesting/FakeWorkspaceService.hpp"
#include "CoreServices/LaunchServices.hpp"
#include "TolvaneKitTesting/Blocking.hpp"
#include "TolvaneKitTesting/DrivenMainLoop.hpp"
#include "TolvaneKitTesting/ManualClock.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"
#include "TolvaneLog/CommonError.hpp"
#include "TolvaneMacOSUtils/XPC/XPC+Conventions.hpp"
#include "TolvaneMacOSUtils/XPC/XPCSession+Messages.hpp"
#include "Updater/Log+Updater.hpp"
#include "Updater/Work.hpp"
#include "UpdaterTesting.hpp"

namespace tolvane::Updater {
namespace {

using AppKit::testing::FakeWorkspaceService;
using std::chrono::seconds;

// The fake workspace, with termination requests recorded and answered as
// the test says: the instances quit on the polite request, on the forced
// one, or never.
class TerminatingWorkspace final : public AppKit::WorkspaceService {
 public:
  enum class Quits { onTerminate, onForce, never };
  explicit TerminatingWorkspace(std::shared_ptr<FakeWorkspaceService> fake) : fake_(std::move(fake)) {}

  // Apart from terminateApplication, the overrides pass straight through to the fake, so the job
  // sees the instances that addInstance put there and learns of their end from the fake as well.
  std::optional<AppKit::NSRunningApplication> runningApplication(pid_t pid) const override {
    return fake_->runningApplication(pid);
  }
  std::optional<AppKit::NSRunningApplication> frontmostApplication() const override {
    return fake_->frontmostApplication();
  }
  std::vector<AppKit::NSRunningApplication> runningApplications() const override {
    return fake_->runningApplications();
  }
  void openApplication(const Foundation::URL& url, const AppKit::NSWorkspaceOpenConfiguration& configuration,
                       AppKit::NSWorkspaceOpenCompletion completion) const override {
    fake_->openApplication(url, configuration, std::move(completion));
  }
  std::optional<AppKit::NSRunningApplication> menuBarOwningApplication() const override {
    return fake_->menuBarOwningApplication();
  }
  std::optional<Foundation::URL> urlForApplication(std::string_view identifier) const override {
    return fake_->urlForApplication(identifier);
  }
  std::optional<pid_t> typingFocusProcessIdentifier() const override { return fake_->typingFocusProcessIdentifier(); }
  void openURL(const Foundation::URL& url, const AppKit::NSWorkspaceOpenConfiguration& configuration,
               AppKit::NSWorkspaceOpenURLCompletion completion) const override {
    fake_->openURL(url, configuration, std::move(completion));
  }
  void activateFileViewerSelecting(const std::vector<Foundation::URL>& urls) const override {
    fake_->activateFileViewerSelecting(urls);
  }
  std::vector<AppKit::NSRunningApplication> runningApplicationsWithBundleIdentifier(
      std::string_view identifier) const override {
    return fake_->runningApplicationsWithBundleIdentifier(identifier);
  }
  bool isTerminated(const AppKit::NSRunningApplication& application) const override {
    return fake_->isTerminated(application);
  }
  std::unique_ptr<AppKit::NSRunningApplicationObservation> observeTerminated(
      const AppKit::NSRunningApplication& application, Foundation::NSKeyValueObservingOptions options,
      AppKit::NSRunningApplicationTerminatedHandler handler) const override {
    return fake_->observeTerminated(application, options, std::move(handler));
  }
  // Records the request first and then decides whether the instance quits, so a request that is
  // ignored still shows up in requests().
  bool terminateApplication(const AppKit::NSRunningApplication& application, bool force) const override {
    {
      // The lock covers the list alone and is gone before the fake is told to terminate. The mutex
      // isn't recursive, so a termination handler that came back into this class under the lock
      // would deadlock.
      std::lock_guard lock(mutex_);
      requests_.emplace_back(application.processIdentifier, force);
    }
    // With onForce a polite request (force false) falls through and the instance lives on; the
    // forced one that follows ends it. With never neither condition holds.
    if ((quits_ == Quits::onTerminate) || (quits_ == Quits::onForce && force)) {
      fake_->terminate(application.processIdentifier);
    }
    // True even when the instance stays alive: the request counts as delivered. The caller
    // therefore can't take the result as proof of an exit and has to watch for the termination
    // itself.
    return true;
  }

  // Call this before the restart is started: quits_ is read without the lock, possibly on a pool
  // thread.
  void setQuits(Quits quits) { quits_ = quits; }
  // Returns a copy made under the lock, as pairs of process identifier and force flag in the order
  // of the requests.
  std::vector<std::pair<pid_t, bool>> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  std::shared_ptr<FakeWorkspaceService> fake_;
  Quits quits_ = Quits::never;
  mutable std::mutex mutex_;
  // Mutable, like the mutex, because terminateApplication is const in the interface and yet has to
  // record.
  mutable std::vector<std::pair<pid_t, bool>> requests_;
};

// Each test gets a fresh bundle on disk and a service whose one client is already accepted, with
// the job set to the preparation step, which is where performRestart is called from here.
class RestartTest : public ::testing::Test {
 protected:
  RestartTest() {
    std::filesystem::create_directories(bundle() / "Contents");
    // The bundle has to pass for a real application, so the property list carries an identifier,
    // an executable name and the APPL package type. The stream is a temporary: it is flushed and
    // closed at the end of this statement, before anything can read the file.
    std::ofstream(bundle() / "Contents" / "Info.plist")
        << R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)"
           R"(<key>CFBundleIdentifier</key><string>com.example.tolvane</string>)"
           R"(<key>CFBundleExecutable</key><string>Tolvane</string>)"
           R"(<key>CFBundlePackageType</key><string>APPL</string></dict></plist>)";
    Environment environment;
    environment.clock = clock_;
    // Stores the exit code instead of ending the test process. The callbacks that capture shared
    // pointers by value stay valid however long the service holds on to them.
    environment.exit = [exits = exits_](int code) { exits->push_back(code); };
    environment.workspace = AppKit::NSWorkspace(workspace_);
    environment.processes = processes_;
    // Answers with the status currently in the state, 0 unless a test changes it, and keeps the
    // path and the update flag for the checks.
    environment.registerURL = [state = state_](const Foundation::URL& url, bool update) {
      std::lock_guard lock(state->mutex);
      state->registrations.emplace_back(url.path(), update);
      return state->registration;
    };
    // Notes the virtual time and the arguments before choosing the outcome, so failed attempts are
    // counted too. Each call uses up one queued failure; once the queue is empty the returned
    // error is null and the open has succeeded. Two queued failures would thus make the third
    // attempt work.
    environment.openApplication = [state = state_, clock = clock_](
                                      const Foundation::URL&,
                                      std::vector<std::string> arguments) -> Async<Foundation::AnyError> {
      Foundation::AnyError outcome;
      {
        std::lock_guard lock(state->mutex);
        state->opens.push_back({clock->now(), std::move(arguments)});
        if (!state->openFailures.empty()) {
          outcome = state->openFailures.front();
          state->openFailures.pop_front();
        }
      }
      co_return outcome;
    };
    environment.wrapSession = [this](const ::XPC::XPCSession& session) {
      session_ = std::make_shared<testing::RecordingSession>(session);
      return session_;
    };
    // The factory callback is where the service hands out its gate. Keeping the gate lets the
    // fixture play the incoming client without a real listener.
    service_ =
        Service::make(Service::kIdentifier, environment, [this](::XPC::XPCListener::IncomingSessionHandler gate) {
          gate_ = std::move(gate);
          return std::make_unique<testing::RecordingListener>(std::make_shared<int>(0));
        });
    // Through the gate, as the application would: the idle time-out goes.
    work_ = testing::acceptClient(loop_, gate_, service_, request_);
    (void)tolvane::testing::waitUntil([this] { return clock_->sleeperCount() == 0; });
    // The wait above matters to drive, which moves the clock to the nearest sleeper whoever that
    // is. A leftover idle time-out would be taken for a sleep of the restart and could spoil the
    // exact times the tests check.
    work_->setKind(RestartStep(RestartStep::Kind::preparation));
  }
  // Tears the service down first, then ends the session and drops the job; the last poll runs what
  // these steps left queued on the main loop while the fixture's members still exist.
  ~RestartTest() override {
    service_->tearDown(0);
    session_->endPlatformSession();
    work_.reset();
    loop_.poll();
  }

  std::filesystem::path bundle() const { return folder_.path() / "Tolvane.app"; }
  Foundation::URL bundleURL() const { return Foundation::URL::fileURL(bundle().string(), true); }

  // The instance carries the same bundle URL and identifier as the bundle on disk, so a restart of
  // that bundle finds it among the running applications.
  void addInstance(pid_t pid) {
    fake_->addRunningApplication(AppKit::NSRunningApplication{pid, bundleURL(), "com.example.tolvane", "Tolvane"});
  }

  // Runs `operation` on the pool, advancing virtual time whenever it sleeps,
  // to its end; its error, if any.
  template <class F>
  Foundation::AnyError drive(F operation) {
    // Turns an exception into a returned value: a thrown error comes back as the AnyError, and a
    // normal end as null. Tests can then treat success and failure alike with ASSERT_TRUE or
    // ASSERT_FALSE.
    auto task = startTask([operation = std::move(operation)]() mutable -> Async<Foundation::AnyError> {
      try {
        auto running = operation();
        co_await std::move(running);
      } catch (...) {
        co_return Foundation::currentError();
      }
      co_return nullptr;
    });
    // Each round waits until the task has either finished or gone to sleep, polling the main loop
    // meanwhile because the operation may need it to get on. The limit of 200 rounds keeps an
    // operation that sleeps again and again from holding the test forever.
    for (int round = 0; round < 200; ++round) {
      bool settled = tolvane::testing::waitUntil([&] {
        loop_.poll();
        return task.isFinished() || clock_->sleeperCount() > 0;
      });
      // Neither finished nor asleep within the real-time limit: moving the clock wouldn't help, so
      // the loop gives up. The finished check comes before the advance so that virtual time stops
      // where the operation ended, which the check for 12.0 seconds relies on.
      if (!settled) break;
      if (task.isFinished()) break;
      if (auto next = clock_->nextDeadline()) clock_->advance(*next);
    }
    loop_.poll();
    return tolvane::testing::waitForValue(task);
  }
  // The job and the URL are captured by value, since the operation runs on the pool and shouldn't
  // lean on this frame. Without a backend the restart concerns the bundle alone.
  Foundation::AnyError restart(std::optional<Foundation::URL> backend = std::nullopt) {
    auto work = work_;
    auto url = bundleURL();
    return drive([work, url, backend]() { return work->performRestart(url, backend); });
  }
  double secondsOf(ClockInstant instant) const { return std::chrono::duration<double>(instant - start_).count(); }
  // Decodes what went out over the session back into restart announcements, in sending order, and
  // gives their descriptions. It expects nothing but restart announcements on that session.
  std::vector<std::string> sentSteps() const {
    std::vector<std::string> steps;
    for (const auto& payload : session_->sent()) {
      steps.push_back(XPC::messageDecoder().decode<Announcement::Restart>(payload).step.description());
    }
    return steps;
  }

  struct Open {
    ClockInstant at;
    std::vector<std::string> arguments;
  };
  // Shared between the fixture and the environment's callbacks, which lock the mutex because they
  // may run on the pool. The tests read and write the fields without it, while no operation is
  // running.
  struct State {
    std::mutex mutex;
    std::int32_t registration = 0;
    std::vector<std::pair<std::string, bool>> registrations;
    std::deque<Foundation::AnyError> openFailures;
    std::vector<Open> opens;
  };

  // The order of the members matters: start_ reads clock_ and workspace_ takes fake_, so both must
  // be declared earlier. Destruction runs backwards, which lets the job and the service go before
  // the clock, the folder and the loop.
  tolvane::testing::DrivenMainLoop loop_;
  testing::UpdaterLog log_;
  tolvane::testing::TemporaryFolder folder_{"updater-restart"};
  std::shared_ptr<tolvane::testing::ManualClock> clock_ = std::make_shared<tolvane::testing::ManualClock>();
  ClockInstant start_ = clock_->now();
  std::shared_ptr<std::vector<int>> exits_ = std::make_shared<std::vector<int>>();
  std::shared_ptr<FakeWorkspaceService> fake_ = std::make_shared<FakeWorkspaceService>();
  std::shared_ptr<TerminatingWorkspace> workspace_ = std::make_shared<TerminatingWorkspace>(fake_);
  std::shared_ptr<testing::FakeProcessTable> processes_ = std::make_shared<testing::FakeProcessTable>();
  std::shared_ptr<State> state_ = std::make_shared<State>();
  std::shared_ptr<testing::RecordingSession> session_;
  ::XPC::XPCListener::IncomingSessionHandler gate_;
  testing::SocketPairRequest request_;
  std::shared_ptr<Service> service_;
  std::shared_ptr<Work> work_;
};

TEST_F(RestartTest, APlainFolderIsNoApplicationAndNothingHappens) {
  std::filesystem::create_directories(folder_.path() / "Plain");
  auto work = work_;
  auto url = Foundation::URL::fileURL((folder_.path() / "Plain").string(), true);
  // Gives the workspace an instance that could be asked to quit, so that the empty request list
  // below says something.
  addInstance(41);
  auto error = drive([work, url]() { return work->performRestart(url, std::nullopt); });
  ASSERT_TRUE(error);
  // The help follows the reason's full stop directly, as descriptions join.
  EXPECT_THAT(error->localizedDescription(),
              ::testing::StartsWith("Bundle doesn't represent an application.Bundle URL: " +
                                    (folder_.path() / "Plain").string()));
  EXPECT_TRUE(session_->sent().empty());
  EXPECT_TRUE(workspace_->requests().empty());
  EXPECT_TRUE(state_->opens.empty());
  EXPECT_TRUE(state_->registrations.empty());
}

TEST_F(RestartTest, BadBundleURLsGetAClearErrorBeforeAnythingIsRead) {
  // One URL that isn't a file URL at all and one file URL whose path doesn't exist; both must fail
  // before a step is announced or an open is tried.
  for (const auto& url : {*Foundation::URL::fromString("https://example.com/Tolvane.app"),
                          Foundation::URL::fileURL((folder_.path() / "Missing.app").string(), true)}) {
    SCOPED_TRACE(url.absoluteString());
    auto work = work_;
    auto error = drive([work, url]() { return work->performRestart(url, std::nullopt); });
    ASSERT_TRUE(error);
    EXPECT_TRUE(session_->sent().empty());
  }
  EXPECT_TRUE(state_->opens.empty());
}

TEST_F(RestartTest, WithNoInstanceRunningTheSweepRunsAndTheApplicationOpens) {
  auto error = restart();
  // The message part is evaluated only when the assertion fails, that is when there is an error,
  // so the null pointer of a success isn't dereferenced.
  ASSERT_FALSE(error) << error->localizedDescription();
  EXPECT_TRUE(log_.has(Log::Level::debug, "Observed instances are already terminated"));
  EXPECT_TRUE(log_.has(Log::Level::debug, "No leftover processes found"));
  EXPECT_EQ(sentSteps(), (std::vector<std::string>{"Awaiting application to restart", "Restart was successful"}));
  ASSERT_EQ(state_->opens.size(), 1U);
  EXPECT_TRUE(state_->opens.front().arguments.empty());
  ASSERT_EQ(state_->registrations.size(), 1U);
  // The second value is the update flag handed to registerURL; a restart registers the bundle with
  // it set.
  EXPECT_TRUE(state_->registrations.front().second);
  EXPECT_EQ(work_->kind(), Work::Kind(RestartStep(RestartStep::Kind::succceeded)));
  EXPECT_FALSE(log_.find("Start restart process").find("Backend directory") != std::string::npos);
}

TEST_F(RestartTest, InstancesThatQuitOnThePoliteRequestGetNoForcedOne) {
  addInstance(41);
  workspace_->setQuits(TerminatingWorkspace::Quits::onTerminate);
  auto error = restart();
  ASSERT_FALSE(error) << error->localizedDescription();
  // A single entry with force false: the instance ended on the polite request, so the forced stage
  // wasn't reached.
  EXPECT_EQ(workspace_->requests(), (std::vector<std::pair<pid_t, bool>>{{41, false}}));
  EXPECT_THAT(log_.find("Shutting down observed instances…"), ::testing::HasSubstr("41: " + bundle().string()));
  EXPECT_EQ(state_->opens.size(), 1U);
}

// The polite request goes out at 0 s, the forced one follows after 6 s, and another 6 s without an
// exit give the error at 12 s. The application isn't opened again, and the success step isn't
// announced.
TEST_F(RestartTest, InstancesThatIgnoreEveryRequestAreForcedAtSixSecondsAndFailTheRestartAtTwelve) {
  addInstance(41);
  workspace_->setQuits(TerminatingWorkspace::Quits::never);
  auto error = restart();
  ASSERT_TRUE(error);
  EXPECT_EQ(error->localizedDescription(), "Unable to force terminate the main app");
  EXPECT_EQ(workspace_->requests(), (std::vector<std::pair<pid_t, bool>>{{41, false}, {41, true}}));
  EXPECT_DOUBLE_EQ(secondsOf(clock_->now()), 12.0);
  EXPECT_TRUE(log_.has("submitting a polite termination request…"));
  EXPECT_TRUE(log_.has("couldn't be normally terminated, force terminating…"));
  EXPECT_TRUE(state_->opens.empty());
  EXPECT_EQ(sentSteps(), std::vector<std::string>{"Awaiting application to restart"});
}

TEST_F(RestartTest, InstancesThatQuitOnlyWhenForcedEndTheShutdownAtSixSeconds) {
  addInstance(41);
  workspace_->setQuits(TerminatingWorkspace::Quits::onForce);
  auto error = restart();
  ASSERT_FALSE(error) << error->localizedDescription();
  // Fixes the moment of the forced request: the instance quits on it, and the open follows at 6.0
  // s with no further wait. The use of at() makes a missing open throw instead of reading past the
  // end.
  EXPECT_DOUBLE_EQ(secondsOf(state_->opens.at(0).at), 6.0);
}

// Calls launchApp directly, so no shutdown or sweep comes first. Two statuses have texts of their
// own; another one, here -1, falls to the general text with the code appended.
TEST_F(RestartTest, RegistrationFailuresEndTheLaunchBeforeAnyOpenRequest) {
  struct Row {
    std::int32_t status;
    std::string text;
  };
  for (const auto& row :
       {Row{CoreServices::kLSNoRegistrationInfoErr, "App doesn't contain info required for registration"},
        Row{CoreServices::kLSDataErr, "App property list is malformed"},
        Row{-1, "Failed to register app with unknown error. Code: -1"}}) {
    SCOPED_TRACE(row.text);
    state_->registration = row.status;
    auto work = work_;
    auto url = bundleURL();
    auto error = drive([work, url]() { return work->launchApp(url, false); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->localizedDescription(), row.text);
  }
  EXPECT_TRUE(state_->opens.empty());
  // One registration for each of the three rows: a failed registration isn't tried again, unlike a
  // failed open.
  EXPECT_EQ(state_->registrations.size(), 3U);
}

// The first open is at 0 s, the second after a 1 s wait, the third after 2 s more, so at 3 s. The
// third failure ends the launch and is wrapped in the final error.
TEST_F(RestartTest, ThreeFailedOpensAreOneAndTwoSecondsApartAndTheLastErrorIsUnderlying) {
  for (const char* text : {"first open failed", "second open failed", "third open failed"}) {
    state_->openFailures.push_back(CommonError(Log::Domains::Updater{}, text).clone());
  }
  auto work = work_;
  auto url = bundleURL();
  auto error = drive([work, url]() { return work->launchApp(url, false); });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->localizedDescription(), "Unable to launch target bundle after retrying. Attempts: 3");
  const auto* common = dynamic_cast<const TolvaneError*>(error.get());
  ASSERT_NE(common, nullptr);
  ASSERT_TRUE(common->underlyingError());
  EXPECT_EQ(common->underlyingError()->localizedDescription(), "third open failed");
  ASSERT_EQ(state_->opens.size(), 3U);
  EXPECT_DOUBLE_EQ(secondsOf(state_->opens[0].at), 0.0);
  EXPECT_DOUBLE_EQ(secondsOf(state_->opens[1].at), 1.0);
  EXPECT_DOUBLE_EQ(secondsOf(state_->opens[2].at), 3.0);
  // Two records for three failures, because the last one isn't followed by a retry. The single
  // registration below shows that only the open is repeated.
  EXPECT_EQ(log_.count("Failed to launch target bundle. Retrying…"), 2U);
  EXPECT_THAT(log_.find("Failed to launch target bundle. Retrying…"), ::testing::HasSubstr("Attempt"));
  EXPECT_EQ(state_->registrations.size(), 1U);
}

TEST_F(RestartTest, ASilentLaunchPassesExactlyTheSilentRestartArgument) {
  auto work = work_;
  auto url = bundleURL();
  ASSERT_FALSE(drive([work, url]() { return work->launchApp(url, true); }));
  ASSERT_EQ(state_->opens.size(), 1U);
  EXPECT_EQ(state_->opens.front().arguments, std::vector<std::string>{"--silent-restart"});
}

// Doesn't use drive, which would advance the clock past the wait and turn the exception into a
// value. Here time stands still, so the launch can end only through the cancellation.
TEST_F(RestartTest, ACancellationBetweenAttemptsEndsTheLaunchAtOnce) {
  state_->openFailures.push_back(CommonError(Log::Domains::Updater{}, "first open failed").clone());
  auto work = work_;
  auto url = bundleURL();
  auto task = startTask([work, url]() -> Async<void> {
    auto launch = work->launchApp(url, false);
    co_await std::move(launch);
  });
  // Once a sleeper is there, the first open has failed and the launch is waiting to retry.
  // Cancelling earlier could hit the launch before its first attempt, and the count of one open
  // would no longer be certain.
  ASSERT_TRUE(clock_->waitForSleepers(1));
  task.cancel();
  EXPECT_THROW(tolvane::testing::waitForValue(task), Foundation::CancellationError);
  EXPECT_EQ(state_->opens.size(), 1U);
}

TEST_F(RestartTest, TheBackendDirectoryIsSweptToo) {
  // Process 77 runs from inside the backend directory and 78 from elsewhere. The sweep has to
  // reach the first with one SIGTERM and leave the other alone.
  processes_->add(77, (folder_.path() / "node" / "bin" / "node").string());
  processes_->add(78, "/usr/bin/other");
  auto error = restart(Foundation::URL::fileURL((folder_.path() / "node").string(), true));
  ASSERT_FALSE(error) << error->localizedDescription();
  EXPECT_EQ(processes_->signals(), (std::vector<std::pair<pid_t, int>>{{77, SIGTERM}}));
  EXPECT_THAT(log_.find("Start restart process"), ::testing::HasSubstr("Backend directory"));
}

}  // namespace
}  // namespace tolvane::Updater
