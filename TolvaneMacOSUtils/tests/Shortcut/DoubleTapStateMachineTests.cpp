/*
 * Feeds scripted sequences of modifier and key states to the double-tap state machine and checks
 * which step fires and from which side. The table test builds one machine per case, passes its
 * steps to process() in order, and compares each return value plus the direction read after a
 * firing step. The other tests cover how a target becomes a base and a side set, a target that
 * names no modifier family, and what enterLockout() and reset() do to a tap in progress. No real
 * time passes: the instants are made from plain millisecond numbers, so the window can be tested
 * to the millisecond.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "TolvaneLog/SystemLog.hpp"
#include "TolvaneLogTesting/RecordingSystemLog.hpp"
#include "TolvaneMacOSUtils/Shortcut/Shortcut+DoubleTapStateMachine.hpp"

namespace tolvane {
namespace {

using Machine = Keyboard::Shortcut::DoubleTapStateMachine;
using Modifiers = Keyboard::Modifiers;
using Trigger = Modifiers::Trigger;
using std::chrono::milliseconds;

// One raw event: when, what is held, and whether it completes a double tap.
struct Step {
  // Counted from the start of the case, not from the previous step. The steps of a case are listed
  // in rising order.
  int atMs;
  Modifiers modifiers;
  // Each step is a full snapshot, so a key that stays down has to be repeated in every step until
  // it is let go.
  std::set<std::uint16_t> keys;
  bool fires;
};

struct Case {
  // Becomes the suffix of the googletest name, so it must be unique in the table and hold only
  // letters, digits or underscores.
  std::string name;
  // A target without a side accepts taps from either side; one with a side ignores taps of the
  // other.
  Modifiers target;
  std::vector<Step> steps;
  // The direction of the last firing step.
  std::optional<Trigger> direction;
};

const Modifiers kNone;
const Modifiers kLeftCommand = Modifiers::command(Trigger::left);
const Modifiers kRightCommand = Modifiers::command(Trigger::right);
const Modifiers kBothCommands = kLeftCommand | kRightCommand;
constexpr std::uint16_t kK = 40;

ClockInstant at(int ms) { return ClockInstant{milliseconds(ms)}; }

class DoubleTapStateMachineTable : public ::testing::TestWithParam<Case> {};

TEST_P(DoubleTapStateMachineTable, FiresExactlyWhereExpected) {
  const Case& c = GetParam();
  Machine machine(c.target);
  std::optional<Trigger> direction;
  for (std::size_t index = 0; index < c.steps.size(); ++index) {
    const Step& step = c.steps[index];
    bool fired = machine.process(step.modifiers, step.keys, at(step.atMs));
    EXPECT_EQ(fired, step.fires) << "step " << index << " at " << step.atMs << " ms";
    // Read only right after a firing step, so later steps that do not fire cannot change the value
    // compared below.
    if (fired) direction = machine.lastTriggerDirection();
  }
  // An empty direction can mean that nothing fired or that a modifier without sides fired, as caps
  // lock does. The check on each step tells the two apart.
  EXPECT_EQ(direction, c.direction);
}

// The window runs from press to press and includes its end. In the second case the press at 350 is
// too late for the one at 0 and starts a new pair, so 650, exactly 300 ms later, fires; the third
// case moves it to 651 and nothing fires. In the first case 320 is only 70 ms after 250, yet it
// does not fire, because the press at 250 already completed a pair.
INSTANTIATE_TEST_SUITE_P(
    Cases, DoubleTapStateMachineTable,
    ::testing::Values(
        Case{"tapsAt0And250Fire",
             Modifiers::command(),
             {{0, kLeftCommand, {}, false},
              {80, kNone, {}, false},
              {250, kLeftCommand, {}, true},
              {300, kNone, {}, false},
              {320, kLeftCommand, {}, false}},
             Trigger::left},
        Case{"secondPressAt350IsANewFirstPress",
             Modifiers::command(),
             {{0, kLeftCommand, {}, false},
              {100, kNone, {}, false},
              {350, kLeftCommand, {}, false},
              {500, kNone, {}, false},
              {650, kLeftCommand, {}, true}},
             Trigger::left},
        Case{"secondPressAfterTheWindowOfTheNewFirstPressDoesNotFire",
             Modifiers::command(),
             {{0, kLeftCommand, {}, false},
              {100, kNone, {}, false},
              {350, kLeftCommand, {}, false},
              {500, kNone, {}, false},
              {651, kLeftCommand, {}, false}},
             std::nullopt},
        Case{"secondPressAtExactly300Fires",
             Modifiers::command(),
             {{0, kRightCommand, {}, false}, {100, kNone, {}, false}, {300, kRightCommand, {}, true}},
             Trigger::right},
        Case{"longHoldExpires",
             Modifiers::command(),
             {{0, kLeftCommand, {}, false},
              {500, kNone, {}, false},
              {520, kLeftCommand, {}, false},
              {560, kNone, {}, false},
              {600, kLeftCommand, {}, true}},
             Trigger::left},
        Case{"keyBetweenLocksOut",
             Modifiers::command(),
             {{0, kLeftCommand, {}, false},
              {20, kLeftCommand, {kK}, false},
              {40, kLeftCommand, {}, false},
              {60, kNone, {}, false},
              {100, kLeftCommand, {}, false}},
             std::nullopt},
        Case{"shiftHeldIsForeign",
             Modifiers::command(),
             {{0, Modifiers::shift(Trigger::left), {}, false},
              {10, Modifiers::shift(Trigger::left) | kLeftCommand, {}, false},
              {50, Modifiers::shift(Trigger::left), {}, false},
              {100, Modifiers::shift(Trigger::left) | kLeftCommand, {}, false}},
             std::nullopt},
        Case{"secondSideWhileFirstHeldLocksOutUntilBothUp",
             Modifiers::command(),
             {{0, kLeftCommand, {}, false},
              {20, kBothCommands, {}, false},
              {40, kRightCommand, {}, false},
              {60, kNone, {}, false},
              {80, kLeftCommand, {}, false},
              {100, kNone, {}, false},
              {120, kLeftCommand, {}, true}},
             Trigger::left},
        Case{"rightTargetIgnoresLeftTaps",
             kRightCommand,
             {{0, kLeftCommand, {}, false},
              {50, kNone, {}, false},
              {100, kLeftCommand, {}, false},
              {150, kNone, {}, false},
              {200, kRightCommand, {}, false},
              {250, kNone, {}, false},
              {280, kRightCommand, {}, true}},
             Trigger::right},
        Case{"capsLockFollowsItsFlagWithoutDirection",
             Modifiers::capslock(),
             {{0, Modifiers::capslock(), {}, false}, {50, kNone, {}, false}, {100, Modifiers::capslock(), {}, true}},
             std::nullopt},
        Case{"twoTapsWhileAKeyStaysDownAreNoDoubleTap",
             Modifiers::command(),
             {{0, kNone, {kK}, false},
              {10, kLeftCommand, {kK}, false},
              {40, kNone, {kK}, false},
              {80, kLeftCommand, {kK}, false},
              {120, kNone, {kK}, false}},
             std::nullopt},
        Case{"keyHeldBeforeFirstPressDoesNotArm",
             Modifiers::command(),
             {{0, kNone, {kK}, false},
              {10, kLeftCommand, {kK}, false},
              {20, kLeftCommand, {}, false},
              {30, kNone, {}, false},
              {40, kLeftCommand, {}, false}},
             std::nullopt}),
    [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

TEST(DoubleTapStateMachineTests, CreationChoosesBaseAndSides) {
  Machine generic(Modifiers::command());
  EXPECT_EQ(generic.base(), Machine::BaseModifier::command);
  // A target that names no side must end up with both side bits set, which is why the table's
  // side-less command cases can fire from the left or the right.
  EXPECT_EQ(generic.allowedSides().rawValue, 3);
  EXPECT_EQ(generic.phase().kind, Machine::Phase::Kind::idle);
  // The table's timings are built around this default. If it changes, boundary cases such as 300,
  // 350, 650 and 651 ms have to change with it.
  EXPECT_EQ(generic.timeout(), milliseconds(300));

  Machine left(Modifiers::option(Trigger::left));
  EXPECT_EQ(left.base(), Machine::BaseModifier::option);
  EXPECT_EQ(left.allowedSides().rawValue, Machine::SideSet::kLeft);

  Machine function(Modifiers::fn());
  EXPECT_EQ(function.base(), Machine::BaseModifier::function);
  // The function modifier has no left and right variants, so its side set stays empty instead of
  // holding both sides.
  EXPECT_TRUE(function.allowedSides().isEmpty());
}

TEST(DoubleTapStateMachineTests, TargetWithoutFamilyIsLoggedAndInert) {
  // Recording starts before the machine exists, so that a message logged during construction is
  // captured too.
  testing::LoggingScope logging;
  Log::setSystemLogs(Log::SystemSettings(false, false));
  // A side bit alone names no family.
  Machine machine(Modifiers(0x0002));
  EXPECT_EQ(machine.base(), Machine::BaseModifier::unknown);
  bool anyFired = false;
  // Presses at 0 and 100 with a release at 50 would be a double tap for a command target, so the
  // silence here comes from the target and not from the timing.
  for (int ms : {0, 50, 100}) {
    anyFired |= machine.process(ms == 50 ? kNone : kLeftCommand, {}, at(ms));
  }
  EXPECT_FALSE(anyFired);
  auto texts = logging.systemLog().texts();
  // Construction and three process() calls together leave one message, so the log is not filled
  // again with every event.
  ASSERT_EQ(texts.size(), 1U);
  EXPECT_NE(texts[0].find("Double-tap state machine received unsupported modifier target"), std::string::npos);
}

TEST(DoubleTapStateMachineTests, LockoutAndResetForgetAPressUnderWay) {
  Machine machine(Modifiers::command());
  machine.process(kLeftCommand, {}, at(0));
  machine.process(kNone, {}, at(50));
  // The first tap is complete at this point, pressed at 0 and released at 50. Without the lockout,
  // the press at 100 would fall inside the window and fire.
  machine.enterLockout();
  EXPECT_FALSE(machine.process(kLeftCommand, {}, at(100)));
  EXPECT_EQ(machine.phase().kind, Machine::Phase::Kind::lockout);

  machine.reset();
  EXPECT_EQ(machine.phase().kind, Machine::Phase::Kind::idle);
  // The remembered snapshot has to be cleared along with the phase. If it still showed command as
  // held, the next call would see no change from up to down and would not arm.
  EXPECT_EQ(machine.previousSnapshot(), Machine::Snapshot{});
  // After a reset the held command is a fresh press edge again.
  EXPECT_FALSE(machine.process(kLeftCommand, {}, at(110)));
  EXPECT_EQ(machine.phase().kind, Machine::Phase::Kind::pressed);
}

}  // namespace
}  // namespace tolvane
