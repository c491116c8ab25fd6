/*
 * Runs AppleScript files through the task class, the simulated host and the world, and compares
 * what the completion reports with what the test scripted beforehand. Answers are registered
 * through `scripts()` before `run` starts a script, since the world looks them up during the run.
 * Time is the world's virtual clock, so delays are checked exactly and without real waiting. The
 * parsing of a script's target is tested on its own, without a world.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Foundation/NSUserAppleScriptTask.hpp"
#include "SimulatedDesktop/SimulatedAppleScriptHost.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldScriptHost.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"

using namespace std::chrono_literals;
using Foundation::NSAppleEventDescriptor;
using SimulatedDesktop::ScriptAnswer;
using SimulatedDesktop::ScriptMatch;
using SimulatedDesktop::WorldScriptHost;

namespace {

// What a run reported, filled on the pool thread that completes it.
struct Reported {
  // Guards the three fields below. Tests read `result` and `error` without it after `run` returns:
  // the wait saw `done` under the lock, and the completion writes everything in one locked
  // section.
  std::mutex mutex;
  // Needed beside the other two fields because a run may finish with neither a result nor an
  // error.
  bool done = false;
  std::optional<NSAppleEventDescriptor> result;
  Foundation::AnyError error;
};

class SimulatedAppleScriptHostTest : public SimulatedDesktop::testing::DesktopFixture {
 protected:
  SimulatedAppleScriptHostTest()
      : host_(std::make_shared<SimulatedDesktop::SimulatedAppleScriptHost>(sharedLink(), selfPid())) {}

  // Writes `source` to a script file, runs it through the simulated host
  // with `event`, and returns what the run reported (before `limit` of
  // virtual time passes).
  std::shared_ptr<Reported> run(const std::string& source, std::optional<NSAppleEventDescriptor> event = std::nullopt,
                                tolvane::Duration limit = {}) {
    // The counter gives each run in a test its own file: `script1.scpt`, then `script2.scpt`.
    auto path = folder_ / ("script" + std::to_string(++count_) + ".scpt");
    // The temporary stream is closed at the end of this statement, so the whole text is in the
    // file before the task is made.
    std::ofstream(path) << source;
    Foundation::NSUserAppleScriptTask task(Foundation::URL::fileURL(path.string()), host_);
    // Shared with the completion, which then still has something valid to write to if it comes
    // after the wait has given up.
    auto reported = std::make_shared<Reported>();
    task.executeWithAppleEvent(std::move(event),
                               [reported](std::optional<NSAppleEventDescriptor> result, Foundation::AnyError error) {
                                 std::lock_guard lock(reported->mutex);
                                 reported->done = true;
                                 reported->result = std::move(result);
                                 reported->error = std::move(error);
                               });
    // A non-fatal check, because GoogleTest's fatal ones can't be used in a function that returns
    // a value.
    EXPECT_TRUE(runUntil(
        [reported] {
          std::lock_guard lock(reported->mutex);
          return reported->done;
        },
        limit));
    return reported;
  }

  // Builds the event that calls one handler of a script instead of running it whole: the handler's
  // name goes in the subroutine parameter and an empty list, meaning no arguments, in the direct
  // object.
  static NSAppleEventDescriptor handlerCall(const std::string& name) {
    auto event = NSAppleEventDescriptor::appleEventWithEventClass(
        Foundation::kASAppleScriptSuite, Foundation::kASSubroutineEvent, NSAppleEventDescriptor::nullDescriptor(),
        Foundation::kAutoGenerateReturnID, Foundation::kAnyTransactionID);
    event.setParamDescriptor(NSAppleEventDescriptor::descriptorWithString(name), Foundation::keyASSubroutineName);
    event.setParamDescriptor(NSAppleEventDescriptor::listDescriptor(), Foundation::keyDirectObject);
    return event;
  }

  std::shared_ptr<SimulatedDesktop::SimulatedAppleScriptHost> host_;
  tolvane::testing::TemporaryFolder folder_;
  int count_ = 0;
};

TEST(WorldScriptHostTest, TheTargetIsTheFirstApplicationTheScriptTells) {
  struct Case {
    std::string source;
    std::optional<std::string> target;
  };
  const std::vector<Case> cases{
      {"tell application \"Finder\" to quit", "Finder"},
      {"  Tell Application   \"System Events\"\n  keystroke \"a\"\nend tell", "System Events"},
      {"tell app \"Safari\" to activate", "Safari"},
      {"tell application id \"com.apple.finder\" to quit", "com.apple.finder"},
      {"tell application \"A \\\"B\\\" \\\\ C\" to quit", "A \"B\" \\ C"},
      {"tell application \"Finder\"\ntell application \"Dock\"\nend tell\nend tell", "Finder"},
      {"-- mytell application \"X\"\nreturn 1", std::nullopt},
      {"return 1", std::nullopt},
      {"tell application \"unterminated", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.source);
    EXPECT_EQ(WorldScriptHost::scriptTarget(test.source), test.target);
  }
}

TEST_F(SimulatedAppleScriptHostTest, AnswersByTheNameTheScriptUsesOrByTheApplicationItResolvesTo) {
  // Launched so that the identifier `com.apple.finder` has a running application to resolve to.
  auto finder = launch({.bundleIdentifier = "com.apple.finder", .localizedName = "Finder"});
  const std::string byName = "tell application \"Finder\" to return 1";
  const std::string byIdentifier = "tell application id \"com.apple.finder\" to return 2";
  scripts().answerScript("Finder", byName, NSAppleEventDescriptor::descriptorWithInt32(1));
  scripts().answerScript("com.apple.finder", byIdentifier, NSAppleEventDescriptor::descriptorWithInt32(2));
  // Has the same text as the answer before it but another target, so a result of 2 rather than 3
  // shows which of the two matches is preferred.
  scripts().answerScript("Finder", byIdentifier, NSAppleEventDescriptor::descriptorWithInt32(3));

  EXPECT_EQ(run(byName)->result, NSAppleEventDescriptor::descriptorWithInt32(1));
  // The name as written first, then the resolved bundle identifier.
  EXPECT_EQ(run(byIdentifier)->result, NSAppleEventDescriptor::descriptorWithInt32(2));
  auto runs = scripts().runs();
  ASSERT_EQ(runs.size(), 2U);
  // The record keeps the target as the script wrote it, while the pid shows which running
  // application it was resolved to.
  EXPECT_EQ(runs[1].target, "com.apple.finder");
  EXPECT_EQ(runs[1].targetPid, finder);
}

TEST_F(SimulatedAppleScriptHostTest, HandlerAnswersServeHandlerCallsOnly) {
  const std::string source = "on revealItems()\ntell application \"Finder\" to reveal\nend";
  scripts().answerHandler("Finder", "revealItems", NSAppleEventDescriptor::descriptorWithBoolean(true));
  // The handler's name comes from the event; the same source is used for all three runs, so only
  // the event makes their outcomes differ.
  EXPECT_EQ(run(source, handlerCall("revealItems"))->result, NSAppleEventDescriptor::descriptorWithBoolean(true));
  // Another handler, or the whole script, was not scripted: it gives no value.
  EXPECT_EQ(run(source, handlerCall("RevealItems"))->result, NSAppleEventDescriptor::nullDescriptor());
  // No event means the whole script runs. The result is a null descriptor, which is a present
  // value: an empty optional would fail this comparison.
  EXPECT_EQ(run(source)->result, NSAppleEventDescriptor::nullDescriptor());
  auto runs = scripts().runs();
  // Runs are recorded in order whether or not an answer was found, so the two unanswered ones
  // count as well.
  ASSERT_EQ(runs.size(), 3U);
  EXPECT_TRUE(runs[0].answered);
  EXPECT_TRUE(runs[0].handlerCall);
  EXPECT_FALSE(runs[1].answered);
  EXPECT_FALSE(runs[2].handlerCall);
}

TEST_F(SimulatedAppleScriptHostTest, AFailureIsThePlatformErrorWithTheNumberAtTheEndOfItsReason) {
  const std::string source = "tell application \"System Events\" to keystroke \"a\"";
  // The number 1002 ends up in the reason's text as `(1002)`; the error's code is -2700 and does
  // not carry it.
  scripts().failScript("System Events", source, 1002, "System Events got an error: not allowed.");
  auto reported = run(source);
  EXPECT_FALSE(reported->result);
  // Fatal, since the next line dereferences the error.
  ASSERT_TRUE(reported->error);
  auto error = reported->error->nsError();
  EXPECT_EQ(error.domain(), "NSOSStatusErrorDomain");
  EXPECT_EQ(error.code(), -2700);
  EXPECT_EQ(*error.userInfo().at(Foundation::NSLocalizedFailureReasonErrorKey).text(),
            "System Events got an error: not allowed. (1002)");

  // Scripted again for the same target and text, this answer takes the place of the earlier one.
  // Without a number, the reason is the message with nothing appended.
  scripts().failScript("System Events", source, std::nullopt, "No number.");
  EXPECT_EQ(*run(source)->error->nsError().userInfo().at(Foundation::NSLocalizedFailureReasonErrorKey).text(),
            "No number.");
}

TEST_F(SimulatedAppleScriptHostTest, ADelayedAnswerComesOnTheWorldsClock) {
  const std::string source = "tell application \"Finder\" to return 1";
  // The delay of 3s lies within the 5s of virtual time that `run` is given below.
  scripts().answer("Finder", ScriptMatch::wholeText(source),
                   ScriptAnswer::result(NSAppleEventDescriptor::descriptorWithInt32(9), 3s));
  auto before = time().continuous()->now();
  auto reported = run(source, std::nullopt, 5s);
  EXPECT_EQ(reported->result, NSAppleEventDescriptor::descriptorWithInt32(9));
  // Exact equality works because the clock is virtual: it moves by the delay and not by the time
  // the test takes.
  EXPECT_EQ(time().continuous()->now() - before, 3s);
}

TEST_F(SimulatedAppleScriptHostTest, AHostThatReportsNothingCanBeScripted) {
  const std::string source = "return 1";
  scripts().answer("", ScriptMatch::wholeText(source), ScriptAnswer::nothing());
  auto reported = run(source);
  // Differs from an unscripted run, which reports a null descriptor: here both are absent, and
  // only `done` shows that the completion was called.
  EXPECT_FALSE(reported->result);
  EXPECT_FALSE(reported->error);
}

TEST_F(SimulatedAppleScriptHostTest, TheJournalHoldsTargetAndLengthButNeverTheText) {
  const std::string source = "tell application \"Notes\" to make new note with body \"secret words\"";
  // Neither the script nor the handler was given an answer, which is why `answered` is `false`
  // below. Both contain words that would be easy to spot in the journal.
  run(source, handlerCall("secretHandler"));
  auto journal = query("journal", [](SimulatedDesktop::World& world) { return world.journal(); });
  // Fatal, because `back()` on an empty journal is undefined.
  ASSERT_FALSE(journal.empty());
  const auto& event = journal.back();
  EXPECT_EQ(event.kind, "runAppleScript");
  EXPECT_EQ(event.pid, selfPid());
  // Compares the whole map, so an additional field holding the source or the handler's name would
  // fail the test too.
  EXPECT_EQ(event.fields, (std::map<std::string, std::string>{{"target", "Notes"},
                                                              {"length", std::to_string(source.size())},
                                                              {"handlerCall", "true"},
                                                              {"answered", "false"}}));
}

}  // namespace
