// The application's own client asks the helper's service for an injection
// over a real session (a socket pair in this process, as the XPC stand-in
// gives), on one shared desktop: the test's world, with the editor, the
// keyboard and the pasteboard, on virtual time.

#include <sys/socket.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Dispatch/DispatchQueue.hpp"
#include "SnippetInjectionWorldTest.hpp"
#include "TolvaneMacOSAccessibility/Service.hpp"
#include "TolvaneMacOSAccessibility/SnippetInjectionCoordinator.hpp"
#include "TolvaneMacOSUtils/XPC/XPC+Accessibility+Client.hpp"
#include "TolvaneMacOSUtils/XPC/XPC+ServiceTransport.hpp"

namespace {

using namespace std::chrono_literals;
using tolvane::MacOSAccessibility::Service;
using tolvane::MacOSAccessibility::SnippetInjectionCoordinator;
using Client = tolvane::XPC::Accessibility::Client;
using InjectSnippet = tolvane::XPC::InjectSnippet;
using Status = InjectSnippet::Status;
using CancelState = InjectSnippet::CancelState;
using Step = InjectSnippet::Step;
using Source = InjectSnippet::CompletionSource;
using Conduct = SimulatedDesktop::TextFieldConduct;

// Counts what is on its way between the client and the service, so that
// the fixture's idle check waits for the socket as it waits for the world.
struct Traffic {
  std::atomic<int> sent{0};
  std::atomic<int> replies{0};
};

// A client session over one end of a socket pair whose other end the
// service accepted.
class PeerSession final : public tolvane::XPC::ServiceSession {
 public:
  PeerSession(::XPC::XPCSession session, std::shared_ptr<Traffic> traffic)
      : session_(std::move(session)), traffic_(std::move(traffic)) {}
  void send(std::string payload) const override {
    ++traffic_->sent;
    session_.send(std::move(payload));
  }
  void send(std::string payload, ReplyHandler handler) const override {
    ++traffic_->sent;
    // Counted once the handler has run: the work it posts (the caller's
    // resumption) is the runtime's by then, so no idle check falls between
    // the count and that work.
    session_.send(std::move(payload), [traffic = traffic_, handler = std::move(handler)](auto result) {
      handler(std::move(result));
      ++traffic->replies;
    });
  }
  void cancel(const std::string& reason) const override { session_.cancel(reason); }

 private:
  ::XPC::XPCSession session_;
  std::shared_ptr<Traffic> traffic_;
};

class PeerTransport final : public tolvane::XPC::ServiceTransport {
 public:
  PeerTransport(std::shared_ptr<Service> service, std::shared_ptr<Traffic> traffic)
      : service_(std::move(service)), traffic_(std::move(traffic)) {}
  std::shared_ptr<tolvane::XPC::ServiceSession> makeSession(const std::string& /*serviceName*/) override {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) throw std::runtime_error("socketpair");
    // The service lives on the main thread, the client on its actor: the
    // socket keeps what the client sends until the service reads it.
    Dispatch::DispatchQueue::main().async([service = service_, end = ends[0]] {
      service->handleSessionRequest(::XPC::XPCSession::peer(end, Dispatch::DispatchQueue::main()));
    });
    auto client = ::XPC::XPCSession::peer(ends[1]);
    client.activate();
    return std::make_shared<PeerSession>(std::move(client), traffic_);
  }

 private:
  std::shared_ptr<Service> service_;
  std::shared_ptr<Traffic> traffic_;
};

class SnippetInjectionEndToEndTest : public SnippetInjectionWorldTest {
 protected:
  SnippetInjectionEndToEndTest() {
    service_ =
        std::make_shared<Service>("com.tolvane-m.macos.accessibility", [this](int code) { exits_.push_back(code); });
    client_ = Client::make({std::make_shared<PeerTransport>(service_, traffic_), nullptr, nullptr, nullptr});
    // The helper's one coordinator runs on this test's time and scheduler.
    saved_ = SnippetInjectionCoordinator::shared().environment();
    SnippetInjectionCoordinator::shared().setEnvironmentForTesting(environment());
    addQuiescenceSource("session", "messages not yet handled by the service, replies not yet read", [this] {
      auto handled = static_cast<int>(count("XPC Service received a message"));
      auto answered = static_cast<int>(count("Snippet injection finished"));
      auto pending = (traffic_->sent - handled) + (answered - traffic_->replies);
      return static_cast<std::size_t>(pending > 0 ? pending : 0);
    });
  }
  ~SnippetInjectionEndToEndTest() override { SnippetInjectionCoordinator::shared().setEnvironmentForTesting(saved_); }

  std::size_t count(const std::string& text) {
    std::size_t n = 0;
    for (const auto& record : logging_.systemLog().records()) n += record.text.find(text) != std::string::npos;
    return n;
  }
  tolvane::Task<InjectSnippet> startInjection(std::string id, Payload made) {
    return tolvane::startTask(
        [client = client_, id = std::move(id), made = std::move(made)]() -> tolvane::Async<InjectSnippet> {
          auto reply = co_await client->injectSnippet(id, made);
          co_return reply;
        });
  }

  std::shared_ptr<Traffic> traffic_ = std::make_shared<Traffic>();
  std::vector<int> exits_;
  std::shared_ptr<Service> service_;
  std::shared_ptr<Client> client_;
  tolvane::MacOSAccessibility::SnippetInjectionEnvironment saved_;
};

TEST_F(SnippetInjectionEndToEndTest, TheApplicationsInjectionReachesTheEditorAndItsReplyComesBack) {
  pasteboard().copyText("copied before");
  setField("Kind regards, ;me", 17);
  auto made = payload("Ann Example", ";me");
  auto reply = runUntilDone(startInjection("e2e-1", made), 5s);
  EXPECT_EQ(reply.status, Status::succeeded);
  EXPECT_EQ(reply.cancelState, CancelState::none);
  EXPECT_EQ(reply.targetProcessId, editor_);
  EXPECT_EQ(reply.targetBundleId, "com.example.Editor");
  EXPECT_EQ(reply.stepCompletionSources.at(Step::inject), Source::pasteboardDataProvider);
  EXPECT_EQ(editorText(editor_), "Kind regards, Ann Example");
  EXPECT_EQ(selection(), (Foundation::CFRange{25, 0}));
  runFor(100ms);
  EXPECT_EQ(pasteboard().plainText(), "copied before");
  EXPECT_EQ(count("Snippet injection finished"), 1u);
  EXPECT_TRUE(exits_.empty());
}

TEST_F(SnippetInjectionEndToEndTest, CancellingTheApplicationsCallSendsTheCancelAndReturnsTheReply) {
  // The field takes its time to read the paste: the cancel arrives meanwhile.
  pasteboard().setConduct(editor_, 1, {Conduct::PasteRead::late, 60ms, Conduct::Writes::accepted});
  setField("", 0);
  auto made = payload("Hello world");
  made.cursorOffsetFromEnd = 5;
  auto call = startInjection("e2e-2", made);
  runFor(20ms);
  call.cancel();
  auto reply = runUntilDone(call, 5s);
  EXPECT_EQ(reply.status, Status::succeeded);
  EXPECT_EQ(reply.cancelState, CancelState::cancelRequestedAfterMutation);
  EXPECT_EQ(reply.stepCompletionSources.at(Step::moveCursor), Source::skipped);
  EXPECT_EQ(count("XPC Service received a message"), 3u);  // warm-up, start, cancel
  EXPECT_EQ(editorText(editor_), "Hello world");
}

}  // namespace
