// The held-keys record: transitions, the function-flag correction, pruning.
#include <gtest/gtest.h>

#include <set>

#include "TolvaneMacOSUtils/Keyboard/Keyboard+Raw.hpp"

using namespace tolvane;
using AppKit::NSEvent;

namespace {

// Handmade events are fed to `Keyboard::RawEvent::State`, which keeps the held keys and modifiers
// and answers whether an event changed them. Each call also takes a reader that says which keys
// are really down; the tests control it separately from the events, so the two can be made to
// disagree. No monitor or simulated world is involved.
NSEvent keyEvent(NSEvent::EventType type, std::uint16_t keyCode, std::uint64_t flags = 0) {
  NSEvent event;
  event.type = type;
  event.keyCode = keyCode;
  event.modifierFlags = NSEvent::ModifierFlags{flags};
  return event;
}

TEST(KeyboardRawEventTest, KeysAreAddedRepeatsChangeNothingAndReleasesRemove) {
  std::set<std::uint16_t> down;
  KeyStateReader keyState = [&down](ApplicationServices::CGKeyCode code) { return down.contains(code); };
  Keyboard::RawEvent::State state;
  struct Step {
    NSEvent::EventType type;
    std::uint16_t keyCode;
    bool pressed;
    bool changed;
    std::set<std::uint16_t> held;
  };
  const Step steps[] = {{NSEvent::EventType::keyDown, 0, true, true, {0}},
                        {NSEvent::EventType::keyDown, 11, true, true, {0, 11}},
                        {NSEvent::EventType::keyDown, 11, true, false, {0, 11}},
                        {NSEvent::EventType::keyUp, 11, false, true, {0}}};
  for (const auto& step : steps) {
    // The reader's set is updated before the event is received, because the state compares its
    // held keys with it.
    if (step.pressed)
      down.insert(step.keyCode);
    else
      down.erase(step.keyCode);
    EXPECT_EQ(state.receive(keyEvent(step.type, step.keyCode), Keyboard::Scope::global, keyState), step.changed);
    EXPECT_EQ(state.keyCodes, step.held);
  }
  // A key whose release went elsewhere is pruned at the next event.
  down.erase(0);
  // The event concerns key 56, but the change also covers key 0, which the reader no longer
  // reports as down.
  EXPECT_TRUE(state.receive(keyEvent(NSEvent::EventType::flagsChanged, 56, 0x20002), Keyboard::Scope::local, keyState));
  EXPECT_TRUE(state.keyCodes.empty());
  EXPECT_EQ(state.modifiers, Keyboard::Modifiers(ApplicationServices::CGEventFlags{0x20002}));
  state.reset();
  EXPECT_TRUE(Keyboard::RawEvent(state, Keyboard::Scope::local).isEmpty());
}

TEST(KeyboardRawEventTest, TheFunctionFlagCountsOnlyWhileFnIsHeld) {
  std::set<std::uint16_t> down = {123};
  KeyStateReader keyState = [&down](ApplicationServices::CGKeyCode code) { return down.contains(code); };
  Keyboard::RawEvent::State state;
  // The function flag is set while the reader knows only key 123, so the flag is left out of the
  // modifiers. Once 63 is down as well, the same event keeps it.
  state.receive(keyEvent(NSEvent::EventType::keyDown, 123, 0x800000), Keyboard::Scope::local, keyState);
  EXPECT_FALSE(state.modifiers.contains(Keyboard::Modifiers::fn()));
  down.insert(63);
  state.receive(keyEvent(NSEvent::EventType::keyDown, 123, 0x800000), Keyboard::Scope::local, keyState);
  EXPECT_TRUE(state.modifiers.contains(Keyboard::Modifiers::fn()));
  // The fn key itself always counts.
  Keyboard::RawEvent::State fnOnly;
  down = {};
  // Here the reader reports no key at all, so the event's own key code, 63, is what makes the flag
  // count.
  fnOnly.receive(keyEvent(NSEvent::EventType::flagsChanged, 63, 0x800000), Keyboard::Scope::local, keyState);
  EXPECT_TRUE(fnOnly.modifiers.contains(Keyboard::Modifiers::fn()));
}

TEST(KeyboardRawEventTest, CodesAbove126AreNeverKept) {
  // Reports every key as down, so a code can only be refused for its range.
  KeyStateReader keyState = [](ApplicationServices::CGKeyCode) { return true; };
  Keyboard::RawEvent::State state;
  EXPECT_FALSE(state.receive(keyEvent(NSEvent::EventType::keyDown, 127), Keyboard::Scope::local, keyState));
  EXPECT_TRUE(state.keyCodes.empty());
  EXPECT_FALSE(state.keyDown(200, {}));
  // Placed in the set directly, past the check on arrival, to show that pruning applies the limit
  // too and reports the removal as a change.
  state.keyCodes.insert(130);
  EXPECT_TRUE(state.pruneStaleKeyCodes(keyState));
  EXPECT_TRUE(state.keyCodes.empty());
}

}  // namespace
