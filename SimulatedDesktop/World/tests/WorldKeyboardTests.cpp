/*
 * Follows simulated key events from where they enter to what they cause: event taps, hot keys, the
 * target application or focused field, and the journal. The routing rules are checked first as a
 * plain function over a table of facts, then through fixtures that run a whole world. In those,
 * state is touched inside query(), and runUntilIdle() or runFor() lets queued work and the
 * simulated clock move on before results are read. Taps and applications that answer by hand show
 * what waits for an answer, and what happens when none comes. The last fixture relies on the
 * seeded world's own layouts and hot keys in place of a test table.
 */
#include "SimulatedDesktop/WorldKeyboard.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "ApplicationServices/AXUIElement.hpp"
#include "ApplicationServices/AXValue.hpp"
#include "Carbon/CarbonEvents.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldAccessibility.hpp"
#include "SimulatedDesktop/WorldApplicationLayer.hpp"
#include "SimulatedDesktop/WorldHotKeys.hpp"
#include "SimulatedDesktop/WorldInputSources.hpp"
#include "SimulatedDesktop/WorldSeed.hpp"
#include "SimulatedDesktop/WorldSymbolicHotKeys.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"

using namespace SimulatedDesktop;
using namespace std::chrono_literals;
namespace AS = ApplicationServices;

namespace {

// A tiny U.S. table: letters a, s, d, k and space; shift gives capitals.
std::optional<std::string> usLetters(AS::CGKeyCode key, AS::CGEventFlags flags) {
  // Keys outside this map answer nullopt, which makes their characters untypable: type("az") fails
  // further down because no key here gives "z".
  static const std::map<AS::CGKeyCode, std::string> kKeys{{0, "a"}, {1, "s"}, {2, "d"}, {40, "k"}, {49, " "}};
  auto found = kKeys.find(key);
  if (found == kKeys.end()) return std::nullopt;
  std::string text = found->second;
  // Lower and upper case are 32 apart in ASCII, so "a" (97) becomes "A" (65). Space is left out
  // because 32 - 32 would turn it into a NUL character.
  if (flags.contains(AS::CGEventFlags::maskShift()) && text != " ") text[0] = static_cast<char>(text[0] - 32);
  return text;
}

// The route is compared whole, so a wrong tap order or monitor list fails a case just as a wrong
// target does. The name is printed to tell the cases apart.
struct RouteCase {
  const char* name;
  KeyEntry entry;
  AS::CGEventType type;
  KeyRoute expected;
};

// Hardware taps come before session taps. Within one location a later head insert goes in front of
// an earlier one, and tail appends follow, so a hardware key-down meets 4, 3, 2 and then 1. Tap 5
// is the one entry with false before its last number, and it appears in no route.
TEST(KeyRouting, TapsInOrderThenHotKeysThenTheTargetThenGlobalMonitors) {
  constexpr auto kDown = AS::CGEventMaskBit(AS::kCGEventKeyDown);
  constexpr auto kUp = AS::CGEventMaskBit(AS::kCGEventKeyUp);
  KeyRoutingFacts facts;
  facts.taps = {
      {1, 10, AS::kCGSessionEventTap, AS::kCGTailAppendEventTap, false, kDown, true, 1},
      {2, 10, AS::kCGHIDEventTap, AS::kCGTailAppendEventTap, false, kDown | kUp, true, 2},
      {3, 11, AS::kCGHIDEventTap, AS::kCGHeadInsertEventTap, false, kDown, true, 3},
      {4, 11, AS::kCGHIDEventTap, AS::kCGHeadInsertEventTap, false, kDown, true, 4},
      {5, 12, AS::kCGHIDEventTap, AS::kCGHeadInsertEventTap, false, kDown, false, 5},
  };
  facts.frontmost = 10;
  facts.applications = {10, 11};
  // Process 12 watches key-downs but is not among the applications, so it never gets a copy. The
  // target is left out too: with 10 as target just 11 is told, and with 5000000 as target both 10
  // and 11 are. A key-up reaches no monitor, since the masks hold key-down alone.
  facts.globalMonitors = {{10, kDown}, {11, kDown}, {12, kDown}};
  const std::vector<RouteCase> cases{
      {"hardware key-down",
       {AS::kCGHIDEventTap, {}},
       AS::kCGEventKeyDown,
       {{4, 3, 2, 1}, true, 10, KeyDestination::application, {11}}},
      {"key-up passes only the taps that watch it",
       {AS::kCGHIDEventTap, {}},
       AS::kCGEventKeyUp,
       {{2}, true, 10, KeyDestination::application, {}}},
      {"posted at the session skips the hardware taps",
       {AS::kCGSessionEventTap, {}},
       AS::kCGEventKeyDown,
       {{1}, true, 10, KeyDestination::application, {11}}},
      {"posted to a simulated pid",
       {{}, 5000000},
       AS::kCGEventKeyDown,
       {{}, false, 5000000, KeyDestination::focusedElement, {10, 11}}},
      {"posted to our own pid", {{}, 11}, AS::kCGEventKeyDown, {{}, false, 11, KeyDestination::application, {10}}},
  };
  // An event posted to a pid passes no taps and no hot keys, whichever process is frontmost. Its
  // destination depends on the pid: 11 is in the applications list and gets the event itself,
  // while 5000000 is not, so the focused element is the destination.
  for (const auto& testCase : cases) {
    EXPECT_EQ(routeKeyEvent(facts, testCase.type, testCase.entry), testCase.expected) << testCase.name;
  }
  // With nobody frontmost the event has no target, yet hot keys are still tried and both monitors
  // are told, as there is no target to leave out. Entering at the annotated session location skips
  // the session tap as well as the hardware ones.
  facts.frontmost.reset();
  EXPECT_EQ(routeKeyEvent(facts, AS::kCGEventKeyDown, {AS::kCGAnnotatedSessionEventTap, {}}),
            (KeyRoute{{}, true, std::nullopt, KeyDestination::none, {10, 11}}));
}

class WorldKeyboardTest : public SimulatedDesktop::testing::DesktopFixture {
 protected:
  World& world() { return *link().world(); }

  // A simulated editor on the tiny U.S. table; frontmost.
  pid_t launchEditor() {
    auto pid = launchFrontmostEditor("com.apple.TextEdit", "TextEdit");
    // With the provider set, typed text comes from the small table and not from a selected layout,
    // so these tests need no seeded keyboard.
    query("provider", [](World& world) { world.keyboard().setKeyTextProvider(usLetters); });
    return pid;
  }
};

TEST_F(WorldKeyboardTest, KeysPostedToASimulatedEditorTypeIntoItsTextField) {
  auto editor = launchEditor();
  query("post", [editor](World& world) {
    // Through the table these keys give "a", "s", a space and "d", hence "as d". The key-up is a
    // copy of the key-down with just its type changed, and it adds no text.
    for (AS::CGKeyCode key : {0, 1, 49, 2}) {
      AS::CGEvent down;
      down.setType(AS::kCGEventKeyDown);
      down.setIntegerValueField(AS::kCGKeyboardEventKeycode, key);
      auto up = down;
      up.setType(AS::kCGEventKeyUp);
      world.keyboard().postToPid(1, editor, down);
      world.keyboard().postToPid(1, editor, up);
    }
    // A command key is a command, not text (⌘S; ⌘A selects the field's text).
    AS::CGEvent commandS;
    commandS.setType(AS::kCGEventKeyDown);
    commandS.setIntegerValueField(AS::kCGKeyboardEventKeycode, 1);
    commandS.setFlags(AS::CGEventFlags::maskCommand());
    // Unlike the keys above, this one enters at the hardware location and reaches the editor
    // because it is frontmost.
    world.keyboard().post(1, AS::kCGHIDEventTap, commandS);
  });
  runUntilIdle();
  EXPECT_EQ(editorText(editor), "as d");
  auto posted = query("posted", [](World& world) { return world.keyboard().postedEvents().size(); });
  // Four keys with a down and an up each make 8, and the single command key-down makes 9.
  EXPECT_EQ(posted, 9U);
  EXPECT_TRUE(query("typed", [](World& world) { return world.keyboard().type("Kas"); }));
  // Text is refused whole: "z" has no key, so not even the "a" before it is typed. The final "as
  // dKas" shows this, as the world runs until idle after both calls.
  EXPECT_FALSE(query("untypable", [](World& world) { return world.keyboard().type("az"); }));
  runUntilIdle();
  EXPECT_EQ(editorText(editor), "as dKas");
}

TEST_F(WorldKeyboardTest, BackspaceArrowsAndSelectAllEditTheFieldByCharacters) {
  auto editor = launchFrontmostEditor("com.apple.TextEdit", "TextEdit");
  // Positions and lengths count UTF-16 units, and a length of 0 is a caret.
  auto range = [](std::int64_t location, std::int64_t length) {
    Foundation::CFRange value{location, length};
    return *AS::AXValueCreate(AS::kAXValueTypeCFRange, &value);
  };
  auto selection = [&] {
    return query("selection", [editor](World& world) {
      auto answer = world.accessibility().copyAttributeValue({editor, 1}, "AXSelectedTextRange");
      // Stays at -1, -1 if the field gives no range, a value no expectation below accepts.
      Foundation::CFRange value{-1, -1};
      if (answer.value) AS::AXValueGetValue(*answer.value, AS::kAXValueTypeCFRange, &value);
      return std::pair{value.location, value.length};
    });
  };
  auto press = [&](AS::CGKeyCode key, AS::CGEventFlags flags = {}) {
    query("press", [editor, key, flags](World& world) {
      AS::CGEvent down;
      down.setType(AS::kCGEventKeyDown);
      down.setIntegerValueField(AS::kCGKeyboardEventKeycode, key);
      down.setFlags(flags);
      world.keyboard().postToPid(1, editor, down);
    });
    // The edit happens when the world's queue runs, so each press is finished before the next
    // selection or text is read.
    runUntilIdle();
  };
  // "a", then a thumbs-up with a skin tone (one character, four UTF-16
  // units), then "e" with a combining accent (one character, two units).
  query("field", [&](World& world) {
    // The units add up to 1 + 4 + 2 = 7, so the caret set at 7 stands at the very end.
    world.accessibility().setAttribute({editor, 1}, "AXValue", std::string("a\U0001F44D\U0001F3FDe\u0301"));
    world.accessibility().setAttribute({editor, 1}, "AXSelectedTextRange", range(7, 0));
  });
  // One step left crosses both units of the accented letter, from 7 to 5. A step of one unit would
  // stop at 6, between the letter and its accent.
  press(123);  // left over the accented e
  EXPECT_EQ(selection(), (std::pair<std::int64_t, std::int64_t>{5, 0}));
  // Four units go at once, moving the caret from 5 to 1. What remains is "a" plus the two-unit
  // letter, 3 units in all, which is why the next step right lands on 3.
  press(51);  // the thumbs-up goes whole
  EXPECT_EQ(editorText(editor), "ae\u0301");
  EXPECT_EQ(selection(), (std::pair<std::int64_t, std::int64_t>{1, 0}));
  press(124);
  EXPECT_EQ(selection(), (std::pair<std::int64_t, std::int64_t>{3, 0}));
  press(124);  // the end stays the end
  EXPECT_EQ(selection(), (std::pair<std::int64_t, std::int64_t>{3, 0}));
  // Selecting everything starts at 0 and spans all 3 units. It is repeated further down because
  // the arrow key in between drops the selection.
  press(0, AS::CGEventFlags::maskCommand());
  EXPECT_EQ(selection(), (std::pair<std::int64_t, std::int64_t>{0, 3}));
  press(124);  // a selection collapses to its end
  EXPECT_EQ(selection(), (std::pair<std::int64_t, std::int64_t>{3, 0}));
  press(0, AS::CGEventFlags::maskCommand());
  press(51);  // the selection goes
  EXPECT_EQ(editorText(editor), "");
  press(51);  // nothing before the caret: nothing changes
  EXPECT_EQ(editorText(editor), "");
  auto edits = query("journal", [](World& world) {
    std::size_t count = 0;
    for (const auto& event : world.journal()) count += event.kind == "textFieldEdited" ? 1 : 0;
    return count;
  });
  // Nine keys were pressed since the field was filled, two of which had nothing to do: the arrow
  // at the end and the backspace in the empty field.
  EXPECT_EQ(edits, 9u);
}

// What a user types may be private, so the journal may tell that something was typed and how much,
// but not what. A field holding "dad" or "d" would be neither all digits nor a known type name,
// and would fail.
TEST_F(WorldKeyboardTest, TheJournalKeepsKindsAndCountsNeverKeysOrText) {
  auto editor = launchEditor();
  query("type", [](World& world) { world.keyboard().type("dad"); });
  runUntilIdle();
  ASSERT_EQ(editorText(editor), "dad");
  auto journal = query("journal", [](World& world) { return world.journal(); });
  // Every field is a count, a tap number or an event type's name.
  const std::set<std::string> kTypeNames{"keyDown", "keyUp", "flagsChanged", "systemDefined"};
  // Entries of other kinds are skipped, so a new kind of key entry is checked once its name is
  // added here.
  const std::set<std::string> kKeyKinds{
      "eventPosted", "eventPostedToProcess", "keyEventRouted",  "keyTyped",
      "textTyped",   "keysPressed",          "keyEventDeleted", "keyEventTakenByHotKey"};
  std::size_t keyEvents = 0;
  for (const auto& event : journal) {
    if (kKeyKinds.count(event.kind) == 0) continue;
    ++keyEvents;
    for (const auto& [name, value] : event.fields) {
      // An empty value counts as no number and fails too, since the empty string is no type name
      // either.
      bool number = !value.empty() && value.find_first_not_of("0123456789") == std::string::npos;
      EXPECT_TRUE(number || kTypeNames.count(value) > 0) << event.kind << " " << name << " " << value;
    }
  }
  // Keeps the test from passing on an empty loop: three typed letters must leave more than six key
  // entries.
  EXPECT_GT(keyEvents, 6U);
}

TEST_F(WorldKeyboardTest, WithoutAProviderKeysTypeTheSelectedLayoutsTextDeadKeysIncluded) {
  seed(defaultWorldSeedText());
  // The default world's editor, its text field (its window's first child)
  // focused and the editor frontmost.
  auto editor = query("editor", [](World& world) {
    pid_t pid = 0;
    for (const auto& application : world.runningApplications()) {
      if (application.bundleIdentifier == "com.apple.TextEdit") pid = application.pid;
    }
    // Keys go to the frontmost application and from there to its focused element, so both are set
    // before anything is typed.
    world.accessibility().setAttribute({pid, AS::AXUIElementRef::kApplicationElement}, ax::kFocusedUIElement,
                                       AS::elementObject({pid, 3}));
    world.activate(pid);
    return pid;
  });
  auto text = [this, editor] {
    runUntilIdle();
    return query("field", [editor](World& world) {
      auto value = world.accessibility().copyAttributeValue({editor, 3}, ax::kValue);
      const auto* text = value.value ? value.value->get<std::string>() : nullptr;
      // The marker tells a field without a string value apart from one that holds an empty string.
      return text ? *text : std::string("<none>");
    });
  };
  // No table is set here, so type() has to find keys in the selected U.S. layout, including
  // shifted ones for "H" and "!".
  ASSERT_TRUE(query("type", [](World& world) { return world.keyboard().type("Hi!"); }));
  EXPECT_EQ(text(), "Hi!");
  // U.S. International: the acute key is dead and marks the next letter;
  // finding keys for other text in between does not disturb it.
  query("dead", [](World& world) {
    world.inputSources().setInputSource("com.apple.keylayout.USInternational-PC");
    // This key types nothing by itself; its accent waits for the next letter.
    world.keyboard().press(39);
    // The lookup must answer a plain "e", not the accented one, and must leave the waiting accent
    // in place. If it used the accent up, the next press would type "e" instead of "é".
    EXPECT_TRUE(world.keyboard().keyText(14, AS::CGEventFlags{}) == std::optional<std::string>("e"));
    world.keyboard().press(14);
  });
  EXPECT_EQ(text(), "Hi!\u00e9");
}

// A held key stays down until it is released, with no key-up of its own. Key 55, the command key,
// accounts for the flags; the letter key adds none.
TEST_F(WorldKeyboardTest, HeldKeysAndTheirFlags) {
  query("hold", [](World& world) {
    world.keyboard().hold(55);
    world.keyboard().hold(40);
  });
  EXPECT_TRUE(
      query("k", [](World& world) { return world.keyboard().keyState(AS::kCGEventSourceStateHIDSystemState, 40); }));
  EXPECT_EQ(query("flags", [](World& world) { return world.keyboard().heldFlags(); }),
            AS::CGEventFlags{0x100000 | 0x8});
  query("release", [](World& world) { world.keyboard().release(40); });
  EXPECT_FALSE(query(
      "k", [](World& world) { return world.keyboard().keyState(AS::kCGEventSourceStateCombinedSessionState, 40); }));
}

// press() sends a key-down but keeps the key down until the application reports it handled, so
// code that asks for the key's state while handling the event still finds it pressed. A time limit
// ends the wait if no report comes.
TEST_F(WorldKeyboardTest, AStrokesKeyStaysDownUntilTheApplicationHasHandledItsKeyDown) {
  // An application layer that notes the key events it is sent; the test
  // says when it has handled each.
  struct Received {
    std::mutex mutex;
    std::vector<AppKit::NSEvent::EventType> types;
  };
  // Shared with the handler below, so the record lives as long as the connection keeps that
  // handler. The lock covers the handler writing on the world's queue while the test reads.
  auto received = std::make_shared<Received>();
  auto types = [received] {
    std::lock_guard lock(received->mutex);
    return received->types;
  };
  auto app = launch(ApplicationDescription{.bundleIdentifier = std::string("com.example.App"), .localizedName = "App"});
  constexpr std::uint64_t kConnection = 7;
  query("connect", [app, received](World& world) {
    world.applicationLayer().connectApplication(app, kConnection, world.queue().executor(),
                                                [received](const AppKit::WindowServerEvent& event) {
                                                  const auto* input = std::get_if<AppKit::InputEventReceived>(&event);
                                                  // Other window server messages reach this handler as
                                                  // well and are left out, so the list holds input
                                                  // events alone.
                                                  if (!input) return;
                                                  std::lock_guard lock(received->mutex);
                                                  received->types.push_back(input->event.type);
                                                });
    world.activate(app);
  });
  auto held = [this](AS::CGKeyCode key) {
    return query("held", [key](World& world) {
      return world.keyboard().keyState(AS::kCGEventSourceStateCombinedSessionState, key);
    });
  };
  auto handled = [this, app](std::uint64_t connection) {
    query("handled", [app, connection](World& world) { world.keyboard().keyEventHandled(app, connection); });
    runUntilIdle();
  };
  using Type = AppKit::NSEvent::EventType;
  // The modifier's change and the key-down are sent one after the other without waiting, which
  // makes two events the application has yet to report. The key-up and the modifier's release are
  // held back.
  keyboard().press(40, {55});
  // A control after the stroke waits behind it.
  keyboard().press(0);
  runUntilIdle();
  EXPECT_TRUE(held(40));
  EXPECT_EQ(types(), (std::vector<Type>{Type::flagsChanged, Type::keyDown}));
  // If this report counted, the next one would already be taken for the key-down and key 40 would
  // be up a step too early.
  handled(kConnection + 1);  // another connection's word counts for nothing
  handled(kConnection);      // the command key's flags change
  EXPECT_TRUE(held(40));
  // The second report from the right connection matches the key-down. That releases key 40 and
  // then the command key, and key 0, which was waiting in line, goes down.
  handled(kConnection);  // the key-down: the stroke ends, the next begins
  EXPECT_FALSE(held(40));
  EXPECT_FALSE(held(55));
  EXPECT_TRUE(held(0));
  EXPECT_EQ(types(),
            (std::vector<Type>{Type::flagsChanged, Type::keyDown, Type::keyUp, Type::flagsChanged, Type::keyDown}));
  // An application that never says so gets its key-up after the limit.
  runFor(WorldKeyboard::kStrokeHandlingLimit - 1ms);
  // No report follows for key 0, so one millisecond short of the limit it is still down, and the
  // last millisecond releases it.
  EXPECT_TRUE(held(0));
  runFor(1ms);
  EXPECT_FALSE(held(0));
  EXPECT_EQ(types().back(), Type::keyUp);
}

// A tap whose deliveries the test answers by hand on the world's queue.
struct ManualTap {
  // Guards the list, which the tap's handler fills and the test reads from outside.
  std::mutex mutex;
  std::vector<AS::EventTapDelivery> deliveries;
};

// Makes a trusted process's key-down tap at the hardware location that
// keeps its deliveries in `tap`.
AS::EventTapID createManualTap(World& world, const std::shared_ptr<ManualTap>& tap) {
  // Trust has to come before createTap(), which gives no tap to an untrusted process, and the id
  // is taken straight from its result.
  world.setTrusted(42, true);
  return *world.keyboard().createTap(42, AS::kCGHIDEventTap, AS::kCGHeadInsertEventTap, AS::kCGEventTapOptionDefault,
                                     AS::CGEventMaskBit(AS::kCGEventKeyDown), [tap](AS::EventTapDelivery delivery) {
                                       std::lock_guard lock(tap->mutex);
                                       tap->deliveries.push_back(delivery);
                                     });
}

// A tap that never answers may hold a key for 1000 ms: 999 ms pass with the field empty, and one
// more lets the "a" through and turns the tap off.
TEST_F(WorldKeyboardTest, AVerdictPastTheTimeOutDisablesTheTapAndTheEventGoesOn) {
  auto editor = launchEditor();
  auto tap = std::make_shared<ManualTap>();
  auto id = query("tap", [tap](World& world) { return createManualTap(world, tap); });
  query("press", [](World& world) { world.keyboard().press(0); });
  runUntilIdle();
  EXPECT_EQ(editorText(editor), "") << "the key waits for the tap's verdict";
  runFor(999ms);
  EXPECT_EQ(editorText(editor), "");
  runFor(1ms);
  EXPECT_EQ(editorText(editor), "a");
  EXPECT_FALSE(query("enabled", [id](World& world) { return world.keyboard().isTapEnabled(id); }));
  {
    // The lock ends with this block, before the late answer is sent, because the tap's handler
    // takes the same lock whenever something is delivered.
    std::lock_guard lock(tap->mutex);
    ASSERT_EQ(tap->deliveries.size(), 2U);
    EXPECT_EQ(tap->deliveries[1].event.type(), AS::kCGEventTapDisabledByTimeout);
    // The first delivery is the key itself and the second a notice that the tap was turned off.
    // The notice has sequence 0, while an answer names the sequence of the delivery it belongs to.
    EXPECT_EQ(tap->deliveries[1].sequence, 0U);
  }
  // The late verdict changes nothing.
  query("late", [id, tap](World& world) { world.keyboard().answerTap(id, tap->deliveries[0].sequence, std::nullopt); });
  runUntilIdle();
  EXPECT_EQ(editorText(editor), "a");
}

// A verdict in time ends its tap's time-out: nothing is left waiting on the
// clock for it, and the tap stays enabled past the time-out.
TEST_F(WorldKeyboardTest, AVerdictInTimeEndsTheTimeOutOfItsTap) {
  auto editor = launchEditor();
  auto tap = std::make_shared<ManualTap>();
  auto id = query("tap", [tap](World& world) { return createManualTap(world, tap); });
  AS::CGEvent keyDown;
  keyDown.setType(AS::kCGEventKeyDown);
  keyDown.setIntegerValueField(AS::kCGKeyboardEventKeycode, 0);
  // A single posted key-down is used rather than press(), whose stroke has a time limit of its own
  // on the same clock that the deadline checks below look at.
  query("post", [keyDown](World& world) { world.keyboard().post(42, AS::kCGHIDEventTap, keyDown); });
  runUntilIdle();
  // Shows that a deadline exists at first; without this, finding none later would prove nothing.
  ASSERT_TRUE(time().untilNextDeadline()) << "the tap's time-out waits on the clock";
  AS::EventTapDelivery delivery;
  {
    // Copies the delivery out under the lock, so the answer can be sent once the lock is released.
    std::lock_guard lock(tap->mutex);
    ASSERT_EQ(tap->deliveries.size(), 1U);
    delivery = tap->deliveries[0];
  }
  runFor(500ms);
  // Answering with the delivered event lets the key pass unchanged, so the editor gets its "a"
  // after 500 ms and not after the full second.
  query("verdict", [id, delivery](World& world) { world.keyboard().answerTap(id, delivery.sequence, delivery.event); });
  runUntilIdle();
  EXPECT_EQ(editorText(editor), "a");
  EXPECT_FALSE(time().untilNextDeadline()) << "nothing waits for a verdict that came";
  // Brings the total to 1500 ms since the key was delivered, well past the 1000 ms at which an
  // unanswered tap is turned off.
  runFor(1s);
  EXPECT_TRUE(query("enabled", [id](World& world) { return world.keyboard().isTapEnabled(id); }));
  std::lock_guard lock(tap->mutex);
  EXPECT_EQ(tap->deliveries.size(), 1U) << "no time-out notice";
}

// A process whose tap was turned off may need several tries to turn it on again, and the world can
// make a set number of them fail.
TEST_F(WorldKeyboardTest, TapControlsDisableByUserInputAndFailEnables) {
  auto events = std::make_shared<ManualTap>();
  auto id = query("tap", [events](World& world) {
    world.setTrusted(42, true);
    return *world.keyboard().createTap(42, AS::kCGHIDEventTap, AS::kCGHeadInsertEventTap, AS::kCGEventTapOptionDefault,
                                       AS::CGEventMaskBit(AS::kCGEventKeyDown),
                                       [events](AS::EventTapDelivery delivery) {
                                         std::lock_guard lock(events->mutex);
                                         events->deliveries.push_back(delivery);
                                       });
  });
  auto enabledAfter = [&](int enables) {
    // Enabling and asking happen in one query, so the answer reflects the state right after the
    // attempt.
    return query("enable", [id, enables](World& world) {
      for (int i = 0; i < enables; ++i) world.keyboard().enableTap(id, true);
      return world.keyboard().isTapEnabled(id);
    });
  };
  query("disable", [](World& world) {
    // The two failures belong to process 42, the tap's owner, and each attempt uses one up: the
    // first two leave the tap off and the third turns it on.
    world.keyboard().failNextEnables(42, 2);
    world.keyboard().disableTapsByUserInput(42);
  });
  EXPECT_FALSE(enabledAfter(1));
  EXPECT_FALSE(enabledAfter(1));
  EXPECT_TRUE(enabledAfter(1));
  std::lock_guard lock(events->mutex);
  // The notice of the disabling is the sole delivery: neither the failed attempts nor the
  // successful one send anything to the tap.
  ASSERT_EQ(events->deliveries.size(), 1U);
  EXPECT_EQ(events->deliveries[0].event.type(), AS::kCGEventTapDisabledByUserInput);
}

// Process 43 was never marked as trusted, so the refusal comes back as an empty result and not as
// an exception.
TEST_F(WorldKeyboardTest, AnUntrustedProcessGetsNoTap) {
  EXPECT_FALSE(query("tap", [](World& world) {
    return world.keyboard()
        .createTap(43, AS::kCGHIDEventTap, AS::kCGHeadInsertEventTap, AS::kCGEventTapOptionDefault, 1, nullptr)
        .has_value();
  }));
}

// The world's own stages: its hot keys, its selected layout's text and its
// symbolic hot keys, with no provider set by the test.
class WorldKeyboardStagesTest : public WorldKeyboardTest {
 protected:
  pid_t launchEditorOnTheDefaultWorld() {
    // Seeding comes first so that the layouts are there, with U.S. selected, when the editor
    // starts. No key text provider is set, unlike in launchEditor().
    seed(defaultWorldSeedText());
    return launchFrontmostEditor();
  }
};

// The hot key covers key 40 together with command. Key 40 alone must still type its letter, and
// the combination must not reach the editor although it is frontmost.
TEST_F(WorldKeyboardStagesTest, AKeyTypesTheSelectedLayoutsTextAndARegisteredHotKeyTakesItsCombination) {
  auto editor = launchEditorOnTheDefaultWorld();
  auto owner =
      launch(ApplicationDescription{.bundleIdentifier = std::string("com.example.Owner"), .localizedName = "Owner"});
  struct Seen {
    std::mutex mutex;
    std::vector<Carbon::HotKeyEvent> events;
  };
  auto seen = std::make_shared<Seen>();
  query("register", [owner, seen](World& world) {
    world.hotKeys().connect(owner, world.queue().executor(), [seen](const Carbon::HotKeyEvent& event) {
      std::lock_guard lock(seen->mutex);
      seen->events.push_back(event);
    });
    std::uint64_t reference = 0;
    // A failed ASSERT in here leaves just this lambda, not the test, and it compiles because the
    // lambda returns nothing.
    ASSERT_EQ(world.hotKeys().registerHotKey(owner, 40, Carbon::cmdKey, {Carbon::fourCharCode("test"), 7}, reference),
              Carbon::noErr);
  });
  keyboard().press(0);
  keyboard().press(40, {55});
  keyboard().press(40);
  keyboard().press(0, {56});
  runUntilIdle();
  // "a", then ⌘K goes to the hot key's owner and types nothing, then "k", then "A".
  EXPECT_EQ(editorText(editor), "akA");
  std::lock_guard lock(seen->mutex);
  // One stroke gives the owner two events, pressed and then released. The later press of key 40
  // without command adds none, and the id 7 given at registration comes back with the event.
  ASSERT_EQ(seen->events.size(), 2U);
  EXPECT_EQ(seen->events[0].kind, Carbon::kEventHotKeyPressed);
  EXPECT_EQ(seen->events[1].kind, Carbon::kEventHotKeyReleased);
  EXPECT_EQ(seen->events[0].hotKeyID.id, 7U);
}

TEST_F(WorldKeyboardStagesTest, ASelectedCyrillicLayoutTypesItsOwnText) {
  auto editor = launchEditorOnTheDefaultWorld();
  // The key code names a position on the keyboard, not a letter: key 0 gives "a" in the U.S.
  // layout and "ф" once this one is selected.
  ASSERT_TRUE(keyboard().setInputSource("com.apple.keylayout.Russian"));
  keyboard().press(0);
  runUntilIdle();
  EXPECT_EQ(editorText(editor), "ф");
}

TEST_F(WorldKeyboardStagesTest, APostedKeyDownOfAnEnabledSymbolicHotKeyIsPerformed) {
  launchEditorOnTheDefaultWorld();
  auto performed = query("post", [](World& world) {
    // The combination is key 49 with the flag value 0x100000, the same bit that maskCommand() sets
    // on the posted events, so key and flags both match.
    world.symbolicHotKeys().set(64, {true, 0x20, 49, 0x100000});
    for (auto type : {AS::kCGEventKeyDown, AS::kCGEventKeyUp}) {
      AS::CGEvent event;
      event.setType(type);
      event.setIntegerValueField(AS::kCGKeyboardEventKeycode, 49);
      event.setFlags(AS::CGEventFlags::maskCommand());
      world.keyboard().post(4242, AS::kCGHIDEventTap, event);
    }
    // Read in the same query as the posting, with no run in between, so the hot key has to be
    // performed during post() itself.
    return world.symbolicHotKeys().performed();
  });
  // The key-up performs nothing: one entry for the stroke.
  EXPECT_EQ(performed, (std::vector<PerformedSymbolicHotKey>{{64, 4242}}));
}

}  // namespace
