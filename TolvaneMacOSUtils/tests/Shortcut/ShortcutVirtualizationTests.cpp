// Posting shortcuts and media keys as synthetic events, on a simulated world
// with the default keyboard (U.S. selected; U.S. International; Russian)
// and the default applications (a text editor with a text field).
#include "TolvaneMacOSUtils/Shortcut/Shortcut+Virtualization.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AppKit/NSRunningApplication.hpp"
#include "ApplicationServices/AXUIElement.hpp"
#include "ApplicationServices/AccessibilityService.hpp"
#include "ApplicationServices/EventService.hpp"
#include "Keyboard/KeyboardLayoutIdentifiers.hpp"
#include "SimulatedDesktop/SimulatedAccessibility.hpp"
#include "SimulatedDesktop/SimulatedCarbon.hpp"
#include "SimulatedDesktop/SimulatedEventSystem.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldAccessibility.hpp"
#include "SimulatedDesktop/WorldKeyboard.hpp"
#include "SimulatedDesktop/WorldSeed.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"
#include "TolvaneMacOSUtils/Keyboard/Keyboard+Layouts.hpp"

using namespace tolvane;
namespace AS = ApplicationServices;
using SimulatedDesktop::World;
using Modifiers = Keyboard::Modifiers;
using Trigger = Keyboard::Modifiers::Trigger;
using Shortcut = Keyboard::Shortcut;
using Virtualization = Keyboard::Shortcut::Virtualization;
using VirtualizationError = Virtualization::Error;

namespace {

// One posted event as the world's recorder kept it.
struct Posted {
  // Holds the raw flag bits, so that the expected rows can be written as plain numbers. Equality
  // compares all three fields.
  AS::CGEventType type = AS::kCGEventNull;
  std::uint16_t keyCode = 0;
  std::uint64_t flags = 0;
  bool operator==(const Posted&) const = default;
};

// Only the process identifier is filled in; the tests use the result purely as a target for
// posting.
AppKit::NSRunningApplication applicationOf(pid_t pid) {
  AppKit::NSRunningApplication application;
  application.processIdentifier = pid;
  return application;
}

// ⌘K, then ⌘L.
Shortcut multistepShortcut() {
  // Valid as a shortcut, so in the tests that use it the failure comes from posting and not from
  // the factory.
  return Shortcut::multistep(
      {Shortcut::KeyCodeStep{40, Modifiers::command()}, Shortcut::KeyCodeStep{37, Modifiers::command()}});
}

// The flags are those in force once the key has moved: a modifier's own bit is present in its
// key-down and gone from its key-up.
Posted down(std::uint16_t code, std::uint64_t flags = 0) { return {AS::kCGEventKeyDown, code, flags}; }
Posted up(std::uint16_t code, std::uint64_t flags = 0) { return {AS::kCGEventKeyUp, code, flags}; }

// GoogleTest finds this when it prints a mismatch. The switch back to decimal matters because
// std::hex stays set on the stream.
std::ostream& operator<<(std::ostream& stream, const Posted& posted) {
  return stream << (posted.type == AS::kCGEventKeyDown ? "down "
                    : posted.type == AS::kCGEventKeyUp ? "up "
                                                       : "other ")
                << posted.keyCode << " 0x" << std::hex << posted.flags << std::dec;
}

// Runs each test against a freshly seeded world. The keyboard, event and accessibility services
// are given the shared link and the test's own pid, so what the tested code posts can be read back
// with query().
class VirtualizationTest : public SimulatedDesktop::testing::DesktopFixture {
 protected:
  void SetUp() override {
    seed(SimulatedDesktop::defaultWorldSeedText());
    SimulatedDesktop::installCarbon(sharedLink(), selfPid());
    AS::installEventService(std::make_shared<SimulatedDesktop::SimulatedEventSystem>(sharedLink(), selfPid()));
    AS::installAccessibilityService(
        std::make_shared<SimulatedDesktop::SimulatedAccessibility>(sharedLink(), selfPid()));
  }
  // These installations outlive a test object, so they are undone here and the next test does not
  // meet services tied to this one's world.
  void TearDown() override {
    KeyboardLayouts::resetForTesting();
    AS::installEventService(nullptr);
    AS::installAccessibilityService(nullptr);
  }

  // Tests that post do so without calling this, so the world begins by trusting the test's
  // process; only the refusal needs a call.
  void trust(bool trusted) {
    query("trust", [trusted](World& world) { world.setTrusted(selfPid(), trusted); });
  }
  // The events posted so far, once the world has them.
  std::vector<SimulatedDesktop::PostedEvent> recorded() {
    runUntilIdle();
    // The list grows for the whole test and a later call returns the earlier events again, so
    // callers compare totals or skip the events they have already checked.
    return query("posted", [](World& world) { return world.keyboard().postedEvents(); });
  }
  static std::shared_ptr<const Keyboard> keyboardOf(const std::string& identifier) {
    auto found = TISInputSource::availableInputSources(
        true, [&identifier](TISInputSource::Filter& filter) { filter.identifier = identifier; });
    // Not fatal, because a fatal assertion cannot be used in a function that returns a value. When
    // nothing is found the result is null, so callers must check it.
    EXPECT_EQ(found.size(), 1U) << identifier;
    return found.empty() ? nullptr : Keyboard::make(found.front(), 40);
  }
  pid_t editor() {
    return query("editor", [](World& world) {
      for (const auto& application : world.runningApplications()) {
        if (application.bundleIdentifier == "com.apple.TextEdit") return application.pid;
      }
      // Zero stands for no running editor, which the caller rejects. Spelling out pid_t gives both
      // returns the same type, as the lambda's deduced return type requires.
      return pid_t{0};
    });
  }
};

// Makes keyboard events as the platform does, except that the creation of
// the `failing`-th (1 up) fails; counts event sources made.
struct FailingFactory {
  // Counting begins at 1, so the default 0 lets every event through. Keyboard and system-defined
  // events share the one count.
  int failing = 0;
  // Shared pointers, because factory() hands out lambdas with their own captures: the test still
  // holds the struct and reads through it what those lambdas counted.
  std::shared_ptr<int> made = std::make_shared<int>(0);
  std::shared_ptr<int> sources = std::make_shared<int>(0);
  bool sourceFails = false;

  // Copies the failure settings when called, so they must be set before; a later change does not
  // reach a factory already handed out.
  Virtualization::EventFactory factory() const {
    auto platform = Virtualization::EventFactory::platform();
    return {[sources = sources, fails = sourceFails, platform](AS::CGEventSourceStateID state) {
              // Counted before the failure is decided, so a failed attempt to make a source counts
              // as well.
              ++*sources;
              return fails ? nullptr : platform.createSource(state);
            },
            [made = made, failing = failing, platform](const AS::CGEventSourceRef& source, AS::CGKeyCode key,
                                                       bool keyDown) -> AS::CGEventRef {
              // Only one call fails. With failing at 2, the first event is made, the second is
              // null and later calls would succeed again.
              if (++*made == failing) return nullptr;
              return platform.createKeyboardEvent(source, key, keyDown);
            },
            [made = made, failing = failing, platform](AS::CGSystemDefinedData data,
                                                       AS::CGEventFlags flags) -> AS::CGEventRef {
              if (++*made == failing) return nullptr;
              return platform.createSystemDefined(data, flags);
            }};
  }
};

// A tap presses its modifiers one by one and releases them in reverse, each event carrying the
// flags still held. A key code posts no modifier keys; its modifiers are only flags on the key's
// own two events.
TEST_F(VirtualizationTest, TapsAndKeyCodesPostTheirKeysWithTheHeldFlags) {
  struct Row {
    const char* name;
    Shortcut shortcut;
    std::vector<Posted> events;
    AS::CGEventSourceStateID state;
  };
  // Command is 0x100000 and shift 0x20000, so both held give 0x120000, and releasing shift leaves
  // 0x100000. Naming a side adds a low bit, as in 0x80000 + 0x40 for right option. A double tap
  // carries no flags at all, even while its key is down. Taps expect the HID system state as their
  // source and key codes the combined session state.
  const std::vector<Row> rows{
      {"command and shift",
       Shortcut::singleTap({Modifiers::command(), Modifiers::shift()}),
       {down(55, 0x100000), down(56, 0x120000), up(56, 0x100000), up(55, 0)},
       AS::kCGEventSourceStateHIDSystemState},
      {"right option",
       Shortcut::singleTap(Modifiers::option(Trigger::right)),
       {down(61, 0x80040), up(61, 0)},
       AS::kCGEventSourceStateHIDSystemState},
      // Both command keys: the first key-up takes the family bit, so the
      // left side bit left over makes no flag.
      {"both commands",
       Shortcut::singleTap({Modifiers::command(Trigger::left), Modifiers::command(Trigger::right)}),
       {down(55, 0x100008), down(54, 0x100018), up(54, 0), up(55, 0)},
       AS::kCGEventSourceStateHIDSystemState},
      {"caps lock and fn",
       Shortcut::singleTap({Modifiers::capslock(), Modifiers::fn()}),
       {down(57, 0x10000), down(63, 0x810000), up(63, 0x10000), up(57, 0)},
       AS::kCGEventSourceStateHIDSystemState},
      {"double right command",
       Shortcut::doubleTap(Modifiers::command(Trigger::right)),
       {down(54), up(54), down(54), up(54)},
       AS::kCGEventSourceStateHIDSystemState},
      {"command V",
       Shortcut::keyCode(Modifiers::command(), 9),
       {down(9, 0x100000), up(9, 0x100000)},
       AS::kCGEventSourceStateCombinedSessionState},
      {"V alone", Shortcut::keyCode(9), {down(9), up(9)}, AS::kCGEventSourceStateCombinedSessionState},
  };
  // Earlier rows' events stay in the recorder, so each row checks only those from this index on.
  std::size_t seen = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    row.shortcut.virtualize();
    auto all = recorded();
    // Fatal, because the loop below relies on the number of new events, and a wrong count would
    // shift the rows that follow.
    ASSERT_EQ(all.size(), seen + row.events.size());
    std::vector<Posted> events;
    for (std::size_t index = seen; index < all.size(); ++index) {
      const auto& entry = all[index];
      events.push_back({entry.event.type(),
                        static_cast<std::uint16_t>(entry.event.getIntegerValueField(AS::kCGKeyboardEventKeycode)),
                        entry.event.flags().rawValue});
      // Neither a pid nor a tap location: the annotated session's entry.
      EXPECT_EQ(entry.entry.location, AS::kCGAnnotatedSessionEventTap);
      EXPECT_FALSE(entry.entry.pid);
      EXPECT_EQ(entry.event.sourceStateID(), row.state);
      EXPECT_EQ(entry.poster, selfPid());
    }
    EXPECT_EQ(events, row.events);
    seen = all.size();
  }
}

// Each of the four calls posts a key-down and a key-up, so events 0 and 1 belong to the first
// call, 2 and 3 to the second, and so on. The pids need not belong to running applications, since
// only the recorded entry is read.
TEST_F(VirtualizationTest, APidTakesTheEventsAndTheTapLocationIsThenIgnored) {
  auto shortcut = Shortcut::keyCode(Modifiers::command(), 9);
  shortcut.virtualize(pid_t{4242}, nullptr, AS::kCGHIDEventTap);
  shortcut.virtualize(applicationOf(4343));
  // The typed empty optional picks the overload that takes an application; the next call does the
  // same for the one that takes a pid.
  shortcut.virtualize(std::optional<AppKit::NSRunningApplication>{}, nullptr, AS::kCGSessionEventTap);
  shortcut.virtualize(std::optional<pid_t>{}, nullptr, AS::kCGHIDEventTap, Foundation::CGPoint{12, -7.5});
  auto all = recorded();
  ASSERT_EQ(all.size(), 8U);
  for (int index : {0, 1}) {
    EXPECT_EQ(all[index].entry.pid, 4242);
    EXPECT_FALSE(all[index].entry.location);
  }
  for (int index : {2, 3}) EXPECT_EQ(all[index].entry.pid, 4343);
  // No application: the stream, at the location given.
  for (int index : {4, 5}) {
    EXPECT_FALSE(all[index].entry.pid);
    EXPECT_EQ(all[index].entry.location, AS::kCGSessionEventTap);
  }
  for (int index : {6, 7}) {
    EXPECT_EQ(all[index].entry.location, AS::kCGHIDEventTap);
    EXPECT_EQ(all[index].event.location(), (Foundation::CGPoint{12, -7.5}));
  }
  // The first call gave no point, so its events keep the default one.
  EXPECT_EQ(all[0].event.location(), Foundation::CGPoint{});
}

// The multistep shortcut shows that permission is checked before the kind: with trust it fails as
// unsupported, here it must report the missing permission.
TEST_F(VirtualizationTest, WithoutTrustNothingIsPostedWhateverTheShortcut) {
  trust(false);
  for (const auto& shortcut : {Shortcut::singleTap(Modifiers::command()), multistepShortcut()}) {
    SCOPED_TRACE(shortcut.description());
    try {
      shortcut.virtualize();
      ADD_FAILURE() << "posted without trust";
    } catch (const VirtualizationError& error) {
      EXPECT_TRUE(error.as<VirtualizationError::AccessibilityPermissionsNotGranted>());
      // The code is the position of the case in the error type, as the last test checks.
      EXPECT_EQ(error.errorCode(), 4);
    }
  }
  EXPECT_TRUE(recorded().empty());
}

// The kind is rejected before anything is made, and the factory's counter shows that no source was
// asked for.
TEST_F(VirtualizationTest, AMultistepShortcutIsUnsupportedAndMakesNoEventSource) {
  auto multistep = multistepShortcut();
  FailingFactory counting;
  try {
    Virtualization::post(multistep, {}, nullptr, counting.factory());
    ADD_FAILURE() << "posted a multistep shortcut";
  } catch (const VirtualizationError& error) {
    const auto* unsupported = error.as<VirtualizationError::UnsupportedShortcut>();
    ASSERT_TRUE(unsupported);
    EXPECT_EQ(unsupported->shortcut, multistep);
  }
  EXPECT_EQ(*counting.sources, 0);
  EXPECT_TRUE(recorded().empty());
}

// Two cases share this test: first a source from the caller, then no source together with a
// factory that cannot make one.
TEST_F(VirtualizationTest, TheCallersEventSourceIsUsedAndGetsTheLocalEventsFilter) {
  auto source = AS::CGEventSourceCreate(AS::kCGEventSourceStatePrivate);
  FailingFactory counting;
  Virtualization::post(Shortcut::singleTap(Modifiers::command()), {std::nullopt, source, std::nullopt, std::nullopt},
                       nullptr, counting.factory());
  // The filter is set on the caller's own object, so the change remains visible there after
  // posting.
  EXPECT_EQ(source->localEventsFilter(AS::kCGEventSuppressionStateSuppressionInterval), 3U);
  EXPECT_EQ(*counting.sources, 0);
  auto all = recorded();
  ASSERT_EQ(all.size(), 2U);
  // A tap without a caller's source reports the HID system state, so the private state shows that
  // the given source was used.
  EXPECT_EQ(all[0].event.sourceStateID(), AS::kCGEventSourceStatePrivate);

  FailingFactory failing;
  failing.sourceFails = true;
  try {
    Virtualization::post(Shortcut::keyCode(9), {}, nullptr, failing.factory());
    ADD_FAILURE() << "posted without a source";
  } catch (const VirtualizationError& error) {
    EXPECT_TRUE(error.as<VirtualizationError::EventSourceCreationFailed>());
  }
  // Still the two events from the first half: the failure posted nothing.
  EXPECT_EQ(recorded().size(), 2U);
}

// All events are made before the first is posted, so even a failure at the last one leaves the
// recorder empty. The error carries the key and the flags that the missing event would have had.
TEST_F(VirtualizationTest, AnEventThatCannotBeMadeFailsTheWholePostingWithItsKeyAndFlags) {
  struct Row {
    const char* name;
    Shortcut shortcut;
    int failing;
    VirtualizationError::Case error;
  };
  // Command with shift makes four events in the order 55 down, 56 down, 56 up, 55 up. Failing the
  // third therefore names key 56 with 0x100000, as shift is already released. A key code without
  // modifiers reports no flags, which is not the same as the zero flags of a tap's last release.
  const std::vector<Row> rows{
      {"tap, second key-down", Shortcut::singleTap({Modifiers::command(), Modifiers::shift()}), 2,
       VirtualizationError::KeyPressEventCreationFailed{56, AS::CGEventFlags{0x120000}}},
      {"tap, first key-up", Shortcut::singleTap({Modifiers::command(), Modifiers::shift()}), 3,
       VirtualizationError::KeyReleaseEventCreationFailed{56, AS::CGEventFlags{0x100000}}},
      {"tap, last key-up", Shortcut::singleTap({Modifiers::command(), Modifiers::shift()}), 4,
       VirtualizationError::KeyReleaseEventCreationFailed{55, AS::CGEventFlags{0}}},
      {"double tap", Shortcut::doubleTap(Modifiers::command(Trigger::right)), 4,
       VirtualizationError::KeyReleaseEventCreationFailed{54, AS::CGEventFlags{0}}},
      {"key code with modifiers", Shortcut::keyCode(Modifiers::command(), 9), 2,
       VirtualizationError::KeyReleaseEventCreationFailed{9, AS::CGEventFlags{0x100000}}},
      {"key code without modifiers", Shortcut::keyCode(9), 1,
       VirtualizationError::KeyPressEventCreationFailed{9, std::nullopt}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // A new factory for each row, so that its count starts again from zero.
    FailingFactory factory{row.failing};
    try {
      Virtualization::post(row.shortcut, {}, nullptr, factory.factory());
      ADD_FAILURE() << "posted";
    } catch (const VirtualizationError& error) {
      EXPECT_TRUE(error.value() == row.error) << "case " << error.value().index();
    }
  }
  // Checked once after all rows, since one posted event from any of them would remain in the
  // recorder.
  EXPECT_TRUE(recorded().empty());
}

// The search order is the equivalent in the selected layout, then the fallback in the ASCII
// layout, then the equivalent in the ASCII layout. In the row with "a" and "b" on Russian the
// first search fails and the second finds "b" at code 11, so "a" at code 0 is not reached.
TEST_F(VirtualizationTest, AKeyEquivalentIsLookedUpInTheSelectedLayoutThenTheASCIIOne) {
  auto us = keyboardOf(kUS);
  auto international = keyboardOf(kInternational);
  auto russian = keyboardOf("com.apple.keylayout.Russian");
  // keyboardOf can return null, and the rows and the last check dereference these.
  ASSERT_TRUE(us && international && russian);
  struct Row {
    const char* name;
    // The selected layout comes first and the ASCII one second; swapping them would reverse the
    // search order.
    Keyboard::Pair keyboards;
    Shortcut shortcut;
    std::uint16_t code;
  };
  const std::vector<Row> rows{
      {"ASCII layout selected", {us, us}, Shortcut::keyEquivalent(Modifiers::command(), "v"), 9},
      // The selected layout types it: its key, the fallback unused.
      {"selected types it", {international, us}, Shortcut::keyEquivalent(Modifiers::command(), "a", "b"), 0},
      {"Cyrillic letter", {russian, us}, Shortcut::keyEquivalent(Modifiers::command(), "\u0444"), 0},
      // The selected layout does not type it: the fallback in the ASCII
      // layout comes before the equivalent there.
      {"fallback first", {russian, us}, Shortcut::keyEquivalent(Modifiers::command(), "a", "b"), 11},
      // The fallback is only ever looked up in the ASCII layout, where this
      // Cyrillic one is not: the equivalent there.
      {"fallback only in ASCII", {russian, us}, Shortcut::keyEquivalent(Modifiers::command(), "z", "\u0444"), 6},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto keyboards = row.keyboards;
    // Builds the events without posting them, so the recorder stays empty and the choice of key
    // can be checked for layouts that are not selected in the world.
    auto events = Virtualization::events(
        row.shortcut, AS::CGEventSourceCreate(AS::kCGEventSourceStateHIDSystemState), [keyboards] { return keyboards; },
        Virtualization::EventFactory::platform());
    ASSERT_EQ(events.size(), 2U);
    EXPECT_EQ(AS::CGEventGetIntegerValueField(events[0], AS::kCGKeyboardEventKeycode), row.code);
    EXPECT_EQ(AS::CGEventGetType(events[1]), AS::kCGEventKeyUp);
    EXPECT_EQ(AS::CGEventGetFlags(events[0]), AS::CGEventFlags{0x100000});
  }

  // The lookup finds neither text, so posting fails. The error names the equivalent, not the
  // fallback, and the selected keyboard, not the ASCII one.
  try {
    Virtualization::post(Shortcut::keyEquivalent(Modifiers::command(), "\u20ac", "\u00a3"), {}, [russian, us] {
      return Keyboard::Pair{russian, us};
    });
    ADD_FAILURE() << "posted an untypable equivalent";
  } catch (const VirtualizationError& error) {
    const auto* unsupported = error.as<VirtualizationError::UnsupportedKeyEquivalent>();
    ASSERT_TRUE(unsupported);
    EXPECT_EQ(unsupported->keyEquivalent, "\u20ac");
    ASSERT_TRUE(unsupported->keyboard);
    EXPECT_EQ(*unsupported->keyboard, *russian);
  }
  EXPECT_TRUE(recorded().empty());
}

// Follows keys the whole way, from the lookup through the posted events to the text that the
// simulated application receives.
TEST_F(VirtualizationTest, KeysPostedToASimulatedEditorTypeIntoItsTextField) {
  auto pid = editor();
  ASSERT_NE(pid, 0);
  // The editor's text field (its window's first child) has the focus.
  query("focus", [pid](World& world) {
    // Without a focused element the typed keys would have no field to go to; element 3 is the one
    // that fieldText reads.
    world.accessibility().setAttribute({pid, AS::AXUIElementRef::kApplicationElement},
                                       SimulatedDesktop::ax::kFocusedUIElement, AS::elementObject({pid, 3}));
  });
  auto fieldText = [this, pid] {
    runUntilIdle();
    return query("field", [pid](World& world) {
      auto value = world.accessibility().copyAttributeValue({pid, 3}, SimulatedDesktop::ax::kValue);
      const auto* text = value.value ? value.value->get<std::string>() : nullptr;
      return text ? *text : std::string("<none>");
    });
  };
  ASSERT_EQ(fieldText(), "");
  // Through the system's keyboard pair, to the editor's pid.
  for (const auto* letter : {"h", "i"}) Shortcut::keyEquivalent(letter).virtualize(pid);
  // The equivalent is the unshifted "1"; with shift held the editor receives "!", which makes the
  // text "hi!".
  Shortcut::keyEquivalent(Modifiers::shift(), "1").virtualize(applicationOf(pid));
  // A command is not text.
  Shortcut::keyEquivalent(Modifiers::command(), "s").virtualize(pid);
  EXPECT_EQ(fieldText(), "hi!");
  // With U.S. International selected the acute is a dead key: it marks the
  // letter that follows.
  ASSERT_TRUE(keyboard().setInputSource(kInternational));
  // The change of layout must be complete before the next lookup and the next key, or both could
  // still use the U.S. layout.
  runUntilIdle();
  // Posted by code to press the dead key itself. The field gains nothing until "e" follows, and
  // then one composed letter.
  Shortcut::keyCode(39).virtualize(pid);
  Shortcut::keyEquivalent("e").virtualize(pid);
  EXPECT_EQ(fieldText(), "hi!\u00e9");
}

// The two events are a press and a release, told apart by the state value. It appears both as the
// flags and in the low half of the data: for the press, 16 << 16 is 0x100000, and with 0xA00 that
// makes 0x100A00.
TEST_F(VirtualizationTest, AMediaKeyIsPostedAsTwoSystemDefinedEvents) {
  Keys::virtualize(Keys::Media::playPause);
  auto all = recorded();
  ASSERT_EQ(all.size(), 2U);
  const std::int64_t raw = 16;
  for (std::size_t index = 0; index < 2; ++index) {
    std::int64_t state = index == 0 ? 0xA00 : 0xB00;
    const auto& event = all[index].event;
    EXPECT_EQ(event.type(), AS::kCGEventSystemDefined);
    EXPECT_EQ(event.flags(), AS::CGEventFlags{static_cast<std::uint64_t>(state)});
    EXPECT_EQ(event.systemDefinedData(), (AS::CGSystemDefinedData{8, (raw << 16) | state, -1}));
    // Media keys go in at the HID tap, while shortcuts without a given location use the annotated
    // session.
    EXPECT_EQ(all[index].entry.location, AS::kCGHIDEventTap);
  }
}

// The release in the second row fails after the press was made, and still nothing is posted. The
// errors report empty flags, not the state value that the event itself would carry, and 20 is the
// raw code of the rewind key.
TEST_F(VirtualizationTest, AMediaKeyWhoseEventCannotBeMadeIsNotPostedAtAll) {
  struct Row {
    int failing;
    VirtualizationError::Case error;
  };
  for (const auto& row :
       std::vector<Row>{{1, VirtualizationError::KeyPressEventCreationFailed{20, AS::CGEventFlags{}}},
                        {2, VirtualizationError::KeyReleaseEventCreationFailed{20, AS::CGEventFlags{}}}}) {
    SCOPED_TRACE(row.failing);
    FailingFactory factory{row.failing};
    try {
      Virtualization::postMediaKey(Keys::Media::rewind, factory.factory());
      ADD_FAILURE() << "posted";
    } catch (const VirtualizationError& error) {
      EXPECT_TRUE(error.value() == row.error);
    }
  }
  EXPECT_TRUE(recorded().empty());
}

// Adding or reordering cases of the error type changes these numbers, which callers can also see.
TEST_F(VirtualizationTest, TheErrorsCodeIsItsCasesOrdinal) {
  EXPECT_EQ(VirtualizationError(VirtualizationError::KeyPressEventCreationFailed{}).errorCode(), 0);
  EXPECT_EQ(VirtualizationError(VirtualizationError::UnsupportedKeyEquivalent{}).errorCode(), 2);
  EXPECT_EQ(VirtualizationError(VirtualizationError::NoEventsGenerated{}).errorCode(), 6);
  // The domain is a fixed text that travels with the converted error, so renaming the type must
  // not change it unnoticed.
  EXPECT_EQ(VirtualizationError(VirtualizationError::NoEventsGenerated{}).nsError().domain(),
            "TolvaneMacOSUtils.Keyboard.Shortcut.Virtualization.Error");
}

}  // namespace
