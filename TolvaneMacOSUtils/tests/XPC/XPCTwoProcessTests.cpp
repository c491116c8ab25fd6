// The XPC sessions between real processes: a service spawned from a
// bundle-shaped folder, and a named service with a checked peer.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "TolvaneKitTesting/Blocking.hpp"
#include "TolvaneKitTesting/ScopedEnvironment.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"
#include "TolvaneLog/SystemLog.hpp"
#include "TolvaneLogTesting/RecordingSystemLog.hpp"
#include "TolvaneMacOSUtils/XPC/XPC+Accessibility+MenuBar.hpp"
#include "TolvaneMacOSUtils/XPC/XPC+Accessibility+SnippetInjection.hpp"
#include "TolvaneMacOSUtils/XPC/XPC+Accessibility+Workspace.hpp"
#include "TolvaneMacOSUtils/XPC/XPCRichError+Code.hpp"
#include "TolvaneMacOSUtils/XPC/XPCSession+Messages.hpp"
#include "TolvaneMacOSUtils/XPC/XPCSession+Stream.hpp"
#include "XPC/XPCListener.hpp"

// Each test runs the helper program as a real process and judges it by replies, session errors and
// exit statuses. One fixture lays out a bundle-shaped folder, so that opening a session spawns the
// helper as its service; the other points the runtime folder at a temporary place, listens inside
// the test process and starts the helper as the client. Handlers store their result before they
// notify an Event, and the test waits on that Event before it reads the result. The literal
// statuses and identifiers checked here are produced by the helper's own code, so the two programs
// have to change together.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Request = tolvane::XPC::Accessibility::Request;
using Response = tolvane::XPC::Accessibility::Response;
using tolvane::Async;
using tolvane::Result;
using tolvane::testing::Event;
using tolvane::testing::waitUntil;

constexpr const char* kServiceName = "com.example.tests.service";

void writeServiceFile(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

// The entries are pasted in unescaped, so callers pass complete key and value elements that are
// already valid XML.
std::string infoPlist(const std::string& entries) {
  return R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)" + entries + "</dict></plist>";
}

// A bundle whose one XPC service is the test service program.
class BundledServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::path app = folder_ / "Test.app";
    writeServiceFile(app / "Contents/Info.plist",
                     infoPlist("<key>CFBundleIdentifier</key><string>com.example.tests</string>"));
    fs::path service = app / "Contents/XPCServices/Service.xpc";
    writeServiceFile(service / "Contents/Info.plist",
                     infoPlist(std::string("<key>CFBundleIdentifier</key><string>") + kServiceName +
                               "</string><key>CFBundleExecutable</key><string>service</string>"));
    fs::create_directories(service / "Contents/MacOS");
    // The link's name has to equal the CFBundleExecutable value written above, and kServiceName
    // has to equal the service's CFBundleIdentifier; a mismatch in either would leave the session
    // without a program to start.
    fs::create_symlink(XPC_TEST_SERVICE, service / "Contents/MacOS/service");
    ::XPC::setServiceBundlePathForTesting(app.string());
  }
  // The override is set outside the fixture object, so it is undone here, before `folder_` is
  // destroyed and the path would name a folder that is gone.
  void TearDown() override { ::XPC::setServiceBundlePathForTesting(std::nullopt); }

  static ::XPC::XPCSession activeSession() {
    auto session = ::XPC::XPCSession::xpcService(kServiceName);
    session.activate();
    return session;
  }

  // The process identifier of the helper that answers `session`.
  static int helperPid(const ::XPC::XPCSession& session) {
    // The helper titles its single menu with its own process identifier and ignores both request
    // arguments, so 1 and true have no effect on the answer. The call blocks until the reply is
    // there, which also proves that the helper is up; on an invalid session it throws instead.
    auto reply = tolvane::XPCSession::sendSync<Response::AppMenuBar>(session, Request::AppMenuBar(1, true));
    return std::stoi(reply.menus.at(0).title);
  }

  // Signal 0 delivers nothing and just checks that the process exists. Failures other than ESRCH,
  // such as a lack of permission, mean that it does exist. A process that has exited but has not
  // been reaped still counts as existing, so this turns true after the reaping.
  static bool hasEnded(int pid) { return kill(pid, 0) != 0 && errno == ESRCH; }

  tolvane::testing::TemporaryFolder folder_;
};

TEST_F(BundledServiceTest, OneWayMessagesRequestsAndEventsCrossToTheHelper) {
  auto stream = tolvane::XPCSession::makeStream(tolvane::XPCSession::Target::xpc(kServiceName));
  int pid = helperPid(stream->session());
  EXPECT_NE(pid, getpid());

  tolvane::XPCSession::send(stream->session(), Request::ObserveMenuBarChange());
  // The helper answers the observe request with a separate message, not with a reply, so it has to
  // be picked up from the stream. "observed" is the operation id the helper puts into that
  // message.
  auto event = tolvane::testing::runBlocking(
      [stream]() -> Async<std::optional<::XPC::XPCReceivedMessage>> { co_return co_await stream->next(); });
  ASSERT_TRUE(event);
  EXPECT_EQ(tolvane::XPCReceivedMessage::decode<Response::SnippetInjectionCompleted>(*event).operationId, "observed");

  Event answered;
  std::optional<Result<Response::InjectSnippet>> delayed;
  std::mutex mutex;
  // The helper replies from another thread through a handed-off reply and copies the operation id
  // into `failureMessage`, although the status it sets is success. Finding "op-7" there shows that
  // the late reply reached the request it belongs to.
  tolvane::XPCSession::send<Response::InjectSnippet>(stream->session(), Request::StartSnippetInjection("op-7", {}),
                                                     [&](Result<Response::InjectSnippet> result) {
                                                       std::lock_guard lock(mutex);
                                                       delayed = std::move(result);
                                                       answered.notify();
                                                     });
  // The wait comes before the lock: the handler needs the same mutex to store its result, so
  // waiting with it held would block both sides.
  ASSERT_TRUE(answered.wait());
  std::lock_guard lock(mutex);
  ASSERT_TRUE(delayed->isSuccess());
  EXPECT_EQ(delayed->get().failureMessage, "op-7");
}

TEST_F(BundledServiceTest, TheHelperExitsWhenItsClientGoes) {
  int pid = 0;
  {
    auto session = activeSession();
    pid = helperPid(session);
    session.cancel("done");
  }
  // Cancelling does not wait for the helper, which notices the closed connection and exits in its
  // own time, so its end is polled for.
  EXPECT_TRUE(waitUntil([pid] { return hasEnded(pid); }));
}

TEST_F(BundledServiceTest, AKilledHelperInterruptsAPendingRequestAndTheNextSendStartsAnother) {
  auto session = activeSession();
  // This first exchange makes sure a helper is running and yields the identifier to kill; the
  // unanswered request below can then finish in no other way than by failing.
  int pid = helperPid(session);

  Event failed;
  std::optional<Result<Response::WorkspaceSummary>> outcome;
  std::mutex mutex;
  // The helper never answers this request.
  tolvane::XPCSession::send<Response::WorkspaceSummary>(session, Request::WorkspaceSummary(),
                                                        [&](Result<Response::WorkspaceSummary> result) {
                                                          std::lock_guard lock(mutex);
                                                          outcome = std::move(result);
                                                          failed.notify();
                                                        });
  ASSERT_EQ(kill(pid, SIGKILL), 0);
  ASSERT_TRUE(failed.wait());
  {
    std::lock_guard lock(mutex);
    ASSERT_FALSE(outcome->isSuccess());
    const auto* error = dynamic_cast<const ::XPC::XPCRichError*>(outcome->error().get());
    ASSERT_NE(error, nullptr);
    // An interruption is reported as 4097 and may be retried, unlike the 4099 of an invalid
    // session, which the tests below expect for broken frames and failed starts.
    EXPECT_EQ(tolvane::XPCRichError::code(*error), 4097);
    EXPECT_TRUE(error->canRetry());
  }
  // The same session object is used again without another activate(): the send itself brings up a
  // new helper, seen by its different identifier.
  int restarted = helperPid(session);
  EXPECT_NE(restarted, pid);
}

TEST_F(BundledServiceTest, ABrokenFrameEndsOnlyItsOwnSession) {
  // The word travels as the menu path and selects what the helper writes past its session:
  // "garbage" gives a complete frame of an unknown kind, "oversized" a bare length with no frame
  // after it.
  for (const char* broken : {"garbage", "oversized"}) {
    auto failing = activeSession();
    auto healthy = activeSession();
    int healthyPid = helperPid(healthy);
    Event ended;
    std::optional<std::int64_t> code;
    failing.setCancellationHandler([&](const ::XPC::XPCRichError& error) {
      code = tolvane::XPCRichError::code(error);
      ended.notify();
    });
    tolvane::XPCSession::send(failing, Request::PressMenuItem({broken}));
    // `code` has no lock of its own; it is read after this wait, and the handler sets it before it
    // notifies.
    ASSERT_TRUE(ended.wait()) << broken;
    EXPECT_EQ(code, 4099) << broken;
    // After a broken frame the session stays invalid, so a further request throws where a killed
    // helper would have been replaced. The unchanged identifier on the next line shows that the
    // other session's helper was neither ended nor restarted.
    EXPECT_THROW(helperPid(failing), ::XPC::XPCRichError) << broken;
    EXPECT_EQ(helperPid(healthy), healthyPid) << broken;
  }
}

TEST_F(BundledServiceTest, AServiceThatCannotStartMakesTheSessionInvalid) {
  auto session = ::XPC::XPCSession::xpcService("com.example.tests.missing");
  // Activation stands outside the try block because a service that cannot be found is expected to
  // show at the first send, not here.
  session.activate();
  try {
    session.send("{}");
    ADD_FAILURE() << "the send succeeded";
  } catch (const ::XPC::XPCRichError& error) {
    EXPECT_EQ(tolvane::XPCRichError::code(error), 4099);
    EXPECT_FALSE(error.canRetry());
  }
}

// Runs the test service with `arguments` and returns its exit status.
int runHelper(const std::vector<std::string>& arguments) {
  std::vector<std::string> words{XPC_TEST_SERVICE};
  words.insert(words.end(), arguments.begin(), arguments.end());
  // The pointers refer into the strings of `words`, so `words` must not change once this array is
  // filled. posix_spawn finds the end of the arguments by the closing null pointer.
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, words[0].c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  // The helper ends on its own: its one request is answered or refused.
  waitpid(pid, &status, 0);
  // An exit status lies between 0 and 255, so -1 is free to stand for a failed spawn or a death by
  // signal. A helper that exits with 3 yields 3 here.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs the test service as a client of the named service `name` and returns
// its exit status.
int runClient(const std::string& name) { return runHelper({"connect", name}); }

class NamedServiceTest : public ::testing::Test {
 protected:
  // Listeners are locals of the test bodies and are gone by now, so no new session is added while
  // these are cancelled. The session handlers capture the fixture, which has to outlive them.
  void TearDown() override {
    std::lock_guard lock(mutex_);
    for (auto& session : sessions_) session.cancel("test over");
  }

  // A session handler that answers every request with an empty menu bar.
  ::XPC::XPCListener::SessionHandler serve() {
    return [this](::XPC::XPCSession session) {
      // The message handler is set before activate(), so that the first request already finds it.
      // The session is then kept in `sessions_` for TearDown to cancel.
      session.setIncomingMessageHandler([](const ::XPC::XPCReceivedMessage& message) {
        tolvane::XPCReceivedMessage::reply(message, Response::AppMenuBar({}, std::nullopt));
      });
      session.activate();
      std::lock_guard lock(mutex_);
      sessions_.push_back(session);
    };
  }

  // Declared before `environment_`, whose initializer takes its path; in reverse order of
  // destruction, the variable is restored before the folder is removed.
  tolvane::testing::TemporaryFolder runtime_;
  tolvane::testing::ScopedEnvironment environment_{"XDG_RUNTIME_DIR", runtime_.path().c_str()};
  std::mutex mutex_;
  std::vector<::XPC::XPCSession> sessions_;
};

TEST_F(NamedServiceTest, AcceptsTheExpectedProgramAndRefusesAnother) {
  std::mutex mutex;
  std::vector<::XPC::PeerRefusal> refusals;
  Event refused;
  auto serve = this->serve();
  tolvane::testing::LoggingScope logging;
  tolvane::Log::setSystemLogs(tolvane::Log::SystemSettings(false, false));
  auto refuse = [&](const ::XPC::PeerRefusal& refusal) {
    // Logging comes before the notification, so the log text is already recorded when the test
    // wakes from its wait.
    tolvane::XPC::logRefusedPeer(refusal);
    std::lock_guard lock(mutex);
    refusals.push_back(refusal);
    refused.notify();
  };
  {
    ::XPC::XPCListener listener("com.example.tests.agent", {XPC_TEST_SERVICE}, serve, refuse);
    // The mask drops special bits such as the sticky bit, leaving the permissions of owner, group
    // and others; these must be exactly 0700.
    EXPECT_EQ(fs::status(runtime_ / "tolvane-xpc").permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(runClient("com.example.tests.agent"), 0);
  }
  {
    ::XPC::XPCListener listener("com.example.tests.agent", {"/usr/bin/true"}, serve, refuse);
    EXPECT_EQ(runClient("com.example.tests.agent"), 3);
    // The client's exit says nothing about whether the refusal callback has run in this process
    // yet, so it is waited for separately.
    ASSERT_TRUE(refused.wait());
  }
  std::lock_guard lock(mutex);
  ASSERT_EQ(refusals.size(), 1u);
  // The refusal carries the resolved path, so the expected one is made canonical too; the spelling
  // in XPC_TEST_SERVICE may go through links.
  EXPECT_EQ(refusals[0].executablePath, fs::canonical(XPC_TEST_SERVICE).string());
  EXPECT_NE(refusals[0].reason.find("unexpected program"), std::string::npos);
  bool logged = false;
  for (const auto& text : logging.systemLog().texts()) {
    logged = logged || text.find("XPC service refused a peer") != std::string::npos;
  }
  EXPECT_TRUE(logged) << ::testing::PrintToString(logging.systemLog().texts());
}

// A peer accepted as the allowed program that then executes another one,
// keeping its connection open across the exec, is read again when its first
// frame arrives: a different executable (a copy of the allowed one: same
// bytes, another file) is refused and logged with the reason; the allowed
// program executed again goes on.
TEST_F(NamedServiceTest, APeerThatExecutesAnotherProgramAfterItWasAcceptedIsRefusedAtItsFirstFrame) {
  tolvane::testing::TemporaryFolder programs;
  fs::path copy = programs.path() / "copied-service";
  fs::copy_file(XPC_TEST_SERVICE, copy);
  std::mutex mutex;
  std::vector<::XPC::PeerRefusal> refusals;
  Event refused;
  tolvane::testing::LoggingScope logging;
  tolvane::Log::setSystemLogs(tolvane::Log::SystemSettings(false, false));
  auto refuse = [&](const ::XPC::PeerRefusal& refusal) {
    tolvane::XPC::logRefusedPeer(refusal);
    std::lock_guard lock(mutex);
    refusals.push_back(refusal);
    refused.notify();
  };
  ::XPC::XPCListener listener("com.example.tests.agent", {XPC_TEST_SERVICE}, serve(), refuse);

  struct Case {
    std::string executed;
    int status;  // 0 answered, 3 refused
  };
  // In both rounds the helper waits for the listener's greeting before it executes the next
  // program, so the check at connection time has passed on the allowed file. The copy then sends
  // its request and exits with 3; the allowed program, executed again, gets its answer and exits
  // with 0. That leaves one refusal in total.
  for (const auto& [executed, status] : {Case{copy.string(), 3}, Case{XPC_TEST_SERVICE, 0}}) {
    EXPECT_EQ(runHelper({"connect-then-exec", "com.example.tests.agent", executed}), status) << executed;
  }
  ASSERT_TRUE(refused.wait());
  std::lock_guard lock(mutex);
  ASSERT_EQ(refusals.size(), 1u);
  std::string copied = fs::canonical(copy).string();
  EXPECT_EQ(refusals[0].reason, "The peer's executable changed since it connected: " + copied);
  EXPECT_EQ(refusals[0].executablePath, copied);
  EXPECT_GT(refusals[0].processIdentifier, 0);
  bool logged = false;
  for (const auto& text : logging.systemLog().texts()) {
    logged = logged || (text.find("XPC service refused a peer") != std::string::npos &&
                        text.find("executable changed since it connected") != std::string::npos);
  }
  EXPECT_TRUE(logged) << ::testing::PrintToString(logging.systemLog().texts());
}

// A peer must still run its program when its first frame is read: one that
// has exited by then could have executed any program after it was accepted.
// The session is activated only after the peer has sent its frame and gone.
TEST_F(NamedServiceTest, APeerThatHasExitedWhenItsFirstFrameIsReadIsRefused) {
  std::mutex mutex;
  std::vector<::XPC::XPCSession> held;
  std::vector<::XPC::PeerRefusal> refusals;
  Event accepted;
  Event refused;
  ::XPC::XPCListener listener(
      "com.example.tests.agent", {XPC_TEST_SERVICE},
      [&](::XPC::XPCSession session) {
        std::lock_guard lock(mutex);
        // The session is held without being activated, which delays the reading of the first frame
        // until the test chooses.
        held.push_back(session);
        accepted.notify();
      },
      [&](const ::XPC::PeerRefusal& refusal) {
        std::lock_guard lock(mutex);
        refusals.push_back(refusal);
        refused.notify();
      });
  // runHelper returns after waitpid has reaped the helper, so its process no longer exists when
  // the session is activated below.
  ASSERT_EQ(runHelper({"send-and-exit", "com.example.tests.agent"}), 0);
  ASSERT_TRUE(accepted.wait());
  ::XPC::XPCSession session = [&] {
    // The lock covers just the copy, since the handlers set below take the same mutex.
    std::lock_guard lock(mutex);
    return held.at(0);
  }();

  int delivered = 0;
  std::optional<std::string> ending;
  Event ended;
  session.setIncomingMessageHandler([&](const ::XPC::XPCReceivedMessage&) {
    std::lock_guard lock(mutex);
    ++delivered;
  });
  session.setCancellationHandler([&](const ::XPC::XPCRichError& error) {
    std::lock_guard lock(mutex);
    ending = error.reason();
    ended.notify();
  });
  session.activate();
  ASSERT_TRUE(ended.wait());
  ASSERT_TRUE(refused.wait());
  std::lock_guard lock(mutex);
  EXPECT_EQ(delivered, 0);
  // The session's error is the refusal's reason with "The peer was refused: " in front; the
  // refusal callback gets the bare reason. The two callbacks have separate events, so the test
  // assumes no order between them.
  EXPECT_EQ(ending, "The peer was refused: The peer exited before its program could be checked");
  ASSERT_EQ(refusals.size(), 1u);
  EXPECT_EQ(refusals[0].reason, "The peer exited before its program could be checked");
}

// A listener's socket goes when it is cancelled, and only its own: one made
// for the same name while an earlier one still runs keeps serving after the
// earlier one ends.
TEST_F(NamedServiceTest, AListenerRemovesOnlyItsOwnSocketWhenItEnds) {
  const std::string name = "com.example.tests.agent";
  std::string path;
  {
    ::XPC::XPCListener listener(name, {XPC_TEST_SERVICE}, serve(), nullptr);
    path = listener.socketPath();
    listener.cancel();
    // symlink_status looks at the entry itself, so even a dangling link left at the path would
    // count as existing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
    EXPECT_EQ(runClient(name), 3);
  }
  auto earlier =
      std::make_unique<::XPC::XPCListener>(name, std::vector<std::string>{XPC_TEST_SERVICE}, serve(), nullptr);
  ::XPC::XPCListener later(name, {XPC_TEST_SERVICE}, serve(), nullptr);
  // Both listeners use the same name and so the same path, which by now holds the later one's
  // socket. Ending the earlier one must leave that entry alone, and the client run below proves
  // that it still leads to a working listener.
  earlier.reset();
  EXPECT_TRUE(fs::is_socket(fs::symlink_status(path)));
  EXPECT_EQ(runClient(name), 0);
}

TEST_F(NamedServiceTest, RefusesUnsafeFoldersNamesAndPaths) {
  fs::create_directories(runtime_ / "elsewhere");
  fs::create_directory_symlink(runtime_ / "elsewhere", runtime_ / "tolvane-xpc");
  EXPECT_THROW(::XPC::serviceRuntimeFolder(), ::XPC::XPCRichError);
  fs::remove(runtime_ / "tolvane-xpc");
  fs::create_directory(runtime_ / "tolvane-xpc");
  // This is mode 0750: group access without write permission is already enough for a refusal. The
  // mode goes back to 0700 before the name checks, so that those fail because of the name and not
  // the folder.
  fs::permissions(runtime_ / "tolvane-xpc", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  EXPECT_THROW(::XPC::serviceRuntimeFolder(), ::XPC::XPCRichError);
  fs::permissions(runtime_ / "tolvane-xpc", fs::perms::owner_all);

  for (const char* name : {"", "..", "a/b"}) EXPECT_THROW(::XPC::serviceSocketPath(name), ::XPC::XPCRichError) << name;
  // 120 characters exceed the 108 bytes of a Unix socket address on their own, however short the
  // runtime folder's path is.
  std::string longName(120, 'x');
  try {
    ::XPC::serviceSocketPath(longName);
    ADD_FAILURE() << "a long path was accepted";
  } catch (const ::XPC::XPCRichError& error) {
    EXPECT_NE(error.reason().find("108-byte limit"), std::string::npos);
  }
}

TEST_F(NamedServiceTest, AClientOfAServiceThatIsNotListeningGetsAnInvalidSession) {
  // The runtime folder is fresh, so no socket exists for this name. As with a missing bundled
  // service, the failure is expected at the send.
  auto session = ::XPC::XPCSession::machService("com.example.tests.nobody");
  session.activate();
  EXPECT_THROW(session.send("{}"), ::XPC::XPCRichError);
}

TEST(XPCServiceNameTest, ServiceNamesFollowTheBundleIdentifier) {
  tolvane::ReverseDNS bundle("com.example.app");
  EXPECT_EQ(tolvane::XPC::serviceName(tolvane::XPC::kAccessibilityService, bundle).rawValue(),
            "com.example.app.accessibility");
  EXPECT_EQ(tolvane::XPC::serviceName(tolvane::XPC::kPasteboardService, bundle).rawValue(),
            "com.example.app.pasteboard");
  EXPECT_EQ(tolvane::XPC::serviceName(tolvane::XPC::kUpdaterService, bundle).rawValue(), "com.example.app.updater");
  // Spaces are not allowed in a component, and the failure comes as the naming error, not as a
  // session error.
  EXPECT_THROW(tolvane::XPC::makeServiceSession("not a component", false), tolvane::ReverseDNS::Error);
}

}  // namespace
