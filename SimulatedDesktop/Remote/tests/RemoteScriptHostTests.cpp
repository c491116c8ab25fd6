// The AppleScript host answers the same over a link to a world in another
// process as over the in-process link, a scripted delay included.
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Foundation/NSUserAppleScriptTask.hpp"
#include "SimulatedDesktop/RemoteWorldLink.hpp"
#include "SimulatedDesktop/SimulatedAppleScriptHost.hpp"
#include "SimulatedDesktop/WorldRequests.hpp"
#include "SimulatedDesktop/WorldScriptHost.hpp"
#include "SimulatedDesktop/WorldScriptHostRequests.hpp"
#include "SimulatedDesktop/WorldServer.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"

namespace SimulatedDesktop {
namespace {

using namespace std::chrono_literals;
using Foundation::NSAppleEventDescriptor;

// What a run reported, filled on the pool thread that completes it.
struct Reported {
  // Guards the three fields below. They are set together under one lock, so a reader that sees
  // done also sees the whole outcome.
  std::mutex mutex;
  bool done = false;
  std::optional<NSAppleEventDescriptor> result;
  Foundation::AnyError error;
};

// Builds the event that calls a handler by name. The name goes in as the subroutine name and an
// empty list as the direct object, so the handler is called without arguments.
NSAppleEventDescriptor handlerCall(const std::string& name) {
  auto event = NSAppleEventDescriptor::appleEventWithEventClass(
      Foundation::kASAppleScriptSuite, Foundation::kASSubroutineEvent, NSAppleEventDescriptor::nullDescriptor(),
      Foundation::kAutoGenerateReturnID, Foundation::kAnyTransactionID);
  event.setParamDescriptor(NSAppleEventDescriptor::descriptorWithString(name), Foundation::keyASSubroutineName);
  event.setParamDescriptor(NSAppleEventDescriptor::listDescriptor(), Foundation::keyDirectObject);
  return event;
}

// Gives each test one world with two ways in: sharedLink() in process, and remoteLink_ through a
// socket pair that server_ answers. Scripts set on the world hold for both ways, so any difference
// in an answer comes from the link.
class RemoteScriptHostTest : public testing::DesktopFixture {
 protected:
  RemoteScriptHostTest() {
    seed(R"({ "applications": [ { "self": true, "name": "Tests" },
                                { "bundleIdentifier": "com.apple.finder", "name": "Finder" } ] })");
    std::array<int, 2> ends{-1, -1};
    // ASSERT_EQ cannot stand in a constructor because it returns from the function, so a failure
    // here is only recorded.
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends.data()), 0);
    server_.serve(ends[0]);
    remoteLink_ = std::make_shared<RemoteWorldLink>(ends[1]);
    // Replies on their way back are work to wait for; a request the world
    // holds until its own time comes is not.
    addQuiescenceSource("remote link", "reply in flight", [this] {
      // Held requests must be left out of the count: a wait for one of them would be a wait for
      // virtual time that cannot pass while work is pending.
      auto sent = remoteLink_->unansweredRequests();
      auto held = server_.deferredWaiting();
      // With 2 requests unanswered and 1 of them held, 1 reply is in flight; with 1 and 1 there is
      // none. The two counts are taken one after the other, so the comparison keeps the difference
      // from going below zero.
      return sent > held ? sent - held : 0;
    });
  }

  // Starts a run and returns without waiting for it. The caller and the completion share the
  // Reported, so a completion that comes after the caller has stopped waiting still writes to live
  // memory.
  static std::shared_ptr<Reported> start(SimulatedAppleScriptHost& host, const std::string& source,
                                         std::optional<NSAppleEventDescriptor> event = std::nullopt) {
    auto reported = std::make_shared<Reported>();
    host.execute({Foundation::URL::fileURL("/tmp/script.scpt"), source, std::move(event)},
                 [reported](std::optional<NSAppleEventDescriptor> result, Foundation::AnyError error) {
                   std::lock_guard lock(reported->mutex);
                   reported->done = true;
                   reported->result = std::move(result);
                   reported->error = std::move(error);
                 });
    return reported;
  }
  static bool done(const std::shared_ptr<Reported>& reported) {
    std::lock_guard lock(reported->mutex);
    return reported->done;
  }
  // A run's outcome as one comparable text.
  static std::string text(const std::shared_ptr<Reported>& reported) {
    // A success gives "result" and the coded descriptor, a failure gives "none error", the domain,
    // the code and the user info, and a run that ended with neither gives just "none". The tests
    // rely on that last form to tell an empty outcome apart.
    std::lock_guard lock(reported->mutex);
    std::string out = reported->result ? "result " + encodeWorldReply(codedDescriptor(*reported->result)) : "none";
    if (reported->error) {
      const auto& error = reported->error->nsError();
      out += " error " + error.domain() + " " + std::to_string(error.code());
      for (const auto& [key, value] : error.userInfo()) {
        out += " " + key + "=";
        if (const auto* words = value.text()) {
          out += *words;
        } else if (const auto* number = std::get_if<std::int64_t>(&value.value)) {
          out += std::to_string(*number);
        } else {
          // For values that are neither text nor integers only the key and this mark are compared,
          // not the content.
          out += "(other)";
        }
      }
    }
    return out;
  }
  // Runs a script to its end and returns its text. If the run is not done within 1s, the failure
  // names the script, and the text is "none" because nothing has been stored yet.
  std::string runOver(SimulatedAppleScriptHost& host, const std::string& source,
                      std::optional<NSAppleEventDescriptor> event = std::nullopt) {
    auto reported = start(host, source, std::move(event));
    EXPECT_TRUE(runUntil([&reported] { return done(reported); }, 1s)) << source;
    return text(reported);
  }

  // Any line the server reports fails the test. Members are destroyed in reverse order, so the
  // fixture lets go of its link before the server goes.
  WorldServer server_{sharedLink(), [](const std::string& line) { ADD_FAILURE() << line; }};
  std::shared_ptr<RemoteWorldLink> remoteLink_;
};

TEST_F(RemoteScriptHostTest, RunsAnswerAsInProcess) {
  // The items differ in what a coding could lose: text, a negative number, 0.1 with no exact
  // binary form, a path with a space, a boolean and raw bytes. Position 0 appends, as Apple event
  // lists count from 1.
  auto list = NSAppleEventDescriptor::listDescriptor();
  list.insertDescriptor(NSAppleEventDescriptor::descriptorWithString("Desktop"), 0);
  list.insertDescriptor(NSAppleEventDescriptor::descriptorWithInt32(-7), 0);
  list.insertDescriptor(NSAppleEventDescriptor::descriptorWithDouble(0.1), 0);
  list.insertDescriptor(NSAppleEventDescriptor::descriptorWithFileURL(Foundation::URL::fileURL("/Users/me/a b.txt")),
                        0);
  list.insertDescriptor(NSAppleEventDescriptor::descriptorWithBoolean(true), 0);
  list.insertDescriptor(NSAppleEventDescriptor::descriptorWithDescriptorType(Foundation::typeProcessSerialNumber,
                                                                             {0, 0, 0, 0, 0, 0, 0, 2}),
                        0);
  auto scripts = this->scripts();
  scripts.answerScript("Finder", "tell application \"Finder\" to get desktop", list);
  scripts.failScript("Finder", "tell application \"Finder\" to fail", -1728, "Can’t get item 1.");
  // A failure may have a message and no number; the link has to carry that case too.
  scripts.failScript("Finder", "tell application \"Finder\" to fail quietly", std::nullopt, "Nope.");
  scripts.answer("Finder", ScriptMatch::wholeText("tell application \"Finder\" to do nothing"),
                 ScriptAnswer::nothing());
  scripts.answerHandler("Finder", "revealItems", NSAppleEventDescriptor::descriptorWithBoolean(true));
  SimulatedAppleScriptHost local(sharedLink(), ::getpid());
  SimulatedAppleScriptHost remote(remoteLink_, ::getpid());
  struct Run {
    std::string source;
    std::optional<NSAppleEventDescriptor> event;
    // False only for the script that is set to answer nothing. A script nobody has set an answer
    // for must still report something.
    bool reportsSomething = true;
  };
  const std::string reveal = "on revealItems()\ntell application \"Finder\" to reveal\nend revealItems";
  const std::vector<Run> runs{
      {"tell application \"Finder\" to get desktop", std::nullopt},
      {"tell application \"Finder\" to fail", std::nullopt},
      {"tell application \"Finder\" to fail quietly", std::nullopt},
      {"tell application \"Finder\" to do nothing", std::nullopt, false},
      {"tell application \"Finder\" to get nothing scripted", std::nullopt},
      {reveal, handlerCall("revealItems")},
      {reveal, handlerCall("otherHandler")},
  };
  for (const auto& run : runs) {
    // The remote run goes first in each pair, which fixes the order of the records checked at the
    // end.
    auto over = runOver(remote, run.source, run.event);
    EXPECT_EQ(over, runOver(local, run.source, run.event)) << run.source;
    // Without this, two runs that both reported nothing would count as equal answers.
    EXPECT_EQ(over != "none", run.reportsSomething) << run.source;
  }
  // The list came back whole, item by item.
  EXPECT_EQ(runOver(remote, "tell application \"Finder\" to get desktop"),
            "result " + encodeWorldReply(codedDescriptor(list)));
  auto records = scripts.runs();
  // Seven scripts run twice, plus the single run above, make 15 records.
  ASSERT_EQ(records.size(), 2 * runs.size() + 1);
  // Run i leaves record 2i for the remote host and 2i + 1 for the local one, so record 10 is the
  // remote run of revealItems, at index 5 in the list. Reordering the runs moves it.
  EXPECT_TRUE(records[10].handlerCall);
  EXPECT_EQ(records[10].runner, ::getpid());
}

// A scripted delay holds the answer over the link until that much virtual
// time has passed, as in process.
TEST_F(RemoteScriptHostTest, ADelayedAnswerComesAfterItsVirtualDelay) {
  scripts().answerScript("Finder", "tell application \"Finder\" to wait",
                         NSAppleEventDescriptor::descriptorWithInt32(3), 5s);
  SimulatedAppleScriptHost remote(remoteLink_, ::getpid());
  auto reported = start(remote, "tell application \"Finder\" to wait");
  // 4s is short of the 5s delay; the wait of up to 2s below reaches 6s and so covers it.
  runFor(4s);
  EXPECT_FALSE(done(reported)) << "answered before its delay";
  EXPECT_TRUE(runUntil([&reported] { return done(reported); }, 2s));
  std::lock_guard lock(reported->mutex);
  EXPECT_EQ(reported->result, NSAppleEventDescriptor::descriptorWithInt32(3));
  EXPECT_EQ(reported->error, nullptr);
}

// A world that goes away ends a run waiting for its answer with an error.
TEST_F(RemoteScriptHostTest, ALostWorldEndsAWaitingRunWithAnError) {
  // The wait below lasts at most 1s, so the 5s delay cannot run out and the answer cannot be what
  // ends the run.
  scripts().answerScript("Finder", "tell application \"Finder\" to wait",
                         NSAppleEventDescriptor::descriptorWithInt32(3), 5s);
  std::array<int, 2> ends{-1, -1};
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends.data()), 0);
  // This test needs a server of its own that it can destroy in the middle of a run. Its report
  // callback ignores lines, where the fixture's would fail the test.
  auto server = std::make_unique<WorldServer>(sharedLink(), [](const std::string&) {});
  server->serve(ends[0]);
  auto link = std::make_shared<RemoteWorldLink>(ends[1]);
  SimulatedAppleScriptHost remote(link, ::getpid());
  auto reported = start(remote, "tell application \"Finder\" to wait");
  // Answered after the run was handed to the world, which went first.
  (void)link->query(PlatformVersion{});
  // Shows that the world already has the run, so what follows ends a waiting run and not one still
  // on its way.
  EXPECT_EQ(scripts().runs().size(), 1u);
  // The run's end on the lost link is work to wait for.
  addQuiescenceSource("lost link", "waiting run", [link] { return link->unansweredRequests(); });
  server.reset();
  EXPECT_TRUE(runUntil([&reported] { return done(reported); }, 1s));
  std::lock_guard lock(reported->mutex);
  EXPECT_FALSE(reported->result);
  // Stops the test here when there is no error, since the next lines dereference it.
  ASSERT_NE(reported->error, nullptr);
  EXPECT_EQ(reported->error->nsError().domain(), "NSOSStatusErrorDomain");
  EXPECT_EQ(reported->error->nsError().code(), -609);
}

}  // namespace
}  // namespace SimulatedDesktop
