// Push-to-talk dictation on the simulated desktop: key events come from the
// world through the event tap's thread, presses are timed in virtual time.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "HotkeysTestSupport.hpp"
#include "TolvaneDesktopApp/GlobalHotkeys/Hotkeys.hpp"
#include "TolvaneDesktopApp/GlobalHotkeys/PushToTalkEventHandler.hpp"
#include "TolvaneMacOSUtils/Keyboard/CGKeyCode+KeyboardModifiers.hpp"

namespace {

using namespace std::chrono_literals;
using namespace tolvane;
namespace AS = ApplicationServices;
using Shortcut = Keyboard::Shortcut;
using Modifiers = Keyboard::Modifiers;

constexpr AS::CGKeyCode kPushToTalkF5 = 96;
constexpr AS::CGKeyCode kA = 0;
constexpr AS::CGKeyCode kLeftCommand = 55;
constexpr AS::CGKeyCode kLeftOption = 58;
constexpr const char* kPushToTalkDictate = "c:t:dictation::-::dictateText";
const std::string kToggle = R"(general.openTolvaneCommand {"id":"c:t:dictation::-::dictateText",)"
                            R"("launchedInternally":true,"launchedViaHotkey":true})";
const std::string kHoldNotice =
    R"(general.dispatchNativeEvent {"domain":"dictation-hud","name":"push-to-talk-state-changed",)"
    R"("data":{"active":true}})";

class PushToTalkTest : public tolvane::testing::HotkeysFixture {
 protected:
  void registerDictation(const Shortcut& shortcut) {
    hotkeys_ = Hotkeys::make({context_, nullptr, time().continuous(), nullptr, nullptr});
    hotkeys_->registerHotkey(kPushToTalkDictate, shortcut, Keyboard::Scope::global);
    runUntilIdle();
  }
  void TearDown() override {
    hotkeys_.reset();
    runUntilIdle();
  }
  std::shared_ptr<PushToTalkEventHandler> handler() const { return hotkeys_->pushToTalkHandler(kPushToTalkDictate); }

  std::shared_ptr<Hotkeys> hotkeys_;
};

TEST_F(PushToTalkTest, ATapShorterThanTheHoldTogglesOnceAndTheKeyUpPasses) {
  registerDictation(Shortcut::keyCode(kPushToTalkF5));
  hold(kPushToTalkF5);
  EXPECT_EQ(pageRequests(), std::vector<std::string>{kToggle});
  EXPECT_EQ(deletedKeyEvents(), 1) << "the press is consumed";
  runFor(300ms);
  release(kPushToTalkF5);
  EXPECT_EQ(deletedKeyEvents(), 1) << "the key-up reaches the frontmost application";
  runFor(1s);
  EXPECT_EQ(pageRequests(), std::vector<std::string>{kToggle}) << "no second toggle, no hold notice";
  EXPECT_FALSE(handler()->isActive());
}

TEST_F(PushToTalkTest, AHoldTogglesOnPressAndReleaseWithTheNoticeAtHalfASecond) {
  registerDictation(Shortcut::keyCode(kPushToTalkF5));
  hold(kPushToTalkF5);
  runFor(499ms);
  EXPECT_EQ(pageRequests(), std::vector<std::string>{kToggle});
  runFor(1ms);
  EXPECT_EQ(pageRequests(), (std::vector<std::string>{kToggle, kHoldNotice}));
  runFor(500ms);
  release(kPushToTalkF5);
  EXPECT_EQ(pageRequests(), (std::vector<std::string>{kToggle, kHoldNotice, kToggle}));
  EXPECT_EQ(deletedKeyEvents(), 2) << "the key-up is consumed";
  EXPECT_FALSE(handler()->isActive());
}

TEST_F(PushToTalkTest, AutoRepeatWhileHeldIsConsumedAndChangesNothing) {
  registerDictation(Shortcut::keyCode(kPushToTalkF5));
  hold(kPushToTalkF5);
  runFor(200ms);
  repeat(kPushToTalkF5);
  repeat(kPushToTalkF5);
  EXPECT_EQ(deletedKeyEvents(), 3);
  EXPECT_EQ(pageRequests(), std::vector<std::string>{kToggle});
  // The timing still runs from the press: the notice comes 0.5 s after it.
  runFor(300ms);
  EXPECT_EQ(pageRequests(), (std::vector<std::string>{kToggle, kHoldNotice}));
}

TEST_F(PushToTalkTest, PausedShortcutsEndAnActivePressWithOneMoreToggle) {
  registerDictation(Shortcut::keyCode(kPushToTalkF5));
  hold(kPushToTalkF5);
  auto pause = Shortcut::Registry::shared().requestPause();
  runUntilIdle();
  hold(kA);
  EXPECT_EQ(pageRequests(), (std::vector<std::string>{kToggle, kToggle}));
  EXPECT_EQ(deletedKeyEvents(), 1) << "the event that met the pause passes";
  EXPECT_FALSE(handler()->isActive());
  release(kA);
  release(kPushToTalkF5);
  EXPECT_EQ(pageRequests().size(), 2U) << "inactive and paused: nothing more";
  pause.reset();
  runUntilIdle();
}

TEST_F(PushToTalkTest, ASecureInputChangeEndsThePressWithoutARequest) {
  registerDictation(Shortcut::keyCode(kPushToTalkF5));
  hold(kPushToTalkF5);
  runFor(200ms);
  secureInput(true);
  EXPECT_FALSE(handler()->isActive());
  runFor(800ms);
  release(kPushToTalkF5);
  EXPECT_EQ(pageRequests(), std::vector<std::string>{kToggle}) << "no notice, no toggle on release";
  EXPECT_EQ(deletedKeyEvents(), 1) << "the later key-up passes";
}

TEST_F(PushToTalkTest, ATwoModifierTapIsReleasedByEitherModifier) {
  for (AS::CGKeyCode lifted : {kLeftOption, kLeftCommand}) {
    SCOPED_TRACE(lifted);
    registerDictation(Shortcut::singleTap({Modifiers::option(), Modifiers::command()}));
    const auto before = pageRequests().size();
    hold(kLeftOption);
    hold(kLeftCommand);
    EXPECT_EQ(pageRequests().size(), before + 1) << "the chord is the press";
    EXPECT_TRUE(handler()->isActive());
    runFor(600ms);
    release(lifted);
    EXPECT_FALSE(handler()->isActive());
    EXPECT_EQ(pageRequests().size(), before + 3) << "notice and the release's toggle";
    release(lifted == kLeftOption ? kLeftCommand : kLeftOption);
    hotkeys_.reset();
    runUntilIdle();
  }
}

// --- The press match ----------------------------------------------------------

struct PressCase {
  const char* name;
  Shortcut shortcut;
  AS::CGKeyCode code;
  std::uint64_t flags;
  std::set<AS::CGKeyCode> held;
  bool matches;
};

TEST_F(PushToTalkTest, ThePressMatchTriesTheEventTheFunctionVariantAndTheHeldModifiers) {
  const std::uint64_t command = 0x100000 | 0x8;
  const std::vector<PressCase> cases{
      {"F5 with the secondary-function flag, Fn up",
       Shortcut::keyCode(kPushToTalkF5),
       kPushToTalkF5,
       0x800000,
       {},
       true},
      {"F5 with the secondary-function flag, Fn down",
       Shortcut::keyCode(kPushToTalkF5),
       kPushToTalkF5,
       0x800000,
       {63},
       false},
      {"F5 plain", Shortcut::keyCode(kPushToTalkF5), kPushToTalkF5, 0, {}, true},
      {"F5 shortcut, another F key with the flag", Shortcut::keyCode(kPushToTalkF5), 97, 0x800000, {}, false},
      {"⌘K as sent", Shortcut::keyCode(Modifiers::command(), 40), 40, command, {}, true},
      {"⌘⇧K with shift held but not in the flags",
       Shortcut::keyCode({Modifiers::command(), Modifiers::shift()}, 40),
       40,
       command,
       {56, kLeftCommand},
       true},
      {"⌘⇧K with nothing more held",
       Shortcut::keyCode({Modifiers::command(), Modifiers::shift()}, 40),
       40,
       command,
       {kLeftCommand},
       false},
      {"⌘⇧K, another key", Shortcut::keyCode({Modifiers::command(), Modifiers::shift()}, 40), 41, command, {56}, false},
      {"key code without modifiers never takes held ones", Shortcut::keyCode(40), 40, 0, {56}, true},
  };
  const auto keyboards = Keyboard::current();
  for (const auto& testCase : cases) {
    AS::CGEvent event;
    event.setType(AS::kCGEventKeyDown);
    event.setIntegerValueField(AS::kCGKeyboardEventKeycode, testCase.code);
    event.setFlags(AS::CGEventFlags{testCase.flags});
    KeyStateReader keyState = [held = testCase.held](AS::CGKeyCode key) { return held.contains(key); };
    EXPECT_EQ(PushToTalkEventHandler::matchesPress(testCase.shortcut, event, keyboards, keyState), testCase.matches)
        << testCase.name;
  }
}

TEST_F(PushToTalkTest, HeldModifiersNameASideOnlyWhenOneKeyOfThePairIsDown) {
  struct HeldCase {
    std::set<AS::CGKeyCode> down;
    Modifiers expected;
  };
  const std::vector<HeldCase> cases{
      {{}, Modifiers()},
      {{55}, Modifiers::command(Modifiers::Trigger::left)},
      {{54}, Modifiers::command(Modifiers::Trigger::right)},
      {{55, 54}, Modifiers::command()},
      {{62, 60}, {Modifiers::control(Modifiers::Trigger::right), Modifiers::shift(Modifiers::Trigger::right)}},
      {{58, 61, 57, 63}, {Modifiers::option(), Modifiers::capslock(), Modifiers::fn()}},
  };
  for (const auto& testCase : cases) {
    KeyStateReader keyState = [down = testCase.down](AS::CGKeyCode key) { return down.contains(key); };
    EXPECT_EQ(PushToTalkEventHandler::heldModifiers(keyState), testCase.expected) << testCase.expected.description();
  }
}

}  // namespace
