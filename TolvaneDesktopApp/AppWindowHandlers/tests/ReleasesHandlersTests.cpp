// The update's background items on the scripted service manager and the
// installation against an updater agent stub on the named socket in this
// process: which statuses stop it and with which error, the archive URL,
// what the agent is sent, and how each of its announcements ends the
// request.
#include "TolvaneDesktopApp/AppWindowHandlers/ReleasesHandlers.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ServiceManagementTesting/ScriptedServiceManagement.hpp"
#include "TolvaneDesktopApp/AppWindowHandlers/AppWindowHandlers+Services.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneKitTesting/Blocking.hpp"
#include "TolvaneKitTesting/MainActorLoop.hpp"
#include "TolvaneKitTesting/ScopedEnvironment.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"
#include "TolvaneLog/Buffer.hpp"
#include "TolvaneLogTesting/RecordingSystemLog.hpp"
#include "TolvaneMacOSUtils/XPC/XPCSession+Messages.hpp"
#include "TolvaneMacOSUtilsUpdater/Updater+Messages.hpp"
#include "XPC/XPCListener.hpp"

namespace tolvane::testing {
namespace {

using AppWindowHandlers::ReleasesPerformInstallUpdateHandler;
using ServiceManagement::SMAppServiceKind;
using ServiceManagement::SMAppServiceStatus;
using ServiceManagement::testing::ScriptedServiceManagement;
using InstallError = ReleasesPerformInstallUpdateHandler::Error;
using Step = Updater::UpdateStep::Kind;
using Call = ScriptedServiceManagement::Call;
using Operation = ScriptedServiceManagement::Operation;

// Pairs with invalid statuses and refused registrations of either background item. The two
// approval errors carry kR2 instead, because there the item is registered and just waits for the
// user.
constexpr const char* kR1 = "Try to toggle off/on the app in System Settings > Login Items > App Background Activity";
constexpr const char* kR2 = "Toggle on the app in System Settings > Login Items > App Background Activity";
// The daemon is addressed by kind and name together. The agent goes by its bare name
// "Updater.plist", which the manager records with the agent kind, as the expected call in the
// first approval test shows.
const ServiceManagement::SMAppServiceIdentity kDaemon{SMAppServiceKind::daemon, "Updater-Daemon.plist"};

// Goes through the production encoder, so the stub sends what the handler's decoder expects. A
// bare step kind converts to a step; a failure is built with its reason first.
std::string updateAnnouncement(Updater::UpdateStep step) {
  return XPC::messageEncoder().encode(Updater::Announcement::Update(std::move(step)));
}

// The updater agent's named service: it records what it receives and,
// after the update request, sends the scripted replies, then ends the
// session when asked to.
class UpdateAgentStub {
 public:
  // The allowed path is this test binary's own, since the handler connects from the same process.
  // The listener's callback captures this and uses the mutex and the vectors, so listener_ is
  // declared last: it is built after them and destroyed before them.
  UpdateAgentStub(const std::string& serviceName, std::vector<std::string> replies, bool endAfterReplies = false)
      : replies_(std::move(replies)),
        endAfterReplies_(endAfterReplies),
        listener_(
            serviceName, {std::filesystem::read_symlink("/proc/self/exe").string()},
            [this](::XPC::XPCSession session) { serve(std::move(session)); }, nullptr) {}
  // The session handlers capture this, so the sessions are cancelled here, while the members they
  // use still exist.
  ~UpdateAgentStub() {
    std::lock_guard lock(mutex_);
    for (auto& session : sessions_) session.cancel("test over");
  }

  // Returns a copy taken under the lock, so a test can walk it while the session handler goes on
  // recording.
  std::vector<std::string> received() const {
    std::lock_guard lock(mutex_);
    return received_;
  }
  // Takes no lock of its own: received() locks, and std::mutex must not be locked twice by one
  // thread. The loop runs over the returned copy. The search is on the raw text, and the closing
  // quote keeps out a longer id that merely begins with Update.
  bool hasUpdateRequest() const {
    for (const auto& message : received()) {
      if (message.find(R"("id":"Update")") != std::string::npos) return true;
    }
    return false;
  }

 private:
  // The handler finds its session through the stub: a session that held
  // itself through its own handler would never end.
  void serve(::XPC::XPCSession session) {
    // The session is stored before its handler is set and before it is activated, so the first
    // message already finds its entry. The handler keeps an index, not a reference: push_back may
    // move the elements, but sessions_ only grows, so the index stays right.
    std::size_t index = 0;
    {
      std::lock_guard lock(mutex_);
      index = sessions_.size();
      sessions_.push_back(session);
    }
    session.setIncomingMessageHandler([this, index](const ::XPC::XPCReceivedMessage& message) {
      // The session is copied out under the lock and used after it is released. Sending with the
      // mutex held would keep received() waiting in the test's thread.
      std::optional<::XPC::XPCSession> peer;
      {
        std::lock_guard lock(mutex_);
        received_.push_back(message.payload());
        peer = sessions_[index];
      }
      // Other messages, such as the crash settings, are recorded but not answered, so the replies
      // start with the update request even when it comes second.
      if (message.payload().find(R"("id":"Update")") == std::string::npos) return;
      // The replies go out in the order given, and replies_ needs no lock because nothing changes
      // it after construction. Cancelling comes last, so the session ends after the final reply
      // has been sent.
      for (const auto& reply : replies_) peer->send(reply);
      if (endAfterReplies_) peer->cancel("agent done");
    });
    // Activated last, when the handler is in place, so that no early message arrives without one.
    session.activate();
  }

  std::vector<std::string> replies_;
  bool endAfterReplies_;
  // Mutable so that the const received() can lock it. It guards received_ and sessions_.
  mutable std::mutex mutex_;
  // Raw payloads in order of arrival, over all sessions. Tests read them by position, so the order
  // matters.
  std::vector<std::string> received_;
  std::vector<::XPC::XPCSession> sessions_;
  ::XPC::XPCListener listener_;
};

// Sets up an update that can succeed: both items enabled, a replaceable bundle, a disk image that
// exists and no crash settings. A test changes what it is about, starts its stub if it needs an
// agent, then calls installUpdate(), or startInstall() and outcome() when it has to act while the
// request runs.
class ReleasesHandlersTest : public ::testing::Test {
 protected:
  ReleasesHandlersTest() {
    // The log helpers read this buffer, so it must hold what a test logs: an entry pushed out
    // would make loggedCount() too low. The longest scripted run here has eleven announcements.
    Log::setBufferLogs(Log::BufferSettings{200});
    manager_->setStatus("Updater.plist", SMAppServiceStatus::enabled);
    manager_->setStatus(kDaemon, SMAppServiceStatus::enabled);
    // The file has to exist, or the request ends with "Invalid archive URL" before the agent is
    // contacted. Its content is no real image, as the stub does not open it.
    std::ofstream(dmg_) << "disk image";
    install();
  }
  ~ReleasesHandlersTest() override {
    // The installed closures capture this, so they are replaced before the members they read are
    // destroyed.
    AppWindowHandlers::setServices({});
    Log::setBufferLogs(std::nullopt);
  }

  void install() {
    // The closures for the bundle check and the crash settings read replaceable_ and sentry_ when
    // called, so a test may change either after the constructor has run, without installing the
    // services again.
    AppWindowHandlers::Services services;
    services.serviceManagement = manager_;
    services.bundleURL = [] { return std::optional(Foundation::URL::fileURL("/opt/Tolvane.app", true)); };
    services.isBundleReplaceable = [this](const Foundation::URL&) { return replaceable_; };
    services.applicationDataDirectory = [] {
      return std::filesystem::path("/home/ada/.local/share/com.tolvane-m.macos");
    };
    services.bundleIdentifier = [] { return *ReverseDNS::from("com.tolvane-test.install"); };
    services.sentryConfiguration = [this] { return sentry_; };
    // Counts instead of ending the process, so tests can tell no termination from one or several.
    services.terminateApplication = [this] { ++terminations_; };
    AppWindowHandlers::setServices(std::move(services));
  }
  // Must stay the bundle identifier given in install() followed by ".updater". With any other name
  // the handler would not reach the stub, and the tests would see the bootstrap failure.
  static std::string serviceName() { return "com.tolvane-test.install.updater"; }

  // Returns as soon as the task is started on the main actor loop's executor, which lets a test
  // cancel it midway. The path and the flag are held by value because the request outlives this
  // call.
  Task<void> startInstall(std::string path, bool silent) {
    return startTask(
        [path = std::move(path), silent]() -> Async<void> {
          // A named input: GCC 12 destroys a braced temporary inside a
          // co_await twice.
          ReleasesPerformInstallUpdateHandler::Input input{path, silent};
          auto installing = ReleasesPerformInstallUpdateHandler::handle(std::move(input), IPCComponent::backend());
          co_await std::move(installing);
        },
        TaskOptions{std::nullopt, std::nullopt, loop_.executor()});
  }
  // The request's error, none on success.
  std::optional<InstallError> outcome(const Task<void>& task) {
    // Turns an InstallError into a value the tests can compare. Any other exception passes through
    // and fails the test, so an unexpected type is not taken for success.
    try {
      waitForValue(task);
    } catch (const InstallError& error) {
      return error;
    }
    return std::nullopt;
  }
  std::optional<InstallError> installUpdate(std::string path, bool silent = false) {
    return outcome(startInstall(std::move(path), silent));
  }
  std::string dmgPath() const { return dmg_.string(); }

  // Whether the ring's entry is the record `text` (its details, after a
  // line break, aside).
  static bool isRecord(const Log::Entry& entry, const std::string& text) {
    // Matches the whole first line, not just a prefix: "Received update status" followed by a line
    // break and details counts, while a longer sentence that begins with the same words does not.
    const auto message = "[macos-app] " + text;
    return entry.message == message || entry.message.starts_with(message + "\n");
  }
  bool logged(Log::Level level, const std::string& text) const {
    for (const auto& entry : Log::gatherBufferedLogs()) {
      if (entry.level == level && isRecord(entry, text)) return true;
    }
    return false;
  }
  // Counts at every level, unlike logged(), which wants the level to match as well.
  int loggedCount(const std::string& text) const {
    int count = 0;
    for (const auto& entry : Log::gatherBufferedLogs()) count += isRecord(entry, text) ? 1 : 0;
    return count;
  }
  // Does not look at the item's name, so a registration of the agent and one of the daemon both
  // count.
  bool anyRegistration() const {
    for (const auto& call : manager_->calls()) {
      if (call.operation == Operation::registerService) return true;
    }
    return false;
  }

  LoggingScope logging_;
  // Declared before environment_, which takes its path, and so removed after it. The same order
  // rule holds for downloads_ and dmg_ below.
  TemporaryFolder runtime_{"install-runtime"};
  ScopedEnvironment environment_{"XDG_RUNTIME_DIR", runtime_.path().c_str()};
  TemporaryFolder downloads_{"install-downloads"};
  // The space is deliberate test data: it becomes %20 in a file URL, so the tests notice if the
  // path is not decoded on its way to the agent.
  std::filesystem::path dmg_ = downloads_ / "Tolvane 1.2.dmg";
  MainActorLoop loop_;
  std::shared_ptr<ScriptedServiceManagement> manager_ = std::make_shared<ScriptedServiceManagement>();
  bool replaceable_ = true;
  // While this is empty the agent gets no crash settings, and the update request is the first
  // message it receives.
  std::optional<XPC::SentryConfiguration> sentry_;
  // Atomic because the handler's side increments it while the test's thread polls it.
  std::atomic<int> terminations_{0};
};

// --- Errors ------------------------------------------------------------------

TEST(ReleasesInstallErrorTest, everyCaseHasItsTextsReasonAndSuggestion) {
  struct Case {
    InstallError error;
    std::string description;
    std::optional<std::string> reason;
    std::optional<std::string> suggestion;
  };
  // Shared by the cases with an underlying error: their failure reason is this error's localized
  // description, "Refused".
  auto refused = std::make_shared<Foundation::NSError>(
      "SMAppServiceErrorDomain", 1, Foundation::UserInfo{{Foundation::NSLocalizedDescriptionKey, "Refused"}});
  // The number in brackets is the status's raw value, 3 for notFound and 0 for notRegistered.
  // Reasons come from an underlying error or, for failedToUpdate, from the text itself; the
  // remaining cases have none.
  const std::vector<Case> cases = {
      {InstallError::invalidLaunchAgentStatus(SMAppServiceStatus::notFound), "Invalid LaunchAgent status (3)",
       std::nullopt, kR1},
      {InstallError::unableToRegisterLaunchAgent(refused), "Unable to register LaunchAgent", "Refused", kR1},
      {InstallError::invalidDaemonStatus(SMAppServiceStatus::notRegistered), "Invalid LaunchDaemon status (0)",
       std::nullopt, kR1},
      {InstallError::unableToRegisterDaemon(refused), "Unable to register LaunchDaemon", "Refused", kR1},
      {InstallError::failedToBootstrap(refused), "Failed to send message to LaunchAgent", "Refused", std::nullopt},
      {InstallError::failedToUpdate("disk full"), "Failed to update", "disk full", std::nullopt},
      {InstallError::unknownFailure(refused), "Unknown failure", "Refused", std::nullopt},
      {InstallError::invalidArchiveURL(), "Invalid archive URL", std::nullopt, std::nullopt},
      {InstallError::requiresManualInstallation(), "Update requires manual installation", std::nullopt, std::nullopt},
      {InstallError::launchAgentRequiresApproval(), "LaunchAgent requires approval", std::nullopt, kR2},
      {InstallError::launchDaemonRequiresApproval(), "LaunchDaemon requires approval", std::nullopt, kR2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.errorDescription(), c.description);
    EXPECT_EQ(c.error.failureReason(), c.reason) << c.description;
    EXPECT_EQ(c.error.recoverySuggestion(), c.suggestion) << c.description;
    // The page receives the description.
    EXPECT_EQ(c.error.localizedDescription(), c.description);
  }
}

TEST(ReleasesStatusTextTest, threeAndAnyOtherValueAreNotFound) {
  EXPECT_EQ(AppWindowHandlers::backgroundItemStatusText(SMAppServiceStatus::notRegistered), "notRegistered");
  EXPECT_EQ(AppWindowHandlers::backgroundItemStatusText(SMAppServiceStatus::enabled), "enabled");
  EXPECT_EQ(AppWindowHandlers::backgroundItemStatusText(SMAppServiceStatus::requiresApproval), "requiresApproval");
  EXPECT_EQ(AppWindowHandlers::backgroundItemStatusText(SMAppServiceStatus::notFound), "notFound");
  // Seven is none of the four named statuses. It must still give a text, and gives the one for 3.
  EXPECT_EQ(AppWindowHandlers::backgroundItemStatusText(static_cast<SMAppServiceStatus>(7)), "notFound");
}

TEST(ReleasesArchiveURLTest, aFileURLAndItsPlainPathAreOneArchiveAndOtherSchemesCountByPath) {
  // %20 is decoded to a space in the path and encoded again in the URL's string, which is why both
  // spellings end up equal.
  auto fromURL = ReleasesPerformInstallUpdateHandler::archiveURL("file:///tmp/Tolvane%201.2.dmg");
  auto fromPath = ReleasesPerformInstallUpdateHandler::archiveURL("/tmp/Tolvane 1.2.dmg");
  ASSERT_TRUE(fromURL && fromPath);
  EXPECT_EQ(fromURL->path(), "/tmp/Tolvane 1.2.dmg");
  EXPECT_EQ(fromPath->absoluteString(), fromURL->absoluteString());
  // The scheme and the host are dropped and the path is kept, so this names the local file /x.dmg
  // and nothing is downloaded. An empty string gives no URL at all.
  EXPECT_EQ(ReleasesPerformInstallUpdateHandler::archiveURL("https://h/x.dmg")->absoluteString(), "file:///x.dmg");
  EXPECT_FALSE(ReleasesPerformInstallUpdateHandler::archiveURL("").has_value());
}

// --- The background items before any session ---------------------------------

TEST_F(ReleasesHandlersTest, anAgentThatNeedsApprovalStopsBeforeAnythingElseIsRead) {
  manager_->setStatus("Updater.plist", SMAppServiceStatus::requiresApproval);
  // A bundle that cannot be replaced would bring the daemon into play. The single recorded call,
  // the agent's status, shows that the request stopped before that.
  replaceable_ = false;
  // Listens although no session is expected: a message sent too early would show up in received().
  UpdateAgentStub agent(serviceName(), {updateAnnouncement(Step::shuttingDownApp)});

  auto error = installUpdate(dmgPath());

  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->errorDescription(), "LaunchAgent requires approval");
  EXPECT_EQ(error->recoverySuggestion(), kR2);
  EXPECT_EQ(manager_->calls(), (std::vector<Call>{{Operation::status, "Updater.plist", SMAppServiceKind::agent}}));
  EXPECT_TRUE(agent.received().empty());
}

TEST_F(ReleasesHandlersTest, silentlyASelfReplaceableBundleIsNotNeededForTheApprovalCheck) {
  // Silent: the early approval check is skipped; the later walk still
  // refuses the agent.
  manager_->setStatus("Updater.plist", SMAppServiceStatus::requiresApproval);
  auto error = installUpdate(dmgPath(), true);
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->errorDescription(), "LaunchAgent requires approval");
  // One status call and no registration: the walk refuses the agent at its first reading.
  EXPECT_EQ(manager_->calls().size(), 1u);
}

// One daemon status and mode with the expected outcome. The name becomes part of the test's name,
// where GoogleTest does not accept spaces or punctuation.
struct DaemonCase {
  std::string name;
  SMAppServiceStatus daemon;
  bool silent;
  std::optional<std::string> description;  // none: the update goes on
  bool registers;
};

class ReleasesDaemonTest : public ReleasesHandlersTest, public ::testing::WithParamInterface<DaemonCase> {};

TEST_P(ReleasesDaemonTest, aBundleWeCannotReplaceNeedsTheDaemon) {
  // The agent stays enabled from the constructor, so a registration seen at the end can only be
  // the daemon's.
  replaceable_ = false;
  manager_->setStatus(kDaemon, GetParam().daemon);
  // Announces the shutdown at once, so that a case which gets past the daemon check ends in
  // success.
  UpdateAgentStub agent(serviceName(), {updateAnnouncement(Step::shuttingDownApp)});

  auto error = installUpdate(dmgPath(), GetParam().silent);

  if (GetParam().description) {
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->errorDescription(), *GetParam().description);
    // The error alone would not show that the agent was left alone, so the stub is asked too.
    EXPECT_FALSE(agent.hasUpdateRequest());
  } else {
    EXPECT_FALSE(error.has_value()) << error->debugDescription();
  }
  EXPECT_EQ(anyRegistration(), GetParam().registers);
}

// A silent update neither registers the daemon nor asks for approval: both states end as a manual
// installation. With the user present, an unregistered daemon is registered and the update goes
// on, while a missing approval is reported as such.
INSTANTIATE_TEST_SUITE_P(
    Releases, ReleasesDaemonTest,
    ::testing::Values(DaemonCase{"silentNotRegistered", SMAppServiceStatus::notRegistered, true,
                                 "Update requires manual installation", false},
                      DaemonCase{"silentRequiresApproval", SMAppServiceStatus::requiresApproval, true,
                                 "Update requires manual installation", false},
                      DaemonCase{"silentEnabled", SMAppServiceStatus::enabled, true, std::nullopt, false},
                      DaemonCase{"requiresApproval", SMAppServiceStatus::requiresApproval, false,
                                 "LaunchDaemon requires approval", false},
                      // Registered, then enabled (the scripted manager's default).
                      DaemonCase{"notRegistered", SMAppServiceStatus::notRegistered, false, std::nullopt, true}),
    [](const auto& info) { return info.param.name; });

TEST_F(ReleasesHandlersTest, anAgentThatStaysNotFoundAfterRegisteringIsAnInvalidStatus) {
  // Two readings of notRegistered lead the handler to register, and the notFound readings after
  // them show that this did not help.
  manager_->scriptStatuses("Updater.plist", {SMAppServiceStatus::notRegistered, SMAppServiceStatus::notRegistered,
                                             SMAppServiceStatus::notFound, SMAppServiceStatus::notFound});
  // Replaces the scripted manager's default of enabled after a registration, which would let the
  // update go on.
  manager_->setStatusAfterRegistration(SMAppServiceStatus::notFound);

  auto error = installUpdate(dmgPath());

  ASSERT_TRUE(error.has_value());
  // The 3 is notFound, so the error reports the status found after registering and not the 0 from
  // before.
  EXPECT_EQ(error->errorDescription(), "Invalid LaunchAgent status (3)");
  EXPECT_EQ(error->recoverySuggestion(), kR1);
  EXPECT_TRUE(anyRegistration());
}

TEST_F(ReleasesHandlersTest, aMissingDiskImageIsAnInvalidArchiveURL) {
  // Three ways to have no image: a file that is missing, a web address reduced to the local path
  // /x.dmg, and an empty text that gives no URL. No stub listens here, so a request that got as
  // far as the agent would end with the bootstrap error instead.
  for (const auto& path : {(downloads_ / "missing.dmg").string(), std::string("https://h/x.dmg"), std::string()}) {
    auto error = installUpdate(path);
    ASSERT_TRUE(error.has_value()) << path;
    EXPECT_EQ(error->errorDescription(), "Invalid archive URL") << path;
  }
}

// --- The agent's announcements ----------------------------------------------------

TEST_F(ReleasesHandlersTest, theAgentIsSentTheCrashSettingsThenTheUpdateAndShuttingDownTerminatesOnce) {
  sentry_ = XPC::SentryConfiguration{
      "https://key@reports.example/1", "user-1", "1.2.3", "production", std::nullopt, 1, true, false};
  std::vector<std::string> replies;
  // Ten steps that keep the request waiting, then the shutdown that completes it: eleven records
  // in the log.
  for (auto step :
       {Step::kickstart, Step::verifyingArchive, Step::verifyingHostApplication, Step::verifyingLoadedDiskImages,
        Step::backingUpBundle, Step::mountingDiskImage, Step::verifyingDiskImage, Step::copyingDiskImageContent,
        Step::unmountingDiskImage, Step::removingQuarantine, Step::shuttingDownApp}) {
    replies.push_back(updateAnnouncement(step));
  }
  UpdateAgentStub agent(serviceName(), replies);

  EXPECT_EQ(installUpdate(Foundation::URL::fileURL(dmgPath()).absoluteString()), std::nullopt);

  // Polled, so the test does not depend on the termination having run by the time the request
  // returns.
  EXPECT_TRUE(waitUntil([this] { return terminations_ == 1; }));
  // Every step before the shutdown only kept it waiting.
  EXPECT_EQ(loggedCount("Received update status"), 11);
  EXPECT_TRUE(logged(Log::Level::debug, "Terminating app..."));
  EXPECT_TRUE(logged(Log::Level::debug, "Bootstraping update..."));
  auto received = agent.received();
  // The order counts as much as the number: the crash settings come first, then the update.
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(XPC::messageDecoder().decode<Updater::Request::ConfigureSentry>(received[0]).configuration, *sentry_);
  auto request = XPC::messageDecoder().decode<Updater::Request::Update>(received[1]);
  // The slash at the end comes from the services' URL being made as a directory. Bundle and target
  // are equal, so the update replaces the application where it is.
  EXPECT_EQ(request.bundleURL.absoluteString(), "file:///opt/Tolvane.app/");
  EXPECT_EQ(request.targetURL.absoluteString(), "file:///opt/Tolvane.app/");
  EXPECT_EQ(request.archiveURL.path(), dmgPath());
  EXPECT_FALSE(request.silent);
  ASSERT_TRUE(request.backendDirectoryURL.has_value());
  // The services' data directory with "node" appended.
  EXPECT_EQ(request.backendDirectoryURL->path(), "/home/ada/.local/share/com.tolvane-m.macos/node");
}

TEST_F(ReleasesHandlersTest, theAgentsFailureIsFailedToUpdateWithItsReason) {
  UpdateAgentStub agent(serviceName(), {updateAnnouncement(Step::kickstart),
                                        updateAnnouncement(Updater::UpdateStep::failed("disk full"))});
  auto error = installUpdate(dmgPath(), true);
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->errorDescription(), "Failed to update");
  EXPECT_EQ(error->failureReason(), "disk full");
  EXPECT_EQ(terminations_, 0);
  // The update is message 0 because sentry_ is empty here. at() throws if nothing arrived, where
  // [] would read past the end.
  auto request = XPC::messageDecoder().decode<Updater::Request::Update>(agent.received().at(0));
  EXPECT_TRUE(request.silent);
}

// The agent went away before it took the application down: the update did
// not happen, so the page hears a failure and the application runs on.
TEST_F(ReleasesHandlersTest, aStreamThatEndsBeforeTheShutdownIsAnUnknownFailure) {
  UpdateAgentStub agent(serviceName(),
                        {updateAnnouncement(Step::kickstart), updateAnnouncement(Step::removingQuarantine)}, true);
  auto error = installUpdate(dmgPath());
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->errorDescription(), "Unknown failure");
  EXPECT_EQ(terminations_, 0);
}

TEST_F(ReleasesHandlersTest, anAnnouncementThatDoesNotDecodeIsAnUnknownFailure) {
  // Written by hand because the encoder would give a valid announcement. "Restart" is an id the
  // decoder does not accept.
  UpdateAgentStub agent(serviceName(), {R"({"id":"Restart","step":{"preparation":{}}})"});
  auto error = installUpdate(dmgPath());
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->errorDescription(), "Unknown failure");
  EXPECT_NE(error->underlying(), nullptr);
  // Compared letter by letter, so this text has to change together with the handler's.
  EXPECT_TRUE(logged(Log::Level::error, "Stream was unexpectantly cancelled"));
}

TEST_F(ReleasesHandlersTest, anUnreachableAgentFailsToBootstrap) {
  // No stub was created, so nothing listens under the service name and the first send fails.
  auto error = installUpdate(dmgPath());
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->errorDescription(), "Failed to send message to LaunchAgent");
  EXPECT_TRUE(logged(Log::Level::error, "Bootstrap message couldn't be sent"));
}

TEST_F(ReleasesHandlersTest, aRequestCancelledWhileWaitingEndsWellAndSaysSo) {
  // One step that does not finish the update, and the session stays open, so the request is left
  // waiting.
  UpdateAgentStub agent(serviceName(), {updateAnnouncement(Step::kickstart)});
  auto task = startInstall(dmgPath(), false);
  // Waiting for the record makes sure the cancellation meets a request that is listening to the
  // agent, and not one still checking the background items.
  ASSERT_TRUE(waitUntil([&] { return loggedCount("Received update status") == 1; }));

  task.cancel();

  // Cancelling counts as a normal end: no error is thrown, and the log record is what tells it
  // from a finished update.
  EXPECT_EQ(outcome(task), std::nullopt);
  EXPECT_TRUE(logged(Log::Level::debug, "Stream was cancelled"));
  EXPECT_EQ(terminations_, 0);
}

// --- The status request ----------------------------------------------------------

TEST_F(ReleasesHandlersTest, theStatusRequestReadsBothItemsAndRegistersNothing) {
  // With these statuses an installation would register the items, so the absence of any
  // registration below means something.
  manager_->setStatus("Updater.plist", SMAppServiceStatus::notRegistered);
  manager_->setStatus(kDaemon, SMAppServiceStatus::notRegistered);
  for (int round = 0; round < 2; ++round) {
    auto output = runBlocking([]() -> Async<AppWindowHandlers::ReleasesGetUpdaterBackgroundItemStatusHandler::Output> {
      co_return co_await AppWindowHandlers::ReleasesGetUpdaterBackgroundItemStatusHandler::handle(
          IPCComponent::backend());
    });
    EXPECT_EQ(output, (AppWindowHandlers::ReleasesGetUpdaterBackgroundItemStatusHandler::Output{
                          "notRegistered", "notRegistered", true}));
  }
  EXPECT_FALSE(anyRegistration());
  // Two items read in each of two rounds. Fewer calls would mean that the second answer came from
  // a stored status.
  EXPECT_EQ(manager_->calls().size(), 4u);
}

}  // namespace
}  // namespace tolvane::testing
