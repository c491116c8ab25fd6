// The accessibility client's rules on a transport that the tests play, and
// its retry between real processes.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "AppKitTesting/FakeWorkspaceService.hpp"
#include "ApplicationServicesTesting/FakeAccessibilityService.hpp"
#include "ApplicationServicesTesting/FakeWindowListService.hpp"
#include "TolvaneKitTesting/Blocking.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"
#include "TolvaneLog/SystemLog.hpp"
#include "TolvaneLog/TolvaneError.hpp"
#include "TolvaneLogTesting/RecordingSystemLog.hpp"
#include "TolvaneMacOSUtils/XPC/XPC+Accessibility+Client.hpp"
#include "TolvaneMacOSUtils/XPC/XPCRichError+Code.hpp"
#include "TolvaneMacOSUtils/XPC/XPCSession+Messages.hpp"
#include "XPC/FakeServiceTransport.hpp"
#include "XPC/XPCMessageCoding.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tolvane;
using Client = tolvane::XPC::Accessibility::Client;
using Request = tolvane::XPC::Accessibility::Request;
using Response = tolvane::XPC::Accessibility::Response;
using Transport = tolvane::testing::FakeServiceTransport;
using tolvane::testing::runBlocking;
using tolvane::testing::waitForValue;
using SessionMessage = std::pair<int, std::string>;

// Returns the failure reason of the system's own error that `operation`
// throws, or a note that it threw something else or nothing.
template <class F>
std::string reasonThrownBy(F operation) {
  // The result is text in each case, so a failed comparison shows what was thrown instead.
  // Exceptions of other types pass through to the test.
  try {
    operation();
  } catch (const TolvaneError& error) {
    // An error without a description gives an empty string, which differs from "nothing thrown".
    return error.errorDescription().value_or("");
  } catch (const Foundation::Error& error) {
    return "another error: " + error.debugDescription();
  }
  return "nothing thrown";
}

// The client runs on fakes for trust, workspace, window list and transport. The tests keep
// pointers to these fakes and change them after the client is made, to see how it reacts to the
// next call.
class AccessibilityClientTest : public ::testing::Test {
 protected:
  // Takes the transport as an argument because some tests bring their own, with a separate script
  // or with real processes, while sharing the other fakes.
  std::shared_ptr<Client> makeClient(std::shared_ptr<tolvane::XPC::ServiceTransport> transport) {
    return Client::make({std::move(transport), trust_, workspace_, windows_});
  }

  // Drops the payloads and keeps the session numbers, which show whether a message went out on the
  // old session or on a new one.
  std::vector<SessionMessage> sentBySession() const {
    std::vector<SessionMessage> sent;
    for (const auto& message : transport_->sent()) sent.emplace_back(message.session, message.id);
    return sent;
  }

  // Trusted from the start; tests that need a refusal withdraw it.
  std::shared_ptr<ApplicationServices::testing::FakeAccessibilityService> trust_ =
      std::make_shared<ApplicationServices::testing::FakeAccessibilityService>(true);
  std::shared_ptr<AppKit::testing::FakeWorkspaceService> workspace_ =
      std::make_shared<AppKit::testing::FakeWorkspaceService>();
  std::shared_ptr<ApplicationServices::testing::FakeWindowListService> windows_ =
      std::make_shared<ApplicationServices::testing::FakeWindowListService>();
  // Answers every request with the empty reply of its kind.
  std::shared_ptr<Transport> transport_ =
      std::make_shared<Transport>([](int, const std::string& id, const std::string&) -> Transport::Outcome {
        if (id == "StartSnippetInjection") return Transport::Reply{encoded(Response::InjectSnippet())};
        if (id == "GetAllWindows") return Transport::Reply{encoded(Response::Navigation::WindowList())};
        if (id == "AppMenuBar") return Transport::Reply{encoded(Response::AppMenuBar({}, std::nullopt))};
        if (id == "WorkspaceAppContextNodeDetail")
          return Transport::Reply{encoded(Response::WorkspaceAppContextNodeDetail())};
        if (id == "WorkspaceSummary") return Transport::Reply{encoded(Response::WorkspaceSummary())};
        // The remaining ids, WarmUp and the window actions among them, get an action result
        // without a failure.
        return Transport::Reply{encoded(Response::Navigation::ActionResult())};
      });
  // Has to stay the last member: members are initialised in the order of declaration, and
  // makeClient reads all the fakes above.
  std::shared_ptr<Client> client_ = makeClient(transport_);
};

TEST_F(AccessibilityClientTest, TheFirstRequestOpensTheSessionAndSendsWarmUpBeforeIt) {
  // The lambda holds its own pointer to the client, so the coroutine does not depend on the
  // fixture's member.
  runBlocking([client = client_]() -> Async<void> { co_await client->workspaceSummary(); });

  EXPECT_EQ(sentBySession(), (std::vector<SessionMessage>{{1, "WarmUp"}, {1, "WorkspaceSummary"}}));
  // Error reporting is off in the tests: the warm-up carries no settings.
  EXPECT_EQ(transport_->sent().front().payload, R"({"id":"WarmUp"})");
  // A single name in the list also means that a single session was opened.
  EXPECT_EQ(transport_->serviceNames(),
            std::vector<std::string>{tolvane::XPC::serviceName("accessibility").rawValue()});
}

TEST_F(AccessibilityClientTest, StartingTwiceKeepsOneSessionAndOneWarmUp) {
  auto first = runBlocking([client = client_]() -> Async<std::shared_ptr<tolvane::XPC::ServiceSession>> {
    co_return co_await client->start();
  });
  auto second = runBlocking([client = client_]() -> Async<std::shared_ptr<tolvane::XPC::ServiceSession>> {
    co_return co_await client->start();
  });
  // The second start hands back the very same session object, and so has no reason to warm up
  // again.
  EXPECT_EQ(first, second);
  EXPECT_EQ(transport_->sentIds(), std::vector<std::string>{"WarmUp"});
}

// Trust is checked before a session is made, both for an explicit start and for a request that
// would start one.
TEST_F(AccessibilityClientTest, WithoutTrustNoSessionIsOpened) {
  trust_->setTrusted(false);
  // The text expected with no session open differs by one letter from the one expected with a
  // session running. The comparison is exact, so the two cannot be swapped.
  EXPECT_EQ(reasonThrownBy([&] { runBlocking([client = client_]() -> Async<void> { co_await client->start(); }); }),
            "Accessibility permision was revoked.");
  EXPECT_EQ(reasonThrownBy(
                [&] { runBlocking([client = client_]() -> Async<void> { co_await client->workspaceSummary(); }); }),
            "Accessibility permision was revoked.");
  EXPECT_TRUE(transport_->serviceNames().empty());
}

TEST_F(AccessibilityClientTest, RevokedTrustCancelsTheSessionAndRegainedTrustOpensANewOne) {
  // Kept in a variable because the same request is made three times, under changing trust.
  auto summary = [client = client_]() -> Async<void> { co_await client->workspaceSummary(); };
  runBlocking(summary);
  trust_->setTrusted(false);
  EXPECT_EQ(reasonThrownBy([&] { runBlocking(summary); }), "Accessibility permission was revoked.");
  // The reason given to the service is longer than the error the caller gets; the number is that
  // of the session opened by the first request.
  EXPECT_EQ(transport_->cancellations(),
            (std::vector<SessionMessage>{{1, "Accessibility permission was revoked while the service was running."}}));

  trust_->setTrusted(true);
  runBlocking(summary);
  // The refused request left no message behind, and the second session begins with a warm-up of
  // its own.
  EXPECT_EQ(sentBySession(), (std::vector<SessionMessage>{
                                 {1, "WarmUp"}, {1, "WorkspaceSummary"}, {2, "WarmUp"}, {2, "WorkspaceSummary"}}));
}

TEST_F(AccessibilityClientTest, AnInjectionWithoutTrustCancelsTheSessionAndSendsNothing) {
  // Opens the session first, so that there is one to cancel when trust is gone.
  runBlocking([client = client_]() -> Async<void> { co_await client->start(); });
  trust_->setTrusted(false);
  EXPECT_EQ(reasonThrownBy([&] {
              runBlocking([client = client_]() -> Async<void> {
                std::string id = "op";
                Request::StartSnippetInjection::Payload payload;
                co_await client->injectSnippet(std::move(id), std::move(payload));
              });
            }),
            "Accessibility permission was revoked.");
  // The warm-up from the start is still the sole message, so the injection was stopped before it
  // was sent.
  EXPECT_EQ(transport_->sentIds(), std::vector<std::string>{"WarmUp"});
  EXPECT_EQ(transport_->cancellations().size(), 1u);
}

// One failing request, by each of the three sending paths.
struct RetryCase {
  const char* name;
  std::optional<::XPC::XPCRichError> firstAttempt;   // nothing: answered
  std::optional<::XPC::XPCRichError> secondAttempt;  // nothing: answered
  // Session numbers of the first and the second attempt; a 2 in second place means the service was
  // restarted in between.
  std::vector<int> sessionsOfAttempts;
  std::vector<SessionMessage> cancellations;
  // Searched for as a part of the logged text, which may hold more.
  const char* warning;
};

TEST_F(AccessibilityClientTest, AFailedRequestIsSentOnceMoreOnTheSameOrARestartedSession) {
  // The code 4099 is that of an invalid connection, which the client treats as not retriable; an
  // interrupted one is 4097 and is retried on the same session.
  const std::string restartReason = "Restarting service due to error: The connection is invalid (code: 4099)";
  // An interruption gives WarmUp, message, message, all on session 1. An invalid connection gives
  // WarmUp and message on session 1, its cancellation, then WarmUp and message on session 2. When
  // the second attempt fails too there is no third: its error goes to the caller.
  const std::vector<RetryCase> table = {
      {"retriable, then answered",
       ::XPC::XPCRichError::interrupted("gone"),
       std::nullopt,
       {1, 1},
       {},
       "XPC request failed. Retrying..."},
      {"not retriable, then answered",
       ::XPC::XPCRichError::invalid("refused"),
       std::nullopt,
       {1, 2},
       {{1, restartReason}},
       "XPC request failed with non-retriable error. Restarting service..."},
      {"retriable twice",
       ::XPC::XPCRichError::interrupted("gone"),
       ::XPC::XPCRichError::interrupted("gone"),
       {1, 1},
       {},
       "XPC request failed. Retrying..."},
      {"not retriable twice",
       ::XPC::XPCRichError::invalid("refused"),
       ::XPC::XPCRichError::invalid("refused"),
       {1, 2},
       {{1, restartReason}},
       "XPC request failed with non-retriable error. Restarting service..."},
  };
  // The message of each path and the call that sends it.
  const std::vector<std::pair<std::string, std::function<Async<void>(std::shared_ptr<Client>)>>> paths = {
      {"WorkspaceSummary", [](std::shared_ptr<Client> c) -> Async<void> { co_await c->workspaceSummary(); }},
      {"PressMenuItem",
       [](std::shared_ptr<Client> c) -> Async<void> {
         std::vector<std::string> path{"File"};
         co_await c->pressMenuItem(std::move(path));
       }},
      {"StartSnippetInjection",
       [](std::shared_ptr<Client> c) -> Async<void> {
         std::string id = "op-1";
         Request::StartSnippetInjection::Payload payload;
         co_await c->injectSnippet(std::move(id), std::move(payload));
       }},
  };
  for (const auto& c : table) {
    // Four cases by three paths make twelve runs, each with its own log, transport and client, so
    // that session numbers start from 1 and a warning cannot come from an earlier run.
    for (const auto& [message, call] : paths) {
      tolvane::testing::LoggingScope logging;
      Log::setSystemLogs(Log::SystemSettings(false, false));
      int attempts = 0;
      auto transport = std::make_shared<Transport>(
          [&, message = message](int, const std::string& id, const std::string&) -> Transport::Outcome {
            // Warm-ups are answered at once and not counted, so the attempts are those of the
            // message under test.
            if (id != message) return Transport::Reply{"{}"};
            // The first attempt takes the first error of the row; any later one takes the second.
            const auto& error = ++attempts == 1 ? c.firstAttempt : c.secondAttempt;
            if (error) return Transport::Fail{*error};
            if (id == "StartSnippetInjection") return Transport::Reply{encoded(Response::InjectSnippet())};
            // PressMenuItem gets these bytes as well, and its call has to accept them without
            // throwing.
            return Transport::Reply{encoded(Response::WorkspaceSummary())};
          });
      auto client = makeClient(transport);
      // Stays "answered" unless the call throws, in which case it becomes the code of the error
      // that reached the caller.
      std::string outcome = "answered";
      try {
        runBlocking([client, call = call]() -> Async<void> { co_await call(client); });
      } catch (const ::XPC::XPCRichError& error) {
        outcome = std::to_string(XPCRichError::code(error));
      }

      std::vector<SessionMessage> expected{{1, "WarmUp"}, {1, message}};
      // A restarted session warms up before it carries the second attempt.
      if (c.sessionsOfAttempts[1] == 2) expected.emplace_back(2, "WarmUp");
      expected.emplace_back(c.sessionsOfAttempts[1], message);
      std::vector<SessionMessage> sent;
      for (const auto& m : transport->sent()) sent.emplace_back(m.session, m.id);
      EXPECT_EQ(sent, expected) << c.name << " / " << message;
      EXPECT_EQ(transport->cancellations(), c.cancellations) << c.name << " / " << message;
      // The second attempt alone decides the outcome; the first error is never shown to the
      // caller.
      EXPECT_EQ(outcome, c.secondAttempt ? std::to_string(XPCRichError::code(*c.secondAttempt)) : "answered")
          << c.name << " / " << message;
      auto texts = logging.systemLog().texts();
      EXPECT_TRUE(std::any_of(texts.begin(), texts.end(),
                              [&](const std::string& text) { return text.find(c.warning) != std::string::npos; }))
          << c.name << " / " << message;
    }
  }
}

TEST_F(AccessibilityClientTest, AWindowActionCarriesTheBoundsOfTheWindowItsIdNames) {
  Foundation::CGRect bounds{{10, 20}, {300, 200}};
  // A second window with other bounds, so that a lookup taking just any window would be noticed.
  windows_->addWindow({789, 5, 0, Foundation::CGRect{{1, 1}, {1, 1}}, "other"}, true);
  // Window 456 of process 123 is not on screen, so the lookup has to cover windows that are off
  // screen too.
  windows_->addWindow({456, 123, 0, bounds, "the window"}, false);
  // The window number is what follows the one underscore. The process part is not compared, so
  // "9_456" finds window 456 as well. Two underscores, a sign, letters or nothing after the
  // underscore give no bounds. 4294967752 is 2^32 + 456 and would turn into 456 if it were cut to
  // 32 bits, so it has to be refused as out of range.
  const std::vector<std::pair<std::string, std::optional<Foundation::CGRect>>> table = {
      {"123_456", bounds},       {"9_456", bounds},      {"456", std::nullopt},      {"1_2_456", std::nullopt},
      {"123_abc", std::nullopt}, {"123_", std::nullopt}, {"123_+456", std::nullopt}, {"123_4294967752", std::nullopt},
      {"123_999", std::nullopt},
  };
  for (const auto& [id, expected] : table) {
    runBlocking([client = client_, id = id]() -> Async<void> { co_await client->switchToWindow(id); });
    // The action is the last message even in the first round, where the warm-up goes out before
    // it.
    auto request = decoded<Request::SwitchToWindow>(transport_->sent().back().payload);
    // An id that names no known window is still sent on unchanged, just without bounds.
    EXPECT_EQ(request.windowId, id);
    EXPECT_EQ(request.bounds, expected) << id;
  }
  // Losing the window list must not stop the action: the request goes out with no bounds even for
  // an id that had them before.
  windows_->setAvailable(false);
  runBlocking([client = client_]() -> Async<void> {
    std::string id = "123_456";
    co_await client->minimizeWindow(std::move(id));
  });
  EXPECT_EQ(decoded<Request::MinimizeWindow>(transport_->sent().back().payload).bounds, std::nullopt);
}

TEST_F(AccessibilityClientTest, AWindowActionsFailureIsThrown) {
  // Answers any id this way, as the script does not look at it.
  transport_->setScript([](int, const std::string&, const std::string&) -> Transport::Outcome {
    return Transport::Reply{
        encoded(Response::Navigation::ActionResult(Response::Navigation::ActionResult::Failure::windowNotFound()))};
  });
  try {
    runBlocking([client = client_]() -> Async<void> {
      std::string id = "1_2";
      co_await client->closeWindow(std::move(id));
    });
    // Reached when closeWindow returns normally, which would mean that the failure in the reply
    // was dropped.
    FAIL() << "no failure thrown";
  } catch (const Response::Navigation::ActionResult::Failure& failure) {
    EXPECT_EQ(failure, Response::Navigation::ActionResult::Failure::windowNotFound());
  }
}

TEST_F(AccessibilityClientTest, TheWindowListHasTheOnScreenWindowsFirstAndEveryWindowOnce) {
  // The last argument says whether the window is on screen: 2 and 4 are, 1 and 3 are not.
  windows_->addWindow({1, 10, 0, std::nullopt, std::nullopt}, false);
  windows_->addWindow({2, 20, 0, Foundation::CGRect{{0, 0}, {5, 5}}, "two"}, true);
  windows_->addWindow({3, std::nullopt, std::nullopt, std::nullopt, std::nullopt}, false);
  windows_->addWindow({4, 40, 101, std::nullopt, "four"}, true);
  // The reply does not depend on the windows sent, so the returned list and the request can be
  // checked apart from each other.
  Response::Navigation::Window window{"20_2", 2,    20, "two", {"/Apps/A.app", "A", "/Apps/A.app", "A", "com.a"},
                                      false,  false};
  transport_->setScript([&](int, const std::string&, const std::string&) -> Transport::Outcome {
    return Transport::Reply{encoded(Response::Navigation::WindowList{{window}, std::nullopt})};
  });

  auto listed = runBlocking([client = client_]() -> Async<std::vector<Response::Navigation::Window>> {
    co_return co_await client->getAllWindows();
  });
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].id, "20_2");
  auto request = decoded<Request::GetAllWindows>(transport_->sent().back().payload);
  std::vector<std::uint32_t> numbers;
  for (const auto& entry : request.windows) numbers.push_back(entry.id);
  // First the on-screen windows in the order they were added, 2 and 4, then the remaining ones, 1
  // and 3. Windows 2 and 4 are not repeated in the second part.
  EXPECT_EQ(numbers, (std::vector<std::uint32_t>{2, 4, 1, 3}));
  EXPECT_EQ(request.windows[0].name, "two");
  // A window above the normal layer is sent along and not filtered out.
  EXPECT_EQ(request.windows[1].layer, 101);
  // Window 3 has no owning process; the gap is passed on as no value.
  EXPECT_EQ(request.windows[3].processIdentifier, std::nullopt);

  windows_->setAvailable(false);
  // Taken after the list becomes unavailable, to show that the failing call stops before it sends
  // anything.
  std::size_t before = transport_->sent().size();
  EXPECT_EQ(
      reasonThrownBy([&] { runBlocking([client = client_]() -> Async<void> { co_await client->getAllWindows(); }); }),
      "No GUI security session or no window server running");
  EXPECT_EQ(transport_->sent().size(), before);
}

TEST_F(AccessibilityClientTest, TheMenuBarIsAskedOfTheApplicationThatOwnsIt) {
  auto menuBar = [client = client_]() -> Async<void> { co_await client->menuBar(true); };
  EXPECT_EQ(reasonThrownBy([&] { runBlocking(menuBar); }), "Unknown menu bar owning application PID");
  // With no known owner the call fails so early that not even a warm-up has been sent.
  EXPECT_TRUE(transport_->sent().empty());

  workspace_->addRunningApplication({77, std::nullopt, "com.example.editor", "Editor"});
  // The process id must belong to the application registered just above; it is the one expected in
  // the request.
  workspace_->setMenuBarOwner(77);
  runBlocking(menuBar);
  auto request = decoded<Request::AppMenuBar>(transport_->sent().back().payload);
  EXPECT_EQ(request.pid, 77);
  // Carries the argument given to menuBar, true in this test.
  EXPECT_TRUE(request.useCache);

  // The reply arrives in good order but holds a failure, which the client has to turn into an
  // exception.
  transport_->setScript([](int, const std::string&, const std::string&) -> Transport::Outcome {
    return Transport::Reply{encoded(Response::AppMenuBar(Response::Failure::accessibilityPermissionMissing()))};
  });
  EXPECT_THROW(runBlocking(menuBar), Response::Failure);
}

TEST_F(AccessibilityClientTest, TheFocusedElementIsAskedForByItsNodeId) {
  runBlocking([client = client_]() -> Async<void> { co_await client->workspaceFocusedElementDetail(42); });
  auto request = decoded<Request::WorkspaceAppContextNodeDetail>(transport_->sent().back().payload);
  EXPECT_EQ(request.pid, 42);
  // The focused element has no request of its own: it is a node detail request with a fixed node
  // id.
  EXPECT_EQ(request.nodeId, "focused");
}

TEST_F(AccessibilityClientTest, CancellingAnInjectionSendsItsCancellationAndStillReturnsTheReply) {
  transport_->setScript([](int, const std::string& id, const std::string&) -> Transport::Outcome {
    // The injection gets no answer until the test gives one, while other messages are answered at
    // once.
    if (id == "StartSnippetInjection") return Transport::Hold{};
    return Transport::Reply{encoded(Response::WorkspaceSummary())};
  });
  // Started as a task of its own because the test has to go on while the injection is waiting.
  auto injection = startTask([client = client_]() -> Async<Response::InjectSnippet> {
    std::string id = "op-7";
    Request::StartSnippetInjection::Payload payload;
    co_return co_await client->injectSnippet(std::move(id), std::move(payload));
  });
  ASSERT_TRUE(transport_->waitForMessage("StartSnippetInjection"));
  // The transport notes a message before it stores the reply handler, so seeing the message is not
  // enough: answerHeld needs the handler to be there.
  ASSERT_TRUE(tolvane::testing::waitUntil([&] { return transport_->heldCount() == 1; }));

  // The waiting injection does not hold the client up.
  runBlocking([client = client_]() -> Async<void> { co_await client->workspaceSummary(); });

  injection.cancel();
  ASSERT_TRUE(transport_->waitForMessage("CancelSnippetInjection"));
  // The cancellation names the injection by the operation id given at the start, which is how the
  // two messages belong together.
  EXPECT_EQ(decoded<Request::CancelSnippetInjection>(transport_->sent().back().payload).operationId, "op-7");
  // Cancelling the task does not end it; it goes on waiting for the service's word on how the
  // injection ended.
  EXPECT_FALSE(injection.isFinished());

  Response::InjectSnippet reply;
  reply.status = Response::InjectSnippet::Status::cancelled;
  reply.failureMessage = "Snippet injection was cancelled.";
  transport_->answerHeld(encoded(reply));
  // The task gives back the service's reply as a value, although it was cancelled, and does not
  // throw.
  auto result = waitForValue(injection);
  EXPECT_EQ(result.status, Response::InjectSnippet::Status::cancelled);
  EXPECT_EQ(result.failureMessage, "Snippet injection was cancelled.");
}

void writeFile(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  // The stream is a temporary, so the file is written and closed by the end of the statement and
  // can be read by another process.
  std::ofstream(path) << text;
}

TEST_F(AccessibilityClientTest, AHelperKilledDuringARequestIsStartedAgainAndAnswersTheRetry) {
  tolvane::testing::TemporaryFolder folder;
  fs::path app = folder / "Test.app";
  // Builds the least of an application bundle that holds an embedded service, so that a real
  // helper can be launched from the temporary folder.
  writeFile(app / "Contents/Info.plist", R"(<?xml version="1.0"?><plist version="1.0"><dict></dict></plist>)");
  fs::path service = app / "Contents/XPCServices/accessibility.xpc";
  // The identifier has to be the name the client asks for, and the executable's name has to match
  // the link made below.
  writeFile(service / "Contents/Info.plist",
            R"(<?xml version="1.0"?><plist version="1.0"><dict><key>CFBundleIdentifier</key><string>)" +
                tolvane::XPC::serviceName("accessibility").rawValue() +
                "</string><key>CFBundleExecutable</key><string>service</string></dict></plist>");
  fs::create_directories(service / "Contents/MacOS");
  // A link to the test's helper program is enough; nothing has to be copied into the bundle.
  fs::create_symlink(XPC_TEST_SERVICE, service / "Contents/MacOS/service");
  ::XPC::setServiceBundlePathForTesting(app.string());
  tolvane::testing::LoggingScope logging;
  Log::setSystemLogs(Log::SystemSettings(false, false));

  // The real transport this time; trust, workspace and window list are still the fakes.
  auto client = makeClient(tolvane::XPC::xpcServiceTransport());
  // The first helper notes its process id here and never answers; the
  // next one answers with its own.
  fs::path marker = folder / "first helper";
  // The node id carries the path of the marker file to the helper, and a later attempt sends the
  // same path again.
  auto request = startTask([client, node = marker.string()]() -> Async<Response::WorkspaceAppContextNodeDetail> {
    co_return co_await client->workspaceAppContextNodeDetail(1, node);
  });
  // The marker shows that the first helper has received the request and is now the one to kill.
  ASSERT_TRUE(tolvane::testing::waitUntil([&] { return fs::exists(marker); }));
  int first = 0;
  std::ifstream(marker) >> first;
  // Has to stop the test on failure: an unreadable marker leaves 0, and kill with 0 would signal
  // the test's whole process group.
  ASSERT_GT(first, 0);
  // SIGKILL cannot be caught, so the helper has no chance to reply or clean up.
  ASSERT_EQ(kill(first, SIGKILL), 0);

  auto reply = waitForValue(request);
  // The reply's id is the process id of the helper that answered, so a different number proves
  // that a new process served the retry.
  EXPECT_NE(std::stoi(reply.id), first);
  auto texts = logging.systemLog().texts();
  EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const std::string& text) {
    // Both parts must be in one text: 4097 is the code of an interrupted connection, which leads
    // to a plain retry and not to a restart by the client.
    return text.find("XPC request failed. Retrying...") != std::string::npos && text.find("4097") != std::string::npos;
  })) << ::testing::PrintToString(texts);

  // Stops the client while the bundle still exists; the path is reset next, and the folder goes
  // away at the end of the test.
  runBlocking([client]() -> Async<void> {
    std::string reason = "done";
    co_await client->stop(std::move(reason));
  });
  ::XPC::setServiceBundlePathForTesting(std::nullopt);
}

}  // namespace
