#include "SimulatedDesktop/RemoteWorldLink.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Dispatch/DispatchQueue.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldFrames.hpp"
#include "SimulatedDesktop/WorldRequests.hpp"
#include "SimulatedDesktop/WorldServer.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"
#include "TolvaneKitTesting/Blocking.hpp"

namespace SimulatedDesktop {
namespace {

using namespace std::chrono_literals;

// A request no world answers: the server must say so by name.
struct NotARequestOfTheWorld {
  static constexpr std::string_view kName = "notARequestOfTheWorld";
  using Reply = bool;
  Reply handle(World& /*world*/) const { return true; }
};
BOOST_DESCRIBE_STRUCT(NotARequestOfTheWorld, (), ())

std::array<int, 2> socketPair() {
  std::array<int, 2> ends{-1, -1};
  EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends.data()), 0);
  return ends;
}

// Writes one frame of `payload` on `fd`.
void writeFrame(int fd, const std::string& payload) {
  std::string frame;
  for (int shift = 24; shift >= 0; shift -= 8) frame.push_back(static_cast<char>((payload.size() >> shift) & 0xFFU));
  frame += payload;
  ASSERT_EQ(::write(fd, frame.data(), frame.size()), static_cast<ssize_t>(frame.size()));
}

// Reads one whole frame from `fd`. No time limit: the other end is this
// test's own link or server, which writes the frame at once or closes.
std::string readFrame(int fd) {
  std::array<unsigned char, 4> header{};
  std::size_t got = 0;
  while (got < header.size()) {
    auto read = ::read(fd, header.data() + got, header.size() - got);
    if (read <= 0) return "<end>";
    got += static_cast<std::size_t>(read);
  }
  std::size_t size = 0;
  for (auto byte : header) size = (size << 8U) | byte;
  std::string payload(size, '\0');
  got = 0;
  while (got < size) {
    auto read = ::read(fd, payload.data() + got, size - got);
    if (read <= 0) return "<end>";
    got += static_cast<std::size_t>(read);
  }
  return payload;
}

class RemoteWorldLinkTest : public testing::DesktopFixture {
 protected:
  // A link to this test's world through a socket pair and a server of it.
  std::shared_ptr<RemoteWorldLink> connectThroughServer() {
    auto ends = socketPair();
    server_.serve(ends[0]);
    auto remote = std::make_shared<RemoteWorldLink>(ends[1]);
    addQuiescenceSource("remote link", "unanswered requests", [remote] { return remote->unansweredRequests(); });
    return remote;
  }

  // Runs the desktop until `condition` holds, for events that are in the
  // socket (which no idle check sees), within the idle bound of real time.
  bool runUntilDelivered(const std::function<bool()>& condition) {
    auto deadline = std::chrono::steady_clock::now() + tolvane::testing::kWaitBound;
    while (std::chrono::steady_clock::now() < deadline) {
      runUntilIdle();
      if (condition()) return true;
      std::this_thread::yield();
    }
    return false;
  }

  WorldServer server_{sharedLink(), [](const std::string& line) { ADD_FAILURE() << "server: " << line; }};
};

// The window list crosses the link as the world holds it: numbers, names
// and frames round-trip exactly (fractions that no short decimal holds).
TEST_F(RemoteWorldLinkTest, QueryCarriesTheRecordAndItsReplyExactly) {
  seed(R"({"screens":[{"frame":{"x":0,"y":0,"width":1512,"height":982}}],
           "applications":[{"bundleIdentifier":"com.example.Editor","name":"Editör \u2028 \"q\"",
             "windows":[{"title":"a","frame":{"x":0.1,"y":1e-7,"width":333.3333333333333,"height":2}},
                        {"title":"b","frame":{"x":5,"y":6,"width":7,"height":8}}]}]})");
  auto remote = connectThroughServer();
  auto local = link().query(CopyWindowInfo{false});
  ASSERT_TRUE(local.has_value());
  ASSERT_EQ(local->size(), 2u);
  EXPECT_EQ(remote->query(CopyWindowInfo{false}), local);
  EXPECT_EQ(remote->query(CopyWindowInfo{true}), link().query(CopyWindowInfo{true}));
  EXPECT_EQ(remote->query(PlatformVersion{}), link().query(PlatformVersion{}));
}

// An empty world has no screen: the reply's "none" crosses as none.
TEST_F(RemoteWorldLinkTest, NoneCrossesAsNone) {
  auto remote = connectThroughServer();
  EXPECT_EQ(remote->query(CopyWindowInfo{false}), std::nullopt);
}

// A one-way message and a query from one thread run in the order sent; a
// step's refusal comes back as its message.
TEST_F(RemoteWorldLinkTest, MessagesRunInOrderAndStepsAnswerTheirRefusal) {
  seed(R"({"screens":[{"frame":{"x":0,"y":0,"width":100,"height":100}}],
           "applications":[{"bundleIdentifier":"com.example.A","name":"A"}]})");
  auto remote = connectThroughServer();
  remote->post(ApplyWorldStep{R"({"step":"hide","application":"com.example.A"})", "line 1", selfPid(), {}, {}});
  auto hidden =
      remote->query(ApplyWorldStep{R"({"step":"unhide","application":"com.example.A"})", "line 2", selfPid(), {}, {}});
  EXPECT_EQ(hidden, std::nullopt);
  auto refused = remote->query(
      ApplyWorldStep{R"({"step":"hide","application":"com.example.Nobody"})", "line 3", selfPid(), {}, {}});
  ASSERT_TRUE(refused.has_value());
  EXPECT_NE(refused->find("The world step line 3"), std::string::npos) << *refused;
  auto kinds = query("journal", [](World& world) {
    std::vector<std::string> steps;
    for (const auto& event : world.journal()) {
      if (event.kind == "worldStep" || event.kind == "worldStepFailed") steps.push_back(event.fields.at("source"));
    }
    return steps;
  });
  EXPECT_EQ(kinds, (std::vector<std::string>{"line 1", "line 2", "line 3"}));
}

// An asked request suspends its task instead of blocking the main thread.
TEST_F(RemoteWorldLinkTest, AskSuspendsAndResumesWithTheReply) {
  seed(R"({"applications":[{"bundleIdentifier":"com.example.A","name":"A"}], "trusted":["com.example.A"]})");
  auto pid = query("pid", [](World& world) { return world.runningApplications().front().pid; });
  auto remote = connectThroughServer();
  auto task = tolvane::MainActor::startTask(
      [remote, pid]() -> tolvane::Async<bool> { co_return co_await remote->ask(IsProcessTrusted{pid}); });
  EXPECT_TRUE(runUntilDone(task));
}

// Journal events reach a remote subscriber on its executor, in order, and
// stop when the subscription ends: a second subscriber on the same link,
// whose events come after the first's, shows when the first would have had
// its own.
TEST_F(RemoteWorldLinkTest, EventsReachTheSubscribersExecutorUntilCancelled) {
  auto remote = connectThroughServer();
  std::vector<std::string> first;
  std::vector<std::string> second;
  auto recorder = [](std::vector<std::string>& kinds) {
    return [&kinds](const WorldEvent& event) {
      EXPECT_TRUE(Dispatch::DispatchQueue::isMainThread());
      kinds.push_back(event.kind + (event.fields.contains("source") ? " " + event.fields.at("source") : ""));
    };
  };
  auto subscription = remote->subscribe(mainLoop().executor(), recorder(first));
  auto witness = remote->subscribe(mainLoop().executor(), recorder(second));
  // A query after the subscriptions is answered once the world has them.
  (void)remote->query(PlatformVersion{});
  seed(R"({"applications":[{"bundleIdentifier":"com.example.A","name":"A"}]})");
  auto has = [](const std::vector<std::string>& kinds, const std::string& kind) {
    return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
  };
  (void)remote->query(ApplyWorldStep{R"({"step":"hide","application":"com.example.A"})", "line 1", selfPid(), {}, {}});
  ASSERT_TRUE(runUntilDelivered([&] { return has(first, "worldStep line 1"); }));
  EXPECT_EQ(first.front(), "launchApplication");
  subscription.cancel();
  (void)remote->query(
      ApplyWorldStep{R"({"step":"unhide","application":"com.example.A"})", "line 2", selfPid(), {}, {}});
  ASSERT_TRUE(runUntilDelivered([&] { return has(second, "worldStep line 2"); }));
  EXPECT_FALSE(has(first, "worldStep line 2"));
  // In order, and the same events while both were subscribed.
  ASSERT_LE(first.size(), second.size());
  EXPECT_TRUE(std::equal(first.begin(), first.end(), second.begin()));
}

// A remote subscriber of some kinds gets those alone, in the order the
// world journalled them; the others never reach its executor.
TEST_F(RemoteWorldLinkTest, ASubscriberOfSomeKindsGetsThoseAloneInOrder) {
  auto remote = connectThroughServer();
  std::vector<std::string> all;
  std::vector<std::string> some;
  // A loop of the test's own on a thread of its own: the number of
  // handlers it ran is the number of entries posted to it.
  boost::asio::io_context chosenLoop;
  auto keep = boost::asio::make_work_guard(chosenLoop);
  std::size_t posted = 0;
  std::thread runner([&chosenLoop, &posted] { posted = chosenLoop.run(); });
  auto chosen = remote->subscribeToKinds({"hideApplication", "worldStep"}, chosenLoop.get_executor(),
                                         [&some](const WorldEvent& event) { some.push_back(event.kind); });
  // Subscribed second, so its events come after the chosen one's.
  auto everything =
      remote->subscribe(mainLoop().executor(), [&all](const WorldEvent& event) { all.push_back(event.kind); });
  (void)remote->query(PlatformVersion{});
  seed(R"({"applications":[{"bundleIdentifier":"com.example.A","name":"A"}]})");
  (void)remote->query(ApplyWorldStep{R"({"step":"hide","application":"com.example.A"})", "line 1", selfPid(), {}, {}});
  auto countOf = [](const std::vector<std::string>& kinds, const std::string& kind) {
    return std::count(kinds.begin(), kinds.end(), kind);
  };
  ASSERT_TRUE(runUntilDelivered([&] { return countOf(all, "worldStep") == 1; }));
  // The link handed the chosen entries on before the later ones of the full
  // subscriber; ended now, it hands nothing more to the loop.
  chosen.cancel();
  everything.cancel();
  keep.reset();
  runner.join();
  std::vector<std::string> expected;
  std::copy_if(all.begin(), all.end(), std::back_inserter(expected),
               [](const std::string& kind) { return kind == "hideApplication" || kind == "worldStep"; });
  ASSERT_GT(all.size(), expected.size());
  EXPECT_EQ(countOf(expected, "hideApplication"), 1);
  EXPECT_EQ(some, expected);
  EXPECT_EQ(posted, expected.size());
}

// Threads asking at once over one link each get their own answers, in
// order, whichever of them reads the frames that carry them.
TEST_F(RemoteWorldLinkTest, ThreadsAskingAtOnceEachGetTheirOwnAnswers) {
  seed(R"({"applications":[{"bundleIdentifier":"com.example.A","name":"A"},
                           {"bundleIdentifier":"com.example.B","name":"B"}], "trusted":["com.example.A"]})");
  auto pids = query("pids", [](World& world) {
    std::vector<pid_t> all;
    for (const auto& application : world.runningApplications()) all.push_back(application.pid);
    return all;
  });
  ASSERT_EQ(pids.size(), 2u);
  auto remote = connectThroughServer();
  constexpr int kThreads = 4;
  constexpr int kQuestions = 50;
  std::array<std::vector<std::string>, kThreads> answers;
  std::vector<std::thread> threads;
  for (int index = 0; index < kThreads; ++index) {
    threads.emplace_back([&, index] {
      for (int question = 0; question < kQuestions; ++question) {
        auto pid = pids[static_cast<std::size_t>((index + question) % 2)];
        auto line = "thread " + std::to_string(index) + " line " + std::to_string(question);
        auto trusted = remote->query(IsProcessTrusted{pid});
        // A refused step answers with its message, which names its own line.
        auto refused = remote->query(
            ApplyWorldStep{R"({"step":"hide","application":"com.example.Nobody"})", line, selfPid(), {}, {}});
        answers[static_cast<std::size_t>(index)].push_back(
            std::to_string(static_cast<int>(trusted)) + " " +
            (refused && refused->find("The world step " + line + " ") != std::string::npos
                 ? "own"
                 : "other: " + refused.value_or("none")));
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int index = 0; index < kThreads; ++index) {
    std::vector<std::string> expected;
    for (int question = 0; question < kQuestions; ++question) {
      expected.push_back((index + question) % 2 == 0 ? "1 own" : "0 own");
    }
    EXPECT_EQ(answers[static_cast<std::size_t>(index)], expected) << "thread " << index;
  }
  // The reading thread counts a request as answered once its reply is
  // handed over, which the asker may see a moment before.
  EXPECT_TRUE(tolvane::testing::waitUntil([&] { return remote->unansweredRequests() == 0u; }))
      << remote->unansweredRequests();
}

// A thread waiting for its own reply hands on the frames before it: a reply
// to another waiting thread, sent first, reaches that thread, and each gets
// its own answer whichever comes first.
TEST(RemoteWorldLinkReading, RepliesInAnyOrderReachTheirOwnWaiters) {
  auto ends = socketPair();
  auto remote = std::make_shared<RemoteWorldLink>(ends[1]);
  std::array<std::optional<bool>, 2> trusted;
  std::vector<std::thread> asking;
  for (std::size_t index = 0; index < trusted.size(); ++index) {
    asking.emplace_back(
        [&, index] { trusted[index] = remote->query(IsProcessTrusted{static_cast<pid_t>(index + 1)}); });
  }
  std::map<pid_t, std::uint64_t> idOfPid;
  for (int frame = 0; frame < 2; ++frame) {
    auto request = detail::worldRequestDecoder().decode<WorldRequest>(readFrame(ends[0]));
    idOfPid[request.arguments == R"({"pid":1})" ? 1 : 2] = request.id;
  }
  ASSERT_EQ(idOfPid.size(), 2u);
  // The later request is answered first, and the other's answer differs.
  writeFrame(ends[0], R"({"id":)" + std::to_string(idOfPid[2]) + R"(,"kind":"reply","reply":true})");
  writeFrame(ends[0], R"({"id":)" + std::to_string(idOfPid[1]) + R"(,"kind":"reply","reply":false})");
  for (auto& thread : asking) thread.join();
  EXPECT_EQ(trusted[0], std::optional<bool>(false));
  EXPECT_EQ(trusted[1], std::optional<bool>(true));
  // The link stays: a later question is read and answered as before.
  std::optional<bool> later;
  std::thread asker([&] { later = remote->query(IsProcessTrusted{3}); });
  auto request = detail::worldRequestDecoder().decode<WorldRequest>(readFrame(ends[0]));
  writeFrame(ends[0], R"({"id":)" + std::to_string(request.id) + R"(,"kind":"reply","reply":true})");
  asker.join();
  EXPECT_EQ(later, std::optional<bool>(true));
  ::close(ends[0]);
}

// What the world cannot answer comes back as an error naming it, and the
// link stays usable.
TEST_F(RemoteWorldLinkTest, AnUnknownRequestIsAnErrorNamingIt) {
  auto remote = connectThroughServer();
  try {
    (void)remote->query(NotARequestOfTheWorld{});
    FAIL() << "answered";
  } catch (const WorldLinkError& error) {
    EXPECT_EQ(std::string(error.what()),
              "The world could not answer \"notARequestOfTheWorld\": No world request is named "
              "\"notARequestOfTheWorld\"");
  }
  EXPECT_TRUE(remote->isConnected());
  EXPECT_EQ(remote->query(PlatformVersion{}), link().query(PlatformVersion{}));
}

// The server's side of bad frames, sent by hand: arguments that do not
// decode are an error reply; a frame that is no request ends the peer.
TEST_F(RemoteWorldLinkTest, TheServerAnswersBadArgumentsAndDropsBadFrames) {
  // Reports come from the server's threads; the socket's end orders them
  // before the test reads them, which the lock makes visible.
  std::mutex reportsMutex;
  std::vector<std::string> reports;
  WorldServer server(sharedLink(), [&](const std::string& line) {
    std::lock_guard lock(reportsMutex);
    reports.push_back(line);
  });
  auto ends = socketPair();
  server.serve(ends[0]);
  writeFrame(ends[1], R"({"id":7,"kind":"query","name":"isProcessTrusted","arguments":"{\"pid\":\"x\"}"})");
  auto reply = decodeWorldReplyFrame(readFrame(ends[1]));
  EXPECT_EQ(reply.id, 7u);
  EXPECT_EQ(reply.kind, "error");
  ASSERT_TRUE(reply.error.has_value());
  EXPECT_NE(reply.error->find("The arguments do not decode: pid: "), std::string::npos) << *reply.error;
  writeFrame(ends[1], R"({"id":8,"kind":"query","name":"isProcessTrusted","arguments":"{\"pid\":4294967296}"})");
  reply = decodeWorldReplyFrame(readFrame(ends[1]));
  EXPECT_EQ(reply.kind, "error") << "a pid out of range is a decoding error, never a clamp";
  writeFrame(ends[1], "[1,2]");
  EXPECT_EQ(readFrame(ends[1]), "<end>");
  ::close(ends[1]);
  std::lock_guard lock(reportsMutex);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find("does not decode"), std::string::npos) << reports[0];
}

// A world that goes away ends the waiting query with an error at once, and
// every later one too: nobody hangs.
TEST(RemoteWorldLinkLoss, ALostWorldEndsWaitingAndLaterQueriesWithAnError) {
  auto ends = socketPair();
  auto remote = std::make_shared<RemoteWorldLink>(ends[1]);
  std::string waitingError;
  std::thread asking([&] {
    try {
      (void)remote->query(IsProcessTrusted{42});
    } catch (const WorldLinkError& error) {
      waitingError = error.what();
    }
  });
  // The request has left once its frame is here; then the world goes.
  auto request = detail::worldRequestDecoder().decode<WorldRequest>(readFrame(ends[0]));
  EXPECT_EQ(request.name, "isProcessTrusted");
  EXPECT_EQ(request.arguments, R"({"pid":42})");
  ::close(ends[0]);
  asking.join();
  EXPECT_EQ(waitingError, "The world went away before answering \"isProcessTrusted\": The peer closed the connection");
  EXPECT_THROW((void)remote->query(PlatformVersion{}), WorldLinkError);
  EXPECT_FALSE(remote->isConnected());
  // The ending thread counts the request as answered once its error is
  // handed over, which the waiter may see a moment before.
  EXPECT_TRUE(tolvane::testing::waitUntil([&] { return remote->unansweredRequests() == 0u; }))
      << remote->unansweredRequests();
}

// A reply the link cannot read ends the link: the waiting query gets the
// error rather than a wrong value.
TEST(RemoteWorldLinkLoss, AReplyThatDoesNotDecodeEndsTheLink) {
  auto ends = socketPair();
  auto remote = std::make_shared<RemoteWorldLink>(ends[1]);
  std::string waitingError;
  std::thread asking([&] {
    try {
      (void)remote->query(IsProcessTrusted{42});
    } catch (const WorldLinkError& error) {
      waitingError = error.what();
    }
  });
  (void)readFrame(ends[0]);
  writeFrame(ends[0], R"({"id":"one"})");
  asking.join();
  EXPECT_NE(waitingError.find("does not decode"), std::string::npos) << waitingError;
  ::close(ends[0]);
}

// A query's reply is nested in its frame as the JSON value it is, read back
// as that value's text, byte for byte; other frames are coded as records.
TEST(WorldReplyFrameTest, ARepliesValueIsNestedInItsFrameAndReadBackExactly) {
  const std::string value = R"({"a":[1,2.5e-7,"\u2028 \"q\""],"b":null})";
  auto frame = encodeWorldReplyFrame(WorldReply{5, "reply", value, std::nullopt, std::nullopt});
  EXPECT_EQ(frame, R"({"id":5,"kind":"reply","reply":)" + value + "}");
  auto back = decodeWorldReplyFrame(frame);
  EXPECT_EQ(back.id, 5u);
  EXPECT_EQ(back.kind, "reply");
  EXPECT_EQ(back.reply, std::optional<std::string>(value));
  EXPECT_EQ(back.error, std::nullopt);

  auto error = decodeWorldReplyFrame(encodeWorldReplyFrame(WorldReply{6, "error", std::nullopt, "why", std::nullopt}));
  EXPECT_EQ(error.id, 6u);
  EXPECT_EQ(error.kind, "error");
  EXPECT_EQ(error.reply, std::nullopt);
  EXPECT_EQ(error.error, std::optional<std::string>("why"));

  // The largest id reads back; a reply on another kind of frame is not sent.
  auto largest = decodeWorldReplyFrame(encodeWorldReplyFrame(WorldReply{~std::uint64_t{0}, "reply", "true", {}, {}}));
  EXPECT_EQ(largest.id, ~std::uint64_t{0});
  EXPECT_EQ(largest.reply, std::optional<std::string>("true"));
  EXPECT_EQ(encodeWorldReplyFrame(WorldReply{7, "error", "true", "why", std::nullopt}).find("true"), std::string::npos);
}

// Frames the world does not write are refused: an id the server would not
// write, a reply without its value or its frame's end, a reply on another
// kind of frame.
TEST(WorldReplyFrameTest, FramesTheWorldDoesNotWriteAreRefused) {
  for (const std::string frame : {
           R"({"id":01,"kind":"reply","reply":true})",
           R"({"id":-1,"kind":"reply","reply":true})",
           R"({"id":18446744073709551616,"kind":"reply","reply":true})",
           R"({"id":1,"kind":"reply","reply":})",
           R"({"id":1,"kind":"reply","reply":true)",
           R"({"id":1,"kind":"error","reply":true})",
           R"({"id":"one"})",
       }) {
    EXPECT_ANY_THROW((void)decodeWorldReplyFrame(frame)) << frame;
  }
}

// A reply frame whose nested value is not JSON reaches its asker as a
// decoding error, and the link goes on answering.
TEST(WorldReplyFrameTest, AReplyValueThatDoesNotDecodeFailsItsAskerAlone) {
  auto ends = socketPair();
  auto remote = std::make_shared<RemoteWorldLink>(ends[1]);
  std::string failure;
  std::thread asking([&] {
    try {
      (void)remote->query(IsProcessTrusted{1});
    } catch (const std::exception& error) {
      failure = error.what();
    }
  });
  auto request = detail::worldRequestDecoder().decode<WorldRequest>(readFrame(ends[0]));
  writeFrame(ends[0], R"({"id":)" + std::to_string(request.id) + R"(,"kind":"reply","reply":tru,"x":1})");
  asking.join();
  EXPECT_FALSE(failure.empty());
  std::optional<bool> later;
  std::thread asker([&] { later = remote->query(IsProcessTrusted{2}); });
  request = detail::worldRequestDecoder().decode<WorldRequest>(readFrame(ends[0]));
  writeFrame(ends[0], R"({"id":)" + std::to_string(request.id) + R"(,"kind":"reply","reply":true})");
  asker.join();
  EXPECT_EQ(later, std::optional<bool>(true));
  ::close(ends[0]);
}

// A peer's frame that is not JSON, nests past the decoder's depth or
// claims more bytes than it holds ends that peer; the server goes on
// answering its other peers over their own sockets.
TEST_F(RemoteWorldLinkTest, ABadFrameEndsItsPeerAndTheOthersAreStillServed) {
  std::mutex reportsMutex;
  std::vector<std::string> reports;
  WorldServer server(sharedLink(), [&](const std::string& line) {
    std::lock_guard lock(reportsMutex);
    reports.push_back(line);
  });
  auto other = socketPair();
  server.serve(other[0]);
  auto otherLink = std::make_shared<RemoteWorldLink>(other[1]);
  const std::string tooDeep = R"({"id":1,"kind":"query","name":"platformVersion","arguments":"{}","x":)" +
                              std::string(300, '[') + std::string(300, ']') + "}";
  for (const std::string& bad : {std::string(R"({"id":1,"kind":"query")"), tooDeep, std::string("truncated")}) {
    auto ends = socketPair();
    server.serve(ends[0]);
    if (bad == "truncated") {
      // The length says 100 bytes; ten come before the peer goes.
      const std::string frame = std::string("\0\0\0d", 4) + R"({"id":1,"k)";
      ASSERT_EQ(::write(ends[1], frame.data(), frame.size()), static_cast<ssize_t>(frame.size()));
      ::shutdown(ends[1], SHUT_WR);
    } else {
      writeFrame(ends[1], bad);
    }
    EXPECT_EQ(readFrame(ends[1]), "<end>") << bad.substr(0, 40);
    ::close(ends[1]);
    EXPECT_EQ(otherLink->query(PlatformVersion{}), link().query(PlatformVersion{})) << bad.substr(0, 40);
  }
}

// A closure cannot leave the process: the process stops naming it.
TEST(RemoteWorldLinkDeathTest, AClosureStopsTheProcessNamingIt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        auto ends = socketPair();
        RemoteWorldLink remote(ends[1]);
        (void)remote.query("frontmostApplication", [](World&) { return 1; });
      },
      "\"frontmostApplication\" is a closure; only coded requests reach a world in another process");
}

}  // namespace
}  // namespace SimulatedDesktop
