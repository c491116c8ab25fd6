/*
 * Checks how hotkeys are read from JSON, written to it, and read as a list whose bad entries are
 * skipped. Small helpers paste JSON fragments together, and tables of cases pair those texts with
 * hotkeys or with an expected failure text and coding path. Reading and writing are tested apart
 * because they do not mirror each other: multi-step shortcuts can be written but not read, and
 * some keys come back in another form. The list tests run inside a fixture that turns on log
 * buffering, since a skipped entry shows up only as a missing element and a logged warning.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RecordTestSupport.hpp"
#include "TolvaneDesktopApp/Records/HotkeyGetAllRequestOutput.hpp"
#include "TolvaneDesktopApp/Records/IPCClientMetadata+Hotkey.hpp"
#include "TolvaneLog/Buffer.hpp"
#include "TolvaneLogTesting/RecordingSystemLog.hpp"

using namespace tolvane;
using Hotkey = IPCClientMetadata::Hotkey;
using Shortcut = Keyboard::Shortcut;
using Modifiers = Keyboard::Modifiers;
using Trigger = Keyboard::Modifiers::Trigger;
using Scope = Keyboard::Scope;
using tolvane::testing::Failure;

namespace {

// A hotkey object of local scope around a kind object.
std::string local(const std::string& kind) { return R"({"locality":"Local","kind":)" + kind + "}"; }
// Both arguments are raw JSON, an array and an object, pasted in as they stand. singleStep("[]",
// code(49)) gives
// {"locality":"Local","kind":{"type":"SingleStep","shortcut":{"modifiers":[],"key":{"type":"LayoutIndependent","code":49}}}}.
std::string singleStep(const std::string& modifiers, const std::string& key) {
  return local(R"({"type":"SingleStep","shortcut":{"modifiers":)" + modifiers + R"(,"key":)" + key + "}}");
}
// A key object that refers to a key by name. The name is pasted in without escaping, so it must
// not contain quotes or backslashes.
std::string control(const std::string& name) {
  return R"({"type":"LayoutDependent","keyType":{"type":"Control","key":")" + name + R"("}})";
}
// A key object that refers to a key by its number, whatever the keyboard layout. The value is not
// checked here, which lets the failure tests pass 300 and 70000.
std::string code(int value) { return R"({"type":"LayoutIndependent","code":)" + std::to_string(value) + "}"; }

struct DecodeCase {
  std::string json;
  Hotkey expected;
};

// Modifier names and sides are read without regard to case, as "CTRL" with "Right" shows. A side
// that is missing, null or "both" means either side, and a side given for Fn is ignored. Named
// keys split in two: "Enter" and "Help" become key codes 36 and 114, while "Space" stays an
// equivalent. Single letters are lowered, so "K" with fallback "Q" reads as "k" and "q", but "Ab"
// keeps its case and ends up without a fallback.
TEST(HotkeyDecodingTest, ReadsSupportedKinds) {
  const Modifiers command = Modifiers::command();
  for (
      const auto& [json, expected] : std::vector<DecodeCase>{
          {R"({"locality":"Global","kind":{"type":"SingleKey","shortcut":{"type":"Modifier","modifier":{"modifier":"Meta"}}}})",
           {Scope::global, Shortcut::singleTap(command)}},
          {local(
               R"({"type":"SingleKey","shortcut":{"type":"Modifiers","modifiers":[{"modifier":"Meta","directionality":"left"},{"modifier":"Shift"}]}})"),
           {Scope::local, Shortcut::singleTap(Modifiers(0x203))}},
          {local(R"({"type":"DoubleTap","shortcut":{"modifier":{"modifier":"CTRL","directionality":"Right"}}})"),
           {Scope::local, Shortcut::doubleTap(Modifiers::control(Trigger::right))}},
          {local(R"({"type":"DoubleTap","shortcut":{"modifier":{"modifier":"alt","directionality":"both"}}})"),
           {Scope::local, Shortcut::doubleTap(Modifiers::option())}},
          {local(R"({"type":"DoubleTap","shortcut":{"modifier":{"modifier":"Shift","directionality":null}}})"),
           {Scope::local, Shortcut::doubleTap(Modifiers::shift())}},
          {local(R"({"type":"DoubleTap","shortcut":{"modifier":{"modifier":"Fn","directionality":"left"}}})"),
           {Scope::local, Shortcut::doubleTap(Modifiers::fn())}},
          {singleStep("[]", code(49)), {Scope::local, Shortcut::keyCode(49)}},
          {singleStep(R"([{"modifier":"Meta"}])", code(49)), {Scope::local, Shortcut::keyCode(command, 49)}},
          {singleStep("[]", control("Enter")), {Scope::local, Shortcut::keyCode(36)}},
          {singleStep(R"([{"modifier":"Meta"}])", control("Help")), {Scope::local, Shortcut::keyCode(command, 114)}},
          {singleStep(R"([{"modifier":"Alt"}])", control("Space")),
           {Scope::local, Shortcut::keyEquivalent(Modifiers::option(), "Space")}},
          {singleStep("[]", control("X")), {Scope::local, Shortcut::keyEquivalent("x")}},
          {singleStep(
               R"([{"modifier":"Meta"}])",
               R"({"type":"LayoutDependent","keyType":{"type":"Character","equivalent":"K","fallbackAscii":"Q"}})"),
           {Scope::local, Shortcut::keyEquivalent(command, "k", "q")}},
          {singleStep(
               R"([{"modifier":"Meta"}])",
               R"({"type":"LayoutDependent","keyType":{"type":"Character","equivalent":"\u00df","fallbackAscii":null}})"),
           {Scope::local, Shortcut::keyEquivalent(command, "\xC3\x9F")}},
          {singleStep(
               R"([{"modifier":"Meta"}])",
               R"({"type":"LayoutDependent","keyType":{"type":"Character","equivalent":"Ab","fallbackAscii":"Ab"}})"),
           {Scope::local, Shortcut::keyEquivalent(command, "Ab")}},
      }) {
    // All cases share this one expectation, so the JSON is printed to tell which of them failed.
    EXPECT_EQ(JSON::decoder().decode<Hotkey>(json), expected) << json;
  }
}

// Each failure pairs a message with the path of keys leading to the value at fault. Unlike
// modifier names, the locality is matched by exact case: "global" fails where "Global" is read.
TEST(HotkeyDecodingTest, FailsWithItsTextsAtTheKeyThatHoldsThem) {
  struct Case {
    std::string json;
    Failure failure;
  };
  // Some cases also fix the order of checks. The bad locality is reported although the kind is an
  // empty object, and "MultiStep" is refused by its type before its empty shortcut is looked at.
  // Modifier names appear lowered in the message, so "Hyper" is reported as "hyper", and an array
  // element adds its position to the path, as in "Index 1".
  for (const auto& [json, failure] : std::vector<Case>{
           {R"({"locality":"global","kind":{}})", {"Unsupported locality value: 'global'", {"locality"}}},
           {local(R"({"type":"MultiStep","shortcut":{}})"),
            {"Multi-step shortcut is currently unsupported", {"kind", "type"}}},
           {local(R"({"type":"Chord","shortcut":{}})"), {"Unsupported shortcut type: 'Chord'", {"kind", "type"}}},
           {local(R"({"type":"SingleKey","shortcut":{"type":"Key"}})"),
            {"Single-tap non-modifier key is currently unsupported", {"kind", "shortcut", "type"}}},
           {local(R"({"type":"SingleKey","shortcut":{"type":"Mods"}})"),
            {"Unsupported single-tap shortcut type: 'Mods'", {"kind", "shortcut", "type"}}},
           {local(R"({"type":"SingleKey","shortcut":{"type":"Modifier","modifier":{"modifier":"Hyper"}}})"),
            {"Unsupported modifier key: hyper", {"kind", "shortcut", "modifier", "modifier"}}},
           {singleStep(R"([{"modifier":"Meta"},{"modifier":"Caps"}])", code(1)),
            {"Unsupported modifier key: caps", {"kind", "shortcut", "modifiers", "Index 1", "modifier"}}},
           {singleStep("[]", R"({"type":"Fixed"})"),
            {"Unsupported layout dependency: 'Fixed'", {"kind", "shortcut", "key", "type"}}},
           {singleStep("[]", R"({"type":"LayoutDependent","keyType":{"type":"Symbol"}})"),
            {"Unsupported layout dependent key type: 'Symbol'", {"kind", "shortcut", "key", "keyType", "type"}}},
           // The shortcut factories' errors pass through unchanged.
           {singleStep("[]", code(300)), {"Virtual key code is out of range", {}}},
           {local(R"({"type":"SingleKey","shortcut":{"type":"Modifiers","modifiers":[]}})"),
            {"Single tap keyboard shortcut must specify at least one keyboard modifier key", {}}},
       }) {
    EXPECT_EQ(tolvane::testing::decodeFailure<Hotkey>(json), failure) << json;
  }
}

// These errors come from the decoder, not from the hotkey code, so the kind of error is compared
// and not a message. Key code 70000 is refused here as corrupted data, whereas 300 in the test
// above gets as far as the shortcut factory and fails there.
TEST(HotkeyDecodingTest, MissingKeysAndWrongTypesAreTheDecodersOwnErrors) {
  auto missing = tolvane::testing::decodingFailure<Hotkey>(R"({"locality":"Local"})");
  EXPECT_EQ(missing.kind(), DecodingError::Kind::keyNotFound);
  auto outOfRange = tolvane::testing::decodingFailure<Hotkey>(singleStep("[]", code(70000)));
  EXPECT_EQ(outOfRange.kind(), DecodingError::Kind::dataCorrupted);
  auto noModifiers = tolvane::testing::decodingFailure<Hotkey>(local(R"({"type":"SingleStep","shortcut":{"key":{}}})"));
  EXPECT_EQ(noModifiers.kind(), DecodingError::Kind::keyNotFound);
}

// Encodes only a kind object, from a kind the factories may never make.
struct KindObject {
  Shortcut::Kind kind;
};
// encodeHotkeyKind writes into a container that its caller has opened. Here that container is the
// whole document, so failure paths start at "shortcut", with no "kind" in front.
void encode(Encoder& encoder, const KindObject& object) {
  auto container = encoder.container();
  encodeHotkeyKind(container, object.kind);
}

// The number of modifiers picks the form of a single tap: one gives "Modifier" with an object, two
// give "Modifiers" with an array.
TEST(HotkeyEncodingTest, WritesTheHotkeyObject) {
  const Modifiers command = Modifiers::command();
  struct Case {
    Hotkey hotkey;
    std::string json;
  };
  // Equivalents that stand for named keys are written as control keys: "\r" becomes "Enter" and
  // "\x1B" becomes "Escape". "F5" is treated the same way, and its fallback "f" is not written.
  // Other equivalents become characters, with "fallbackAscii" left out when there is none. In a
  // multi-step shortcut the first step goes to "initial" and the rest to "next", and a step
  // without modifiers still writes an empty array.
  for (
      const auto& [hotkey, json] : std::vector<Case>{
          {{Scope::local, Shortcut::singleTap(Modifiers(0x7))},
           local(R"({"type":"SingleKey","shortcut":{"type":"Modifier","modifier":{"modifier":"Meta"}}})")},
          {{Scope::global, Shortcut::singleTap(Modifiers({Modifiers::command(Trigger::left), Modifiers::option()}))},
           R"({"locality":"Global","kind":{"type":"SingleKey","shortcut":{"type":"Modifiers","modifiers":[{"modifier":"Meta","directionality":"left"},{"modifier":"Alt"}]}}})"},
          {{Scope::local, Shortcut::singleTap(Modifiers(0x3000))},
           local(R"({"type":"SingleKey","shortcut":{"type":"Modifier","modifier":{"modifier":"Fn"}}})")},
          {{Scope::local, Shortcut::doubleTap(Modifiers::option(Trigger::right))},
           local(R"({"type":"DoubleTap","shortcut":{"modifier":{"modifier":"Alt","directionality":"right"}}})")},
          {{Scope::local, Shortcut::keyCode(36)}, singleStep("[]", code(36))},
          {{Scope::local, Shortcut::keyEquivalent("\r")}, singleStep("[]", control("Enter"))},
          {{Scope::local, Shortcut::keyEquivalent(command, "\x1B")},
           singleStep(R"([{"modifier":"Meta"}])", control("Escape"))},
          {{Scope::local, Shortcut::keyEquivalent(command, "F5", "f")},
           singleStep(R"([{"modifier":"Meta"}])", control("F5"))},
          {{Scope::local, Shortcut::keyEquivalent("a")},
           singleStep("[]", R"({"type":"LayoutDependent","keyType":{"type":"Character","equivalent":"a"}})")},
          {{Scope::local, Shortcut::keyEquivalent(Modifiers(0x240), "a", "b")},
           singleStep(
               R"([{"modifier":"Ctrl"},{"modifier":"Shift"}])",
               R"({"type":"LayoutDependent","keyType":{"type":"Character","equivalent":"a","fallbackAscii":"b"}})")},
          {{Scope::local, Shortcut::multistep(
                              {Shortcut::KeyCodeStep{12, Modifiers::control()}, Shortcut::KeyEquivalentStep{"k", {}}})},
           local(
               R"({"type":"MultiStep","shortcut":{"initial":{"modifiers":[{"modifier":"Ctrl"}],"key":{"type":"LayoutIndependent","code":12}},"next":[{"modifiers":[],"key":{"type":"LayoutDependent","keyType":{"type":"Character","equivalent":"k"}}}]}})")},
      }) {
    EXPECT_EQ(JSON::encoder().encode(hotkey), json) << hotkey.shortcut.description();
  }
}

// "next" is written as an empty array, not left out. The kind is built directly, without going
// through Shortcut::multistep.
TEST(HotkeyEncodingTest, AMultiStepKindOfOneStepHasNoNextSteps) {
  KindObject oneStep{Shortcut::Multistep{{Shortcut::KeyCodeStep{12, Modifiers::control()}}}};
  EXPECT_EQ(
      JSON::encoder().encode(oneStep),
      R"({"type":"MultiStep","shortcut":{"initial":{"modifiers":[{"modifier":"Ctrl"}],"key":{"type":"LayoutIndependent","code":12}},"next":[]}})");
}

// The encoder has to check for itself, because a shortcut can exist and still have nothing to
// write.
TEST(HotkeyEncodingTest, RefusesKindsWithoutAWritableModifier) {
  struct Case {
    Shortcut::Kind kind;
    Failure failure;
  };
  // Caps lock is accepted by both tap factories but has no name in the JSON, so the list of
  // modifiers comes out empty and the tap cannot be described. A multi-step kind without steps has
  // nothing to put in "initial".
  for (const auto& [kind, failure] : std::vector<Case>{
           {Shortcut::singleTap(Modifiers::capslock()).kind(),
            {"Single tap shortcut must have at least one modifier", {"shortcut"}}},
           {Shortcut::doubleTap(Modifiers::capslock()).kind(),
            {"Double tap shortcut must have exactly one modifier", {"shortcut"}}},
           {Shortcut::Multistep{}, {"Multi-step shortcut must have at least one step", {"shortcut"}}},
       }) {
    EXPECT_EQ(tolvane::testing::encodeFailure(KindObject{kind}), failure);
  }
}

// Holds for the values listed, not for every shortcut. An equivalent of "\r" is written as the
// control key "Enter", which reads back as key code 36, and a multi-step shortcut is refused on
// reading.
TEST(HotkeyCodingTest, WhatTheEncoderWritesTheDecoderReadsBack) {
  for (const auto& hotkey : std::vector<Hotkey>{
           {Scope::global, Shortcut::singleTap(Modifiers(0x203))},
           {Scope::local, Shortcut::doubleTap(Modifiers::shift(Trigger::left))},
           {Scope::local, Shortcut::keyCode(Modifiers(0x2001), 122)},
           {Scope::global, Shortcut::keyEquivalent(Modifiers::command(), "k", "q")},
       }) {
    EXPECT_EQ(JSON::decoder().decode<Hotkey>(JSON::encoder().encode(hotkey)), hotkey);
  }
}

// The tests count warnings exactly, so anything else that logs a warning while a list is decoded
// would make them fail.
class HotkeyListTest : public ::testing::Test {
 protected:
  // GoogleTest builds a fresh fixture for each test and calls this before the test body, so
  // buffering is on before anything is decoded.
  void SetUp() override { Log::setBufferLogs(Log::BufferSettings{10}); }

  // Copies the buffered entries of warning level in the order they are held. Entries of other
  // levels are passed over and do not disturb the counts.
  std::vector<Log::Entry> warnings() const {
    std::vector<Log::Entry> found;
    for (const auto& entry : Log::gatherBufferedLogs()) {
      if (entry.level == Log::Level::warning) found.push_back(entry);
    }
    return found;
  }

  // As a member it is constructed before SetUp runs and destroyed after the test body, so the
  // buffer settings and all decoding fall within its lifetime.
  tolvane::testing::LoggingScope logging_;
};

// The id is put in quotes, while the hotkey is raw JSON and goes in unchanged.
std::string entry(const std::string& id, const std::string& hotkey) {
  return R"({"id":")" + id + R"(","hotkey":)" + hotkey + "}";
}

// The bad entry stands between two good ones, so the test shows both that reading goes on after a
// failure and that the remaining entries keep their order.
TEST_F(HotkeyListTest, SkipsEntriesThatDoNotDecodeWithOneWarningEach) {
  std::string valid = singleStep(R"([{"modifier":"Meta"}])", code(49));
  std::string multiStep = local(R"({"type":"MultiStep","shortcut":{}})");
  auto output = JSON::decoder().decode<HotkeyGetAllRequestOutput>(R"({"hotkeys":[)" + entry("first", valid) + "," +
                                                                  entry("multi", multiStep) + "," +
                                                                  entry("second", valid) + "]}");
  // An assertion rather than an expectation: it ends the test on a wrong size, before the elements
  // are indexed.
  ASSERT_EQ(output.hotkeys.size(), 2u);
  EXPECT_EQ(output.hotkeys[0].id, "first");
  EXPECT_EQ(output.hotkeys[1].id, "second");
  EXPECT_EQ(output.hotkeys[1].hotkey.shortcut, Shortcut::keyCode(Modifiers::command(), 49));

  auto logged = warnings();
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].domain->id(), "macos-app");
  // Compares the first line alone, as what follows the line break is detail about the failure.
  // Without a line break, find gives npos and substr returns the whole message.
  EXPECT_EQ(logged[0].message.substr(0, logged[0].message.find('\n')),
            "[macos-app] Failed to decode hotkey entry; skipping");
  // The reason from the hotkey decoder must reach the log, or a skipped entry could not be
  // explained.
  EXPECT_NE(logged[0].message.find("Multi-step shortcut is currently unsupported"), std::string::npos);
}

TEST_F(HotkeyListTest, AnyUndecodableElementIsDroppedAlone) {
  std::string valid = local(R"({"type":"SingleKey","shortcut":{"type":"Modifier","modifier":{"modifier":"Meta"}}})");
  // Four elements are bad in different ways: an object without an id, a number, null and a nested
  // array. Each must be stepped over as one element, so [1,[2]] costs one warning and not several,
  // which makes four in all.
  auto output = JSON::decoder().decode<HotkeyGetAllRequestOutput>(R"({"hotkeys":[{"hotkey":)" + valid +
                                                                  R"(},5,null,[1,[2]],)" + entry("kept", valid) + "]}");
  ASSERT_EQ(output.hotkeys.size(), 1u);
  EXPECT_EQ(output.hotkeys[0].id, "kept");
  EXPECT_EQ(warnings().size(), 4u);
}

TEST_F(HotkeyListTest, AnEntryNoFreeFormValueHoldsCostsOnlyItself) {
  // Numbers beyond a Double, alone or deep inside an entry, which no
  // free-form value can hold.
  std::string valid = singleStep(R"([{"modifier":"Meta"}])", code(49));
  // The largest finite double is about 1.8e308, so 1e400 does not fit. The cases put it at the top
  // of an element, inside nested arrays, in place of a hotkey and deep within one.
  for (const std::string bad : {"1e400", "-1e400", "[1,[1e400]]", R"({"id":"x","hotkey":1e400})",
                                R"({"id":"x","hotkey":{"locality":"Local","kind":{"type":1e400}}})"}) {
    // Set again for every bad value, because the count below expects the two warnings of this pass
    // and none from earlier ones.
    Log::setBufferLogs(Log::BufferSettings{10});
    // The bad element comes before each of the two good entries, so a reader that lost its place
    // after a failure would miss "first" or "second".
    auto output = JSON::decoder().decode<HotkeyGetAllRequestOutput>(
        R"({"hotkeys":[)" + bad + "," + entry("first", valid) + "," + bad + "," + entry("second", valid) + "]}");
    ASSERT_EQ(output.hotkeys.size(), 2u) << bad;
    EXPECT_EQ(output.hotkeys[0].id, "first") << bad;
    EXPECT_EQ(output.hotkeys[1].id, "second") << bad;
    EXPECT_EQ(output.hotkeys[1].hotkey.shortcut, Shortcut::keyCode(Modifiers::command(), 49)) << bad;
    auto logged = warnings();
    ASSERT_EQ(logged.size(), 2u) << bad;
    for (const auto& warning : logged) {
      EXPECT_EQ(warning.message.substr(0, warning.message.find('\n')),
                "[macos-app] Failed to decode hotkey entry; skipping")
          << bad;
    }
  }
}

// Tolerance covers the elements, not the list itself. An empty list is a valid reply, but a
// missing one or an object in its place is an error for the caller.
TEST_F(HotkeyListTest, AReplyWithoutTheListFailsAsAWhole) {
  EXPECT_TRUE(JSON::decoder().decode<HotkeyGetAllRequestOutput>(R"({"hotkeys":[]})").hotkeys.empty());
  EXPECT_EQ(tolvane::testing::decodingFailure<HotkeyGetAllRequestOutput>("{}").kind(),
            DecodingError::Kind::keyNotFound);
  EXPECT_EQ(tolvane::testing::decodingFailure<HotkeyGetAllRequestOutput>(R"({"hotkeys":{}})").kind(),
            DecodingError::Kind::typeMismatch);
  // Neither failure may log a skipped entry: the error is thrown to the caller instead, and an
  // empty list has nothing to skip.
  EXPECT_TRUE(warnings().empty());
}

}  // namespace
