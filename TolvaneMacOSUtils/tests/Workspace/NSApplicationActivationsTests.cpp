/*
 * Drives a register of activation tokens through virtual time and checks when it moves the
 * application between the regular and accessory policies. A test makes tokens, releases them by
 * cancelling or by dropping the last reference, and lets the fixture's clock and main loop run. It
 * then looks at the policy, at the switches the simulated window server received and at the
 * messages the register logged. Tests that compare switches clear the server after setting the
 * starting policy, so that the setup does not show up. A table of timing cases covers the delays,
 * and single tests cover refusal, threads, identifiers and a replaced register.
 */
#include "TolvaneMacOSUtils/Workspace/NSApplication+Activations.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "SimulatedDesktop/World.hpp"
#include "Workspace/ActivationTestSupport.hpp"

namespace {

using activation_testing::ActivationTest;
using AppKit::NSApplicationActivationPolicy;
using tolvane::CancellableReference;
using tolvane::NSApplication::Activations;
using namespace std::chrono_literals;

constexpr auto kRegular = NSApplicationActivationPolicy::regular;
constexpr auto kAccessory = NSApplicationActivationPolicy::accessory;

const char* const kRegularNow = "Set app activation policy to 'regular'";
const char* const kRegularLater = "Set app activation policy to 'regular' after delay";
const char* const kAccessoryLater = "Set app activation policy to 'accessory'";

// One thing that happens at a moment of virtual time (milliseconds).
struct Step {
  enum class Kind { make, cancel, drop, setPolicy };
  // Counted from the start of the test, not from the previous step. Steps must stand in rising
  // order, because the test runs for the difference between this moment and now.
  int at;
  Kind kind;
  int token = 0;
  NSApplicationActivationPolicy policy = kAccessory;
};

Step make(int at, int token) { return Step{at, Step::Kind::make, token}; }
Step cancel(int at, int token) { return Step{at, Step::Kind::cancel, token}; }
Step drop(int at, int token) { return Step{at, Step::Kind::drop, token}; }
Step setPolicy(int at, NSApplicationActivationPolicy policy) { return Step{at, Step::Kind::setPolicy, 0, policy}; }

struct TimingCase {
  std::string name;
  NSApplicationActivationPolicy initial;
  std::vector<Step> steps;
  // The moment at which the row is judged. It has to lie past the last expected switch, with room
  // for an unwanted late one to show up: a release at 1000 is watched until 2000, though its
  // switch is due at 1100.
  int until;
  // Every policy switch the window server got, as "<ms> <policy>".
  std::vector<std::string> switches;
  // The register's records, in order.
  std::vector<std::string> records;
};

// GoogleTest finds this function through the namespace of TimingCase and prints the row's name in
// a failure instead of the bytes of the struct.
void PrintTo(const TimingCase& row, std::ostream* stream) { *stream << row.name; }

std::string policyName(NSApplicationActivationPolicy policy) {
  switch (policy) {
    case NSApplicationActivationPolicy::regular:
      return "regular";
    case NSApplicationActivationPolicy::accessory:
      return "accessory";
    case NSApplicationActivationPolicy::prohibited:
      return "prohibited";
  }
  return "?";
}

class ActivationsTest : public ActivationTest {
 protected:
  // The policy switches as "<ms> <policy>".
  std::vector<std::string> switchTranscript() const {
    std::vector<std::string> lines;
    for (const auto& [at, policy] : switches()) {
      lines.push_back(std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(at).count()) + " " +
                      policyName(policy));
    }
    return lines;
  }
  // Lets virtual time run up to `at` milliseconds.
  void runUntilMoment(int at) { runFor(std::chrono::milliseconds(at) - now()); }
};

class ActivationsTimingTest : public ActivationsTest, public ::testing::WithParamInterface<TimingCase> {};

TEST_P(ActivationsTimingTest, SwitchesThePolicyAtTheRightMoments) {
  const auto& row = GetParam();
  // The starting policy is set before the clear so that this switch is left out of the transcript.
  // A row that starts regular can then expect "1100 accessory" as its first line.
  application()->setActivationPolicy(row.initial);
  server_->clear();
  // The map holds the sole lasting reference to a token, which makes the erase below a true last
  // release. Tokens that a row never drops live until the test body ends, after both comparisons,
  // so their destruction cannot add to the transcript.
  std::map<int, std::shared_ptr<CancellableReference>> tokens;
  for (const auto& step : row.steps) {
    runUntilMoment(step.at);
    switch (step.kind) {
      case Step::Kind::make:
        tokens[step.token] = Activations::makeToken();
        break;
      case Step::Kind::cancel:
        tokens.at(step.token)->cancel();
        break;
      case Step::Kind::drop:
        tokens.erase(step.token);
        break;
      case Step::Kind::setPolicy:
        application()->setActivationPolicy(step.policy);
        break;
    }
  }
  runUntilMoment(row.until);
  EXPECT_EQ(switchTranscript(), row.switches);
  EXPECT_EQ(utilityRecords(), row.records);
}

// Two delays and one window explain the moments: 100 ms before accessory, 200 ms before a delayed
// regular, and 500 ms after the last decision during which regular is delayed. The decision here
// is the release, not the switch that follows it. A release at 1000 switches at 1100; a token at
// 1250 is 250 ms after the decision and switches at 1450. A token at 1500 is 500 ms after it and
// switches at once, although 400 ms have passed since the switch. A token at 1050 stops the
// waiting switch, so accessory comes at 2100.
INSTANTIATE_TEST_SUITE_P(
    Cases, ActivationsTimingTest,
    ::testing::Values(
        TimingCase{"FirstTokenLongAfterTheLastDecisionSwitchesAtOnce",
                   kAccessory,
                   {make(0, 1)},
                   1000,
                   {"0 regular"},
                   {kRegularNow}},
        TimingCase{"TokenWithinHalfASecondOfTheLastDecisionSwitchesAFifthOfASecondLater",
                   kAccessory,
                   {make(0, 1), cancel(1000, 1), make(1250, 2)},
                   2000,
                   {"0 regular", "1100 accessory", "1450 regular"},
                   {kRegularNow, kAccessoryLater, kRegularLater}},
        TimingCase{"TokenHalfASecondAfterTheLastDecisionSwitchesAtOnce",
                   kAccessory,
                   {make(0, 1), drop(1000, 1), make(1500, 2)},
                   2000,
                   {"0 regular", "1100 accessory", "1500 regular"},
                   {kRegularNow, kAccessoryLater, kRegularNow}},
        TimingCase{"ReleaseBeforeTheDelayedSwitchCancelsItAndAccessoryFollowsTheRelease",
                   kAccessory,
                   {make(0, 1), cancel(1000, 1), make(1250, 2), cancel(1375, 2)},
                   2000,
                   {"0 regular", "1100 accessory", "1475 accessory"},
                   {kRegularNow, kAccessoryLater, kAccessoryLater}},
        TimingCase{"TokenWhileTheSwitchToAccessoryWaitsKeepsTheApplicationRegular",
                   kAccessory,
                   {make(0, 1), cancel(1000, 1), make(1050, 2), cancel(2000, 2)},
                   2500,
                   {"0 regular", "2100 accessory"},
                   {kRegularNow, kAccessoryLater}},
        TimingCase{"TokensWhileRegularOnlyJoinAndTheLastReleaseEndsTheCycle",
                   kAccessory,
                   {make(0, 1), make(100, 2), cancel(200, 1), drop(1000, 2)},
                   2000,
                   {"0 regular", "1100 accessory"},
                   {kRegularNow, kAccessoryLater}},
        TimingCase{"RegularForAnotherReasonEndsAccessoryAfterATokensCycle",
                   kRegular,
                   {make(0, 1), cancel(1000, 1)},
                   2000,
                   {"1100 accessory"},
                   {kAccessoryLater}},
        TimingCase{"FinishedSwitchToAccessoryNoLongerCounts",
                   kRegular,
                   {make(0, 1), cancel(1000, 1), setPolicy(1500, kRegular), make(2000, 2), cancel(3000, 2)},
                   4000,
                   {"1100 accessory", "1500 regular", "3100 accessory"},
                   {kAccessoryLater, kAccessoryLater}},
        TimingCase{"FinishedSwitchToRegularNoLongerCounts",
                   kAccessory,
                   {make(0, 1), cancel(1000, 1), make(1250, 2), setPolicy(2000, kAccessory), make(3000, 3)},
                   4000,
                   {"0 regular", "1100 accessory", "1450 regular", "2000 accessory", "3000 regular"},
                   {kRegularNow, kAccessoryLater, kRegularLater, kRegularNow}}),
    [](const ::testing::TestParamInfo<TimingCase>& info) { return info.param.name; });

// On the desktop that started the application as an accessory (no policy
// set by the test), the first token of the launch switches to regular.
TEST_F(ActivationsTest, TheFirstTokenOfALaunchAsAnAccessorySwitchesToRegular) {
  seed(R"({ "applications": [ { "self": true, "name": "Tests", "activationPolicy": "accessory" } ] })");
  auto server = installApplication();
  ASSERT_EQ(application()->activationPolicy(), kAccessory);
  auto token = Activations::makeToken();
  EXPECT_EQ(application()->activationPolicy(), kRegular);
  EXPECT_EQ(
      query("policy", [](SimulatedDesktop::World& world) { return world.application(selfPid())->activationPolicy; }),
      SimulatedDesktop::ActivationPolicy::regular);
  EXPECT_EQ(utilityRecords(), std::vector<std::string>{kRegularNow});
}

TEST_F(ActivationsTest, IsEmptyBeforeAnyTokenAndFromTheLastReleaseOn) {
  application()->setActivationPolicy(kAccessory);
  EXPECT_TRUE(Activations::isEmpty());
  auto first = Activations::makeToken();
  auto second = Activations::makeToken();
  EXPECT_FALSE(Activations::isEmpty());
  first->cancel();
  EXPECT_FALSE(Activations::isEmpty());
  second->cancel();
  // Empty at once, while the switch to accessory still waits.
  EXPECT_TRUE(Activations::isEmpty());
  EXPECT_TRUE(Activations::shared()->isDeactivationPending());
  EXPECT_EQ(application()->activationPolicy(), kRegular);
  // Exactly the length of the wait is enough: the switch is due at 100 ms, and a run up to that
  // moment includes it.
  runFor(100ms);
  EXPECT_FALSE(Activations::shared()->isDeactivationPending());
  EXPECT_EQ(application()->activationPolicy(), kAccessory);
  EXPECT_TRUE(Activations::isEmpty());
}

TEST_F(ActivationsTest, ARefusedSwitchIsWarnedAboutAndLeavesThePolicyAsItWas) {
  application()->setActivationPolicy(kAccessory);
  server_->refuseActivationPolicy(true);
  auto token = Activations::makeToken();
  EXPECT_EQ(application()->activationPolicy(), kAccessory);
  token.reset();
  runFor(1s);
  EXPECT_EQ(application()->activationPolicy(), kAccessory);
  // The failed first attempt does not end the cycle. The release still asks for accessory although
  // the policy never became regular, which gives the second warning.
  EXPECT_EQ(utilityRecords(), (std::vector<std::string>{"App activation policy couldn't be set to 'regular'",
                                                        "App activation policy couldn't be set to 'accessory'"}));
}

TEST_F(ActivationsTest, CancellingAndThenDroppingATokenRemovesItOnce) {
  application()->setActivationPolicy(kAccessory);
  server_->clear();
  auto kept = Activations::makeToken();
  auto released = Activations::makeToken();
  released->cancel();
  released.reset();
  // The drop after the cancel took nothing more: the other token still
  // holds the regular policy and no switch waits.
  EXPECT_FALSE(Activations::isEmpty());
  EXPECT_FALSE(Activations::shared()->isDeactivationPending());
  runFor(1s);
  EXPECT_EQ(switchTranscript(), (std::vector<std::string>{"0 regular"}));
  kept.reset();
  EXPECT_TRUE(Activations::isEmpty());
  runFor(1s);
  // The remaining token goes at 1000, so the switch follows at 1100. Had the earlier cancel and
  // drop counted twice, accessory would have come at 100.
  EXPECT_EQ(switchTranscript(), (std::vector<std::string>{"0 regular", "1100 accessory"}));
}

TEST_F(ActivationsTest, ATokenMadeAfterTheSwitchToAccessorySleptButBeforeItRanStillStopsIt) {
  application()->setActivationPolicy(kAccessory);
  server_->clear();
  auto first = Activations::makeToken();
  runFor(1s);
  first->cancel();
  // Lets the switch's task start and reach its sleep. Without this the clock would move before the
  // sleep began, and the sleep would not be over after the advance.
  runUntilIdle();
  // The switch's sleep ends now; the rest of its task waits for the main
  // loop, and the new token comes first.
  time().advance(100ms);
  auto second = Activations::makeToken();
  runFor(1s);
  EXPECT_EQ(switchTranscript(), (std::vector<std::string>{"0 regular"}));
  EXPECT_EQ(application()->activationPolicy(), kRegular);
}

TEST_F(ActivationsTest, TokensMadeTogetherHaveDistinctMacOSIdsAndEachReleaseRemovesItsOwn) {
  // A source that draws the same 16 bits each time: a thousand tokens of a
  // few milliseconds would share ids but for the register.
  auto clock = time().continuous();
  // The register is replaced before shared() is called below, so the tokens come from the one with
  // the fixed source. The date and the drawn number stay the same for all thousand ids, which
  // leaves it to the register to keep them apart.
  Activations::install(Activations::Environment{clock, [] { return kStartDate; }, [] { return std::uint16_t{7}; }});
  std::vector<std::shared_ptr<Activations::Token>> tokens;
  auto activations = Activations::shared();
  for (int index = 0; index < 1000; ++index) {
    auto token = activations->make();
    EXPECT_EQ(token->id().environment(), tolvane::SnowflakeEnvironment::macOS);
    EXPECT_EQ(token->hashValue(), std::hash<Activations::Id>{}(token->id()));
    tokens.push_back(token);
  }
  std::unordered_set<Activations::Id> ids;
  for (const auto& token : tokens) ids.insert(token->id());
  EXPECT_EQ(ids.size(), 1000u);
  EXPECT_FALSE(*tokens[0] == *tokens[1]);
  // The loop stops with one token left, so the register has to be non-empty after each of the 999
  // drops. A release that took another token's entry with it would empty the register early.
  while (tokens.size() > 1) {
    tokens.pop_back();
    ASSERT_FALSE(Activations::isEmpty()) << tokens.size() << " tokens left";
  }
  tokens.clear();
  EXPECT_TRUE(Activations::isEmpty());
}

TEST_F(ActivationsTest, ReleaseOnAnotherThreadReachesTheMainActor) {
  application()->setActivationPolicy(kAccessory);
  server_->clear();
  auto cancelled = Activations::makeToken();
  auto dropped = Activations::makeToken();
  // Two threads cancel one token while a third drops the other's last
  // reference.
  std::thread first([token = cancelled] { token->cancel(); });
  std::thread second([token = cancelled] { token->cancel(); });
  // The reference is moved into the thread, not copied, so this reset is the last one and the
  // token is destroyed off the main thread. The lambda is mutable because reset changes the
  // capture.
  std::thread third([token = std::move(dropped)]() mutable { token.reset(); });
  first.join();
  second.join();
  third.join();
  cancelled.reset();
  // The removals wait for the main loop, which only this thread runs.
  EXPECT_FALSE(Activations::isEmpty());
  runUntilIdle();
  EXPECT_TRUE(Activations::isEmpty());
  runFor(1s);
  // The removals ran without virtual time moving on, so the wait starts at 0 and ends at 100. Two
  // cancels and a later drop of one token still give a single accessory line.
  EXPECT_EQ(switchTranscript(), (std::vector<std::string>{"0 regular", "100 accessory"}));
}

TEST_F(ActivationsTest, ATokenOfAReplacedRegisterReachesNothing) {
  application()->setActivationPolicy(kAccessory);
  auto token = Activations::makeToken();
  auto clock = time().continuous();
  Activations::install(Activations::Environment{clock, [] { return kStartDate; }, [] { return std::uint16_t{7}; }});
  token->cancel();
  EXPECT_TRUE(Activations::isEmpty());
  runFor(1s);
  // A cancel that still reached the old register would have brought accessory after 100 ms.
  // Regular after a full second shows that it did not.
  EXPECT_EQ(application()->activationPolicy(), kRegular);
}

}  // namespace
