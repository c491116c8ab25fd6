/*
 * Covers the world's basic behaviour: launching and activating applications, answering alerts,
 * keeping the journal, and carrying traffic over the link. Work enters the world as posts, which
 * do not wait, or as queries, which return a result; events and callbacks travel back to handlers
 * on an executor the subscriber chose. Many tests therefore use a query as a barrier after a post,
 * then run the receiving loop before they look at what arrived. State captured by handlers is read
 * only after those steps.
 */
#include "SimulatedDesktop/World.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "Dispatch/SharedThreadPool.hpp"
#include "SimulatedDesktop/WorldCallbacks.hpp"
#include "SimulatedDesktop/WorldLink.hpp"
#include "SimulatedDesktop/WorldSecureInputRequests.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"

using namespace SimulatedDesktop;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// One string serves as name, path and identifier: "com.example.a" gets the path
// "/Applications/com.example.a.app". Tests that don't care about the policy get a regular
// application.
ApplicationDescription app(const char* bundleIdentifier, ActivationPolicy policy = ActivationPolicy::regular) {
  return ApplicationDescription{std::string(bundleIdentifier),
                                "/Applications/" + std::string(bundleIdentifier) + ".app", bundleIdentifier, policy};
}

class WorldTest : public SimulatedDesktop::testing::DesktopFixture {};

TEST_F(WorldTest, SimulatedApplicationsGetPidsAboveEveryRealOne) {
  auto pids = query("launch", [](World& world) {
    return std::vector<pid_t>{world.launch(app("com.example.a")), world.launch(app("com.example.b"))};
  });
  // Numbering starts at 5,000,000 and goes up by one per launch. The braced list above is
  // evaluated left to right, so the first application has the lower pid.
  EXPECT_EQ(pids, (std::vector<pid_t>{5'000'000, 5'000'001}));
}

// The field activated is both the expected result of activate() and whether frontmost and typing
// focus move; the menu bar is separate because an accessory takes the first two but not the third.
struct FocusCase {
  const char* name;
  ActivationPolicy policy;
  bool activated;
  bool takesMenuBar;
};

class FocusTest : public SimulatedDesktop::testing::DesktopFixture, public ::testing::WithParamInterface<FocusCase> {};

TEST_P(FocusTest, ActivationMovesFrontmostTypingFocusAndMenuBar) {
  const auto& param = GetParam();
  auto [regular, subject, activated, frontmost, focus, menuBar] = query("focus", [&param](World& world) {
    auto regular = world.launch(app("com.example.regular"));
    // Gives all three roles a known holder first, so a role that does not move can be recognised
    // by still belonging to this application.
    world.activate(regular);
    auto subject = world.launch(app("com.example.subject", param.policy));
    bool activated = world.activate(subject);
    return std::tuple{regular, subject, activated, world.frontmost(), world.typingFocus(), world.menuBarOwner()};
  });
  EXPECT_EQ(activated, param.activated);
  // For the prohibited case activate() returns false and the regular application keeps everything;
  // for the accessory case only the menu bar stays with it.
  EXPECT_EQ(frontmost, param.activated ? subject : regular);
  EXPECT_EQ(focus, param.activated ? subject : regular);
  EXPECT_EQ(menuBar, param.takesMenuBar ? subject : regular);
}

INSTANTIATE_TEST_SUITE_P(Cases, FocusTest,
                         ::testing::Values(FocusCase{"Regular", ActivationPolicy::regular, true, true},
                                           FocusCase{"Accessory", ActivationPolicy::accessory, true, false},
                                           FocusCase{"Prohibited", ActivationPolicy::prohibited, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WorldTest, EndingTheFrontmostApplicationBringsTheOwnerOfTheFrontWindowForward) {
  auto [behind, frontmostAfter, focusAfter, running] = query("terminate", [](World& world) {
    world.addScreen(ScreenDescription{{{0, 0}, {1512, 982}}});
    auto behind = world.launch(app("com.example.behind"));
    // This application is never activated. It can come forward later only because it owns the
    // window left in front once the other application has ended.
    world.createWindow(WindowDescription{behind, 0, {{0, 0}, {200, 200}}});
    auto front = world.launch(app("com.example.front"));
    world.createWindow(WindowDescription{front, 0, {{300, 0}, {200, 200}}});
    world.activate(front);
    world.terminate(front);
    return std::tuple{behind, world.frontmost(), world.typingFocus(), world.runningApplications().size()};
  });
  EXPECT_EQ(frontmostAfter, behind);
  EXPECT_EQ(focusAfter, behind);
  EXPECT_EQ(running, 1u);
}

TEST_F(WorldTest, ActivatingAHiddenApplicationShowsIt) {
  auto hidden = query("hidden", [](World& world) {
    auto pid = world.launch(app("com.example.a"));
    world.setHidden(pid, true);
    // Activation clears the hidden state set on the line before, with no separate call to unhide.
    world.activate(pid);
    return world.application(pid)->hidden;
  });
  EXPECT_FALSE(hidden);
}

// The length of answers also decides how many alerts the test presents, so it must hold one
// element per alert, with nullopt for an alert left unanswered.
struct AlertCase {
  const char* name;
  AlertPolicy policy;
  std::vector<std::int64_t> scripted;
  std::vector<std::optional<std::int64_t>> answers;
};

class AlertTest : public SimulatedDesktop::testing::DesktopFixture, public ::testing::WithParamInterface<AlertCase> {};

TEST_P(AlertTest, AnswersScriptedAnswersFirstThenThePolicy) {
  const auto& param = GetParam();
  auto [answers, records] = query("alerts", [&param](World& world) {
    auto pid = world.launch(app("com.example.a"));
    world.setAlertPolicy(param.policy);
    // Queued before any alert is presented; each alert then takes the next scripted answer, and
    // the policy decides once none are left.
    for (auto answer : param.scripted) world.scriptAlertAnswer(answer);
    std::vector<std::optional<std::int64_t>> answers;
    for (std::size_t index = 0; index < param.answers.size(); ++index) {
      answers.push_back(world.presentAlert(AlertRequest{pid, "Quit?", "", {"Quit", "Cancel"}}));
    }
    return std::tuple{answers, world.alerts()};
  });
  EXPECT_EQ(answers, param.answers);
  // Unanswered alerts are recorded too, so the record count equals the number presented. The loop
  // below relies on that when it indexes both lists.
  ASSERT_EQ(records.size(), param.answers.size());
  for (std::size_t index = 0; index < records.size(); ++index) {
    EXPECT_EQ(records[index].answer, param.answers[index]);
    EXPECT_EQ(records[index].alert.messageText, "Quit?");
  }
}

// The first button answers 1000. With 1001 scripted and the firstButton policy, two alerts give
// 1001 and then 1000; with no policy, the second alert after a scripted 1002 stays unanswered.
INSTANTIATE_TEST_SUITE_P(
    Cases, AlertTest,
    ::testing::Values(AlertCase{"FirstButtonPolicy", AlertPolicy::firstButton, {}, {1000, 1000}},
                      AlertCase{"ScriptedThenPolicy", AlertPolicy::firstButton, {1001}, {1001, 1000}},
                      AlertCase{"ScriptedWithoutPolicy", AlertPolicy::none, {1002}, {1002, std::nullopt}},
                      AlertCase{"Neither", AlertPolicy::none, {}, {std::nullopt}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WorldTest, TheJournalHoldsKindsAndLengthsNeverContents) {
  auto journal = query("journal", [](World& world) {
    world.setAlertPolicy(AlertPolicy::firstButton);
    auto pid = world.launch(app("com.example.a"));
    world.presentAlert(AlertRequest{pid, "The secret word is swordfish", "", {"OK"}});
    return world.journal();
  });
  std::vector<std::string> kinds;
  std::string everything;
  for (const auto& event : journal) {
    kinds.push_back(event.kind);
    everything += describe(event) + "\n";
  }
  // Presenting an alert also activates its application, and that event falls between the
  // presentation and the answer. Launching alone activates nothing.
  EXPECT_EQ(kinds,
            (std::vector<std::string>{"launchApplication", "presentAlert", "activateApplication", "alertAnswered"}));
  // The message is 28 characters long; its length may be journaled, its words may not.
  EXPECT_THAT(everything, HasSubstr("messageLength=28"));
  EXPECT_THAT(everything, Not(HasSubstr("swordfish")));
  // Sequence numbers start at 1 and have no gaps, so entry 0 carries 1.
  for (std::size_t index = 0; index < journal.size(); ++index) EXPECT_EQ(journal[index].seq, index + 1);
}

// --- The three kinds of traffic ---------------------------------------------

TEST_F(WorldTest, OneWayMessagesRunInTheOrderPosted) {
  // Shared ownership keeps the vector alive for as long as a posted lambda still holds it, even if
  // the test returns early.
  auto seen = std::make_shared<std::vector<int>>();
  for (int index = 0; index < 100; ++index) {
    link().post("append", [seen, index](World&) { seen->push_back(index); });
  }
  // Queued behind the hundred posts, so its answer means they have all run. After it the test
  // thread can read the vector without a lock.
  auto count = query("count", [seen](World&) { return seen->size(); });
  ASSERT_EQ(count, 100u);
  for (int index = 0; index < 100; ++index) EXPECT_EQ((*seen)[static_cast<std::size_t>(index)], index);
}

TEST_F(WorldTest, QueriesMayComeFromManyThreadsAtOnce) {
  query("setup", [](World& world) { world.launch(app("com.example.a")); });
  // Four threads with 25 rounds each should reach 100. The counter is atomic because they all
  // increment it, and the check waits until they are joined.
  std::atomic<int> answered{0};
  std::vector<std::thread> threads;
  for (int index = 0; index < 4; ++index) {
    threads.emplace_back([this, &answered] {
      for (int round = 0; round < 25; ++round) {
        // Compares inside the thread and only counts successes, which leaves the assertion itself
        // to the test's own thread.
        if (link().query("count", [](World& world) { return world.runningApplications().size(); }) == 1) ++answered;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(answered.load(), 100);
}

TEST_F(WorldTest, EventsArePostedToTheSubscribersExecutorInOrder) {
  // Plain variables are enough here, since the handler runs on the main actor, whose loop the test
  // drives itself with runUntilIdle().
  std::vector<std::string> kinds;
  bool onMain = true;
  auto subscription = link().subscribe(tolvane::MainActor::executor(), [&kinds, &onMain](const WorldEvent& event) {
    onMain = onMain && tolvane::MainActor::isCurrent();
    kinds.push_back(event.kind);
  });
  link().post("launch", [](World& world) { world.activate(world.launch(app("com.example.a"))); });
  // Delivered only when the main loop runs.
  query("wait for the world", [](World&) {});
  // The launch has already happened in the world, but its events are still waiting in the main
  // loop. A handler called directly from the world's queue would have filled the list by now.
  EXPECT_TRUE(kinds.empty());
  runUntilIdle();
  EXPECT_EQ(kinds, (std::vector<std::string>{"launchApplication", "activateApplication"}));
  EXPECT_TRUE(onMain);
  subscription.cancel();
  link().post("launch", [](World& world) { world.launch(app("com.example.b")); });
  runUntilIdle();
  // The second launch comes after cancel(), so the count stays at the two events of the first job.
  EXPECT_EQ(kinds.size(), 2u);
}

TEST_F(WorldTest, ASubscriberOfSomeKindsGetsThoseAloneInOrderAndNothingElseIsPostedForIt) {
  std::vector<std::string> all, some;
  auto everything =
      link().subscribe(tolvane::MainActor::executor(), [&all](const WorldEvent& event) { all.push_back(event.kind); });
  // A loop of the test's own: what it runs is what was posted to it.
  boost::asio::io_context chosenLoop;
  // Has an executor separate from the unfiltered subscriber's, so that the work posted for this
  // subscription can be counted by itself.
  auto chosen = link().subscribeToKinds({"activateApplication", "terminateApplication"}, chosenLoop.get_executor(),
                                        [&some](const WorldEvent& event) { some.push_back(event.kind); });
  link().post("launch", [](World& world) {
    auto a = world.launch(app("com.example.a"));
    world.activate(a);
    auto b = world.launch(app("com.example.b"));
    world.activate(b);
    world.terminate(a);
  });
  // The world's job has run, so its posts are in the loop: run them before
  // the fixture waits for a quiet process.
  query("wait for the world", [](World&) {});
  // Runs what is ready without blocking and returns how many handlers ran, which is the number of
  // events posted for this subscriber.
  auto posted = chosenLoop.poll();
  runUntilIdle();
  std::vector<std::string> expected;
  // Derives the expected list by filtering what the other subscriber received, so both kinds and
  // order are checked against the same run.
  std::copy_if(all.begin(), all.end(), std::back_inserter(expected),
               [](const std::string& kind) { return kind == "activateApplication" || kind == "terminateApplication"; });
  // Makes sure the filter had something to drop, such as the launches; otherwise the equality
  // below would prove nothing.
  ASSERT_GT(all.size(), expected.size());
  EXPECT_EQ(some, expected);
  // Separates filtering at the source from filtering on arrival: had unwanted events been posted
  // and then ignored, this count would be higher.
  EXPECT_EQ(posted, expected.size());
  EXPECT_EQ(some.back(), "terminateApplication");
  // Ended, it gets nothing more.
  chosen.cancel();
  link().post("terminate", [](World& world) { world.terminate(world.runningApplications().back().pid); });
  query("wait for the world", [](World&) {});
  EXPECT_EQ(chosenLoop.poll(), 0u);
}

// In process a callback of the kind its address was opened for reaches the
// handler as the record itself, neither coded nor decoded; an event that
// comes coded (as a peer's would) is decoded for the same handler, in the
// order sent; once the subscription ends, nothing comes.
TEST_F(WorldTest, InProcessACallbackOfItsKindReachesTheHandlerAsItselfAndCodedOnesInTheirOrder) {
  boost::asio::io_context loop;
  std::vector<std::uint32_t> types;
  const NotifyProcFired* seen = nullptr;
  // The address is what the world sends to, while the subscription controls how long the handler
  // is reachable through it.
  auto [address, subscription] =
      link().openCallbacks<NotifyProcFired>(loop.get_executor(), [&](const NotifyProcFired& fired) {
        types.push_back(fired.type);
        seen = &fired;
      });
  // The explicit address = address makes an ordinary copy, because before C++20 a structured
  // binding cannot be captured by a lambda directly.
  auto itself = query("deliver now", [&, address = address](World& world) {
    NotifyProcFired fired{7};
    world.callbacks()->deliverNow(address, fired);
    // Holds only if deliverNow() calls the handler before returning and passes the very same
    // object. The comparison is made here because the record dies with this lambda, after which
    // the saved pointer must not be dereferenced.
    return seen == &fired;
  });
  EXPECT_TRUE(itself);
  query("send", [address = address](World& world) {
    world.callbacks()->send(address, NotifyProcFired{1});
    // The middle event goes in coded form between two plain ones, so a different route for coded
    // events would show up as a changed order.
    world.callbacks()->send(address, callbackEvent(NotifyProcFired{2}));
    world.callbacks()->send(address, NotifyProcFired{3});
  });
  EXPECT_EQ(loop.poll(), 3U);
  // The 7 comes first because it was delivered directly, without the loop; the three sent events
  // followed when the loop was polled.
  EXPECT_EQ(types, (std::vector<std::uint32_t>{7, 1, 2, 3}));
  subscription.cancel();
  query("send again", [address = address](World& world) {
    world.callbacks()->send(address, NotifyProcFired{4});
    world.callbacks()->deliverNow(address, NotifyProcFired{5});
  });
  EXPECT_EQ(loop.poll(), 0U);
  // Needed besides the poll because deliverNow() bypasses the loop: only the unchanged size shows
  // that its 5 did not reach the handler.
  EXPECT_EQ(types.size(), 4U);
}

using WorldDeathTest = WorldTest;

TEST_F(WorldDeathTest, ASynchronousQueryOnTheWorldsOwnQueueStopsTheProcess) {
  // This style runs the test afresh in a new process instead of continuing in a bare fork, which
  // matters when other threads are already running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The outer query occupies the world's queue while the inner one would wait for that same queue,
  // a wait that could never end. The process stops instead, and the message must name the inner
  // query.
  EXPECT_DEATH(link().query("outer", [this](World&) { link().query("inner", [](World&) {}); }),
               "The world was asked \"inner\" on its own queue");
}

}  // namespace
