// The restart through the updater agent, against an agent stub on the named
// socket in this process, and the agent's registration on the scripted
// service manager.
#include "TolvaneDesktopApp/BackendHost/Application+Restart.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <mutex>

#include "BackendHostTesting.hpp"
#include "ServiceManagementTesting/ScriptedServiceManagement.hpp"
#include "TolvaneKitTesting/MainActorLoop.hpp"
#include "TolvaneKitTesting/ScopedEnvironment.hpp"
#include "TolvaneMacOSUtils/XPC/XPCSession+Messages.hpp"
#include "TolvaneMacOSUtilsUpdater/Updater+Messages.hpp"
#include "XPC/XPCListener.hpp"

namespace tolvane {
namespace {

using ServiceManagement::SMAppServiceStatus;
using ServiceManagement::testing::ScriptedServiceManagement;
using testing::RecordedLog;
using testing::RecordingTermination;

// Encodes a step with the same encoder the XPC messages use, so the stub's replies pass through
// the real decoding in Application::restart. Callers hand over either a bare Kind or the result of
// RestartStep::failed, which carries a reason.
std::string announcement(Updater::RestartStep step) {
  return XPC::messageEncoder().encode(Updater::Announcement::Restart(std::move(step)));
}

// The updater agent's named service: it records what it receives and,
// after the restart request, sends the scripted replies.
class AgentStub {
 public:
  // The second listener argument holds the path of the running test binary, read from
  // /proc/self/exe, because client and stub share one process. The session handler captures this,
  // so the stub has to stay where it is while the listener lives.
  AgentStub(const std::string& serviceName, std::vector<std::string> replies)
      : replies_(std::move(replies)),
        listener_(
            serviceName, {std::filesystem::read_symlink("/proc/self/exe").string()},
            [this](::XPC::XPCSession session) { serve(std::move(session)); }, nullptr) {}
  // Ends each session before the members go. The lock is needed because serve may still be adding
  // to the same list.
  ~AgentStub() {
    std::lock_guard lock(mutex_);
    for (auto& session : sessions_) session.cancel("test over");
  }

  // Returns a copy, so a test can inspect the messages without holding the mutex that the message
  // handler takes.
  std::vector<std::string> received() const {
    std::lock_guard lock(mutex_);
    return received_;
  }

 private:
  // The handler finds its session through the stub: a session that held
  // itself through its own handler would never end.
  void serve(::XPC::XPCSession session) {
    std::size_t index = 0;
    {
      // The index is the place the session is about to take: the first connection gets 0, the
      // second 1. Sessions are never removed, so an index stays valid for the stub's whole life.
      // Size and push_back need one lock, or two connections could claim the same index.
      std::lock_guard lock(mutex_);
      index = sessions_.size();
      sessions_.push_back(session);
    }
    // Set before activate() below, so no message can arrive while the session has no handler.
    session.setIncomingMessageHandler([this, index](const ::XPC::XPCReceivedMessage& message) {
      std::optional<::XPC::XPCSession> peer;
      {
        std::lock_guard lock(mutex_);
        received_.push_back(message.payload());
        // Copied out so that the sends below run without the lock. The mutex is not recursive, and
        // a handler that ran during a send would need it.
        peer = sessions_[index];
      }
      // Only the restart request is answered; a crash-report configuration is recorded and left at
      // that. The match is on raw text, so it relies on the encoder writing no space after the
      // colon. The replies go out in the order given to the constructor.
      if (message.payload().find(R"("id":"Restart")") == std::string::npos) return;
      for (const auto& reply : replies_) peer->send(reply);
    });
    session.activate();
  }

  // The order of these members matters: the listener comes last, so everything its handler touches
  // is built before it and destroyed after it.
  std::vector<std::string> replies_;
  mutable std::mutex mutex_;
  std::vector<std::string> received_;
  std::vector<::XPC::XPCSession> sessions_;
  ::XPC::XPCListener listener_;
};

// Joins a scripted service manager, a recording termination and a main actor loop into one
// RestartContext. A test scripts the agent's status, usually starts an AgentStub, calls restart()
// and then reads what each recorder saw.
class ApplicationRestartTest : public ::testing::Test {
 protected:
  // With the agent already enabled, a test goes straight to the messaging; tests about
  // registration or approval overwrite this status.
  ApplicationRestartTest() { services_->setStatus("Updater.plist", SMAppServiceStatus::enabled); }

  // A bundle identifier of this test's own, so that its agent's name is too.
  static ReverseDNS bundleIdentifier() { return *ReverseDNS::from("com.tolvane-test.restart"); }
  // Has to equal the name the restart derives from bundleIdentifier(), here the identifier plus
  // ".updater". If the two drift apart, the stub listens where nobody calls.
  static std::string serviceName() { return "com.tolvane-test.restart.updater"; }

  // Services and termination are shared with the fixture, so what the restart does to them can be
  // counted afterwards. Without an argument the configuration closure yields nothing, which stands
  // for crash reporting being off.
  Application::RestartContext context(std::optional<XPC::SentryConfiguration> sentry = std::nullopt) const {
    Application::RestartContext context;
    context.serviceManagement = services_;
    context.bundleURL = Foundation::URL::fileURL("/opt/Tolvane.app", true);
    context.applicationDataDirectory = "/home/ada/.local/share/com.tolvane-m.macos";
    context.bundleIdentifier = bundleIdentifier();
    context.termination = termination_;
    context.sentryConfiguration = [sentry] { return sentry; };
    return context;
  }

  // Runs the restart on the main actor; its error, if any.
  Foundation::AnyError restart(Application::RestartContext context) {
    return testing::runBlocking(
        [context]() mutable -> Async<Foundation::AnyError> {
          // Only Foundation errors become a return value; another exception type leaves through
          // runBlocking and fails the test. The error is cloned because the caught object ends
          // with its handler, while the result has to outlive the coroutine.
          try {
            co_await Application::restart(std::move(context));
          } catch (const Foundation::Error& error) {
            co_return error.clone();
          }
          co_return nullptr;
        },
        loop_.executor());
  }

  // Looks for a fragment, not a whole message, and only among the "macos-app" entries of the given
  // level, so the same text at another level does not count.
  bool logged(Log::Level level, const std::string& text) const {
    for (const auto& entry : log_.entries("macos-app", level)) {
      if (entry.message.find(text) != std::string::npos) return true;
    }
    return false;
  }

  // Declared before environment_, whose initialiser reads this folder's path; the folder therefore
  // also outlives the variable that points to it.
  testing::TemporaryFolder runtime_{"restart-runtime"};
  testing::ScopedEnvironment environment_{"XDG_RUNTIME_DIR", runtime_.path().c_str()};
  RecordedLog log_;
  testing::MainActorLoop loop_;
  std::shared_ptr<ScriptedServiceManagement> services_ = std::make_shared<ScriptedServiceManagement>();
  std::shared_ptr<RecordingTermination> termination_ = std::make_shared<RecordingTermination>();
};

// Throws on another error type, so it can stand inside an expression where a fatal assertion
// cannot. The error must not be null, hence the ASSERT_NE before each use, and the returned
// reference is valid only as long as the caller keeps the error.
const Application::Error& asApplicationError(const Foundation::AnyError& error) {
  const auto* application = dynamic_cast<const Application::Error*>(error.get());
  if (application == nullptr) throw std::runtime_error("not an Application.Error: " + error->debugDescription());
  return *application;
}

TEST_F(ApplicationRestartTest, AnUnregisteredAgentIsRegisteredAndTheRestartTerminatesOnce) {
  // Overrides the fixture's enabled status, so the restart has to register the agent before it can
  // send anything.
  services_->setStatus("Updater.plist", SMAppServiceStatus::notRegistered);
  AgentStub agent(serviceName(), {announcement(Updater::RestartStep::Kind::preparation),
                                  announcement(Updater::RestartStep::Kind::awaitingRestart)});
  XPC::SentryConfiguration sentry{
      "https://key@reports.example/1", "user-1", "1.2.3", "production", std::nullopt, 1, true, false};

  EXPECT_EQ(restart(context(sentry)), nullptr);

  using Call = ScriptedServiceManagement::Call;
  using Operation = ScriptedServiceManagement::Operation;
  // The whole call list is compared, so an extra query fails too. The second status query is the
  // one that sees the effect of the registration.
  EXPECT_EQ(services_->calls(), (std::vector<Call>{{Operation::status, "Updater.plist"},
                                                   {Operation::registerAgent, "Updater.plist"},
                                                   {Operation::status, "Updater.plist"}}));
  // Two announcements arrive but only one termination follows: preparation is progress,
  // awaitingRestart is what ends the application.
  EXPECT_EQ(termination_->requests(), 1);
  EXPECT_TRUE(logged(Log::Level::debug, "Stream was cancelled"));
  // The crash-report settings first, then the request.
  auto received = agent.received();
  // Fatal, because the lines below index both messages.
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(XPC::messageDecoder().decode<Updater::Request::ConfigureSentry>(received[0]).configuration, sentry);
  auto request = XPC::messageDecoder().decode<Updater::Request::Restart>(received[1]);
  EXPECT_EQ(request.bundleURL.absoluteString(), "file:///opt/Tolvane.app/");
  ASSERT_TRUE(request.backendDirectoryURL.has_value());
  // The data directory from context() with "node/" appended.
  EXPECT_EQ(request.backendDirectoryURL->absoluteString(), "file:///home/ada/.local/share/com.tolvane-m.macos/node/");
}

// The configuration closure yields nothing, so the first message is already the restart request.
// The lone awaitingRestart reply also shows that no preparation step has to come before it.
TEST_F(ApplicationRestartTest, WithoutCrashReportingOnlyTheRequestIsSent) {
  AgentStub agent(serviceName(), {announcement(Updater::RestartStep::Kind::awaitingRestart)});
  EXPECT_EQ(restart(context()), nullptr);
  auto received = agent.received();
  ASSERT_EQ(received.size(), 1u);
  // Decoding doubles as the type check, as it throws when the payload is another kind of message.
  EXPECT_NO_THROW(XPC::messageDecoder().decode<Updater::Request::Restart>(received[0]));
  EXPECT_EQ(termination_->requests(), 1);
}

// The agent's own text ends up as the failure reason, while the description stays the fixed one
// for the kind. The application must go on running, so no termination is requested.
TEST_F(ApplicationRestartTest, TheAgentsFailureIsFailedToRestartWithItsReason) {
  AgentStub agent(serviceName(), {announcement(Updater::RestartStep::Kind::preparation),
                                  announcement(Updater::RestartStep::failed("Bundle is gone"))});
  auto error = restart(context());
  ASSERT_NE(error, nullptr);
  const auto& application = asApplicationError(error);
  EXPECT_EQ(application.kind(), Application::Error::Kind::failedToRestart);
  EXPECT_EQ(application.errorDescription(), "Failed to restart");
  EXPECT_EQ(application.failureReason(), "Bundle is gone");
  EXPECT_EQ(termination_->requests(), 0);
}

TEST_F(ApplicationRestartTest, AReplyThatIsNoRestartStepIsAnUnknownFailure) {
  // Well-formed JSON whose id and step do not belong to a restart announcement, so the failure
  // comes from the decoding and not from the connection.
  AgentStub agent(serviceName(), {R"({"id":"Update","step":{"kickstart":{}}})"});
  auto error = restart(context());
  ASSERT_NE(error, nullptr);
  const auto& application = asApplicationError(error);
  EXPECT_EQ(application.kind(), Application::Error::Kind::unknownFailure);
  EXPECT_EQ(application.errorDescription(), "Unknown failure");
  // The cause is kept inside the general error, so it is not lost behind "Unknown failure".
  EXPECT_NE(application.underlying(), nullptr);
  EXPECT_TRUE(logged(Log::Level::error, "Stream unexpectantly cancel"));
  EXPECT_EQ(termination_->requests(), 0);
}

// The fixture reports the agent as enabled, so the status check passes and the failure can only
// come from the sending.
TEST_F(ApplicationRestartTest, AnUnreachableAgentFailsToBootstrap) {
  // Nothing listens: the request cannot be delivered.
  auto error = restart(context());
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(asApplicationError(error).kind(), Application::Error::Kind::failedToBootstrap);
  EXPECT_EQ(error->errorDescription(), "Failed to send message to LaunchAgent");
  EXPECT_TRUE(logged(Log::Level::error, "Restart message couldn't be sent to the LaunchAgent"));
  EXPECT_EQ(termination_->requests(), 0);
}

TEST_F(ApplicationRestartTest, TheAgentsRegistrationFollowsItsStatus) {
  using Kind = Application::Error::Kind;
  constexpr auto kToggle = "Try to toggle off/on the app in System Settings > Login Items > App Background Activity";
  struct Case {
    std::string name;
    // One status for each query, in order: the first decides whether to register, the second is
    // read after registering.
    std::vector<SMAppServiceStatus> statuses;
    bool registrationFails;
    std::optional<Kind> kind;  // nothing: the agent is returned
    std::optional<std::string> description;
    std::optional<std::string> suggestion;
  };
  // In the case that stays unregistered, the 3 in the description is the raw value of notFound,
  // the third scripted status. The first two are both notRegistered, so the message is built from
  // one more query after the deciding ones. Both notFound and notRegistered lead to a registration
  // attempt.
  const std::vector<Case> cases = {
      {"enabled", {SMAppServiceStatus::enabled}, false, std::nullopt, std::nullopt, std::nullopt},
      {"not found, then registered",
       {SMAppServiceStatus::notFound, SMAppServiceStatus::enabled},
       false,
       std::nullopt,
       std::nullopt,
       std::nullopt},
      {"requires approval",
       {SMAppServiceStatus::requiresApproval},
       false,
       Kind::launchAgentRequiresApproval,
       "LaunchAgent requires approval",
       "Toggle on the app in System Settings > Login Items > App Background Activity"},
      {"requires approval after registering",
       {SMAppServiceStatus::notRegistered, SMAppServiceStatus::requiresApproval},
       false,
       Kind::launchAgentRequiresApproval,
       "LaunchAgent requires approval",
       "Toggle on the app in System Settings > Login Items > App Background Activity"},
      {"still not registered after registering",
       {SMAppServiceStatus::notRegistered, SMAppServiceStatus::notRegistered, SMAppServiceStatus::notFound},
       false,
       Kind::invalidLaunchAgentStatus,
       "Invalid LaunchAgent status (3)",
       kToggle},
      {"registration refused",
       {SMAppServiceStatus::notRegistered},
       true,
       Kind::unableToRegisterLaunchAgent,
       "Unable to register LaunchAgent",
       kToggle},
  };
  for (const auto& testCase : cases) {
    // A new manager for each case, so leftover statuses or a scripted refusal cannot reach the
    // next one.
    auto services = std::make_shared<ScriptedServiceManagement>();
    services->scriptStatuses("Updater.plist", testCase.statuses);
    if (testCase.registrationFails) {
      services->failRegistration(std::make_shared<Foundation::NSError>("SMAppServiceErrorDomain", 1));
    }
    try {
      auto agent = Application::launchAgent("Updater.plist", services);
      // Reached only when launchAgent returned, so a case that expects an error fails here instead
      // of passing unnoticed.
      EXPECT_FALSE(testCase.kind.has_value()) << testCase.name;
      EXPECT_EQ(agent.plistName(), "Updater.plist");
    } catch (const Application::Error& error) {
      // Guards the dereference below. Being fatal, it leaves the whole test, and the remaining
      // cases do not run.
      ASSERT_TRUE(testCase.kind.has_value()) << testCase.name;
      EXPECT_EQ(error.kind(), *testCase.kind) << testCase.name;
      EXPECT_EQ(error.errorDescription(), testCase.description) << testCase.name;
      EXPECT_EQ(error.recoverySuggestion(), testCase.suggestion) << testCase.name;
    }
  }
}

TEST_F(ApplicationRestartTest, AnAgentThatRequiresApprovalIsNeverContacted) {
  services_->setStatus("Updater.plist", SMAppServiceStatus::requiresApproval);
  // The stub listens and would answer with success, so an empty record proves that the restart
  // stopped at the status, not that nobody was there.
  AgentStub agent(serviceName(), {announcement(Updater::RestartStep::Kind::awaitingRestart)});
  auto error = restart(context());
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->recoverySuggestion(),
            "Toggle on the app in System Settings > Login Items > App Background Activity");
  EXPECT_TRUE(agent.received().empty());
  EXPECT_EQ(termination_->requests(), 0);
}

}  // namespace
}  // namespace tolvane
