/*
 * Pins down the text form of keyboard shortcuts and the rules for building them. Text goes through
 * Shortcut::parse to a value, and that value's description() must give text that parses to an
 * equal value; a table of chosen texts, a product of token lists and seeded random texts test this
 * round trip. The remaining tests call the factories directly, compare failure messages word for
 * word, and cover equality, hashing and JSON coding, which uses the same text. The tests share
 * constants but no changing state, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "Shortcut/ShortcutTestSupport.hpp"
#include "TolvaneKit/Coding/JSONDecoder.hpp"
#include "TolvaneKit/Coding/JSONEncoder.hpp"
#include "TolvaneKitTesting/CodingFailures.hpp"
#include "TolvaneLog/CommonError.hpp"
#include "TolvaneMacOSUtils/Log+DesktopUtils.hpp"
#include "TolvaneMacOSUtils/Shortcut/Shortcut.hpp"

using namespace tolvane;
using Shortcut = Keyboard::Shortcut;
using Modifiers = Keyboard::Modifiers;
using Trigger = Keyboard::Modifiers::Trigger;
using tolvane::testing::failureReason;

namespace {

// Neither constant names a side. The raw values in the tables below are sums of bits: command is
// 0x1 with 0x2 for its left and 0x4 for its right side, option is 0x8 and fn is 0x2000. So
// Modifiers(0x9) is command with option, and Modifiers(0x7) is command with both sides.
const Modifiers kCommand = Modifiers::command();
const Modifiers kOption = Modifiers::option();

// The print is the canonical form and often differs from the text that was parsed: "⌘k" prints as
// "⌘ k", while "⌘k    j  " loses its extra blanks and prints as "⌘k j".
struct ParseCase {
  std::string text;
  Shortcut expected;
  std::string printed;
};

// GoogleTest's printer hook has this name.
void PrintTo(const ParseCase& c, std::ostream* os) {  // NOLINT(readability-identifier-naming)
  *os << '"' << c.text << '"';
}

// The parameter carries the expected value as well as the text, so one test body serves the whole
// table.
class ShortcutParseTest : public ::testing::TestWithParam<ParseCase> {};

// The last check parses the print, not the input, so a print that is well formed but means
// something else fails too. For example, "⌘##x" is the equivalent "#x"; printed as "⌘ #x" it would
// read back as plain "x".
TEST_P(ShortcutParseTest, ParsesPrintsAndReadsBack) {
  const auto& [text, expected, printed] = GetParam();
  Shortcut parsed = Shortcut::parse(text);
  EXPECT_EQ(parsed, expected);
  EXPECT_EQ(parsed.description(), printed);
  EXPECT_EQ(Shortcut::parse(parsed.description()), parsed);
}

// After "#", 65535 still counts as a key code but 70000 is text: alone, "#70000" keeps its "#",
// while "⌘#70000" drops it and gives "70000". A blank between modifiers and key fits a single step
// only; in a multi-step text the key touches its modifiers, as in "⌘k j". Names come from the
// index because the texts hold characters that GoogleTest does not accept in test names, so a row
// put in the middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(
    Table, ShortcutParseTest,
    ::testing::Values(
        ParseCase{"k", Shortcut::keyEquivalent("k"), "k"}, ParseCase{"#49", Shortcut::keyCode(49), "#49"},
        ParseCase{"#0049", Shortcut::keyCode(49), "#49"},
        ParseCase{"#70000", Shortcut::keyEquivalent("#70000"), "#70000"},
        ParseCase{"#", Shortcut::keyEquivalent("#"), "#"}, ParseCase{"#x", Shortcut::keyEquivalent("#x"), "#x"},
        ParseCase{"⌘", Shortcut::singleTap(kCommand), "⌘"}, ParseCase{"⌘⌥", Shortcut::singleTap(Modifiers(0x9)), "⌘⌥"},
        ParseCase{"⌘ ⌥", Shortcut::singleTap(Modifiers(0x9)), "⌘⌥"},
        ParseCase{"⌘⏴⌘⏵", Shortcut::singleTap(Modifiers(0x7)), "⌘⏴⏵"},
        ParseCase{"  ⌘  ", Shortcut::singleTap(kCommand), "⌘"}, ParseCase{"⌘ ⌘", Shortcut::doubleTap(kCommand), "⌘ ⌘"},
        ParseCase{"⌥⏵ ⌥⏵", Shortcut::doubleTap(Modifiers::option(Trigger::right)), "⌥⏵ ⌥⏵"},
        ParseCase{"⌘k", Shortcut::keyEquivalent(kCommand, "k"), "⌘ k"},
        ParseCase{"⌘ k", Shortcut::keyEquivalent(kCommand, "k"), "⌘ k"},
        ParseCase{"⌘ #49", Shortcut::keyCode(kCommand, 49), "⌘ #49"},
        ParseCase{"⌘#x", Shortcut::keyEquivalent(kCommand, "x"), "⌘ x"},
        ParseCase{"⌘ #", Shortcut::keyEquivalent(kCommand, "#"), "⌘ #"},
        ParseCase{"⌘##x", Shortcut::keyEquivalent(kCommand, "#x"), "⌘ ##x"},
        ParseCase{"⌘#70000", Shortcut::keyEquivalent(kCommand, "70000"), "⌘ 70000"},
        ParseCase{"⌘#300 j",
                  Shortcut::multistep({Shortcut::KeyCodeStep{300, kCommand}, Shortcut::KeyEquivalentStep{"j", {}}}),
                  "⌘#300 j"},
        ParseCase{
            "⌘k j",
            Shortcut::multistep({Shortcut::KeyEquivalentStep{"k", kCommand}, Shortcut::KeyEquivalentStep{"j", {}}}),
            "⌘k j"},
        ParseCase{
            "⌘k\tj",
            Shortcut::multistep({Shortcut::KeyEquivalentStep{"k", kCommand}, Shortcut::KeyEquivalentStep{"j", {}}}),
            "⌘k j"},
        ParseCase{
            "⌘k    j  ",
            Shortcut::multistep({Shortcut::KeyEquivalentStep{"k", kCommand}, Shortcut::KeyEquivalentStep{"j", {}}}),
            "⌘k j"},
        ParseCase{"⌃#12 ⌥#65535 #",
                  Shortcut::multistep({Shortcut::KeyCodeStep{12, Modifiers::control()},
                                       Shortcut::KeyCodeStep{65535, kOption}, Shortcut::KeyEquivalentStep{"#", {}}}),
                  "⌃#12 ⌥#65535 #"},
        ParseCase{
            "⌘k ##x",
            Shortcut::multistep({Shortcut::KeyEquivalentStep{"k", kCommand}, Shortcut::KeyEquivalentStep{"#x", {}}}),
            "⌘k ##x"},
        ParseCase{"fn", Shortcut::singleTap(Modifiers::fn()), "fn"}, ParseCase{"f", Shortcut::keyEquivalent("f"), "f"},
        ParseCase{"fx", Shortcut::keyEquivalent("fx"), "fx"},
        ParseCase{"⌘fn", Shortcut::singleTap(Modifiers(0x2001)), "⌘fn"},
        ParseCase{"⌘fnx", Shortcut::keyEquivalent(Modifiers(0x2001), "x"), "⌘fn x"},
        ParseCase{"⇪ ⇪", Shortcut::doubleTap(Modifiers::capslock()), "⇪ ⇪"},
        // An equivalent that begins like a modifier keeps its "#" in print.
        ParseCase{"⌘ #⌥", Shortcut::keyEquivalent(kCommand, "⌥"), "⌘ #⌥"},
        ParseCase{"⌘ #fnord", Shortcut::keyEquivalent(kCommand, "fnord"), "⌘ #fnord"},
        ParseCase{
            "⌘a #⇧",
            Shortcut::multistep({Shortcut::KeyEquivalentStep{"a", kCommand}, Shortcut::KeyEquivalentStep{"⇧", {}}}),
            "⌘a #⇧"},
        ParseCase{
            "⌘#⏴ j",
            Shortcut::multistep({Shortcut::KeyEquivalentStep{"⏴", kCommand}, Shortcut::KeyEquivalentStep{"j", {}}}),
            "⌘#⏴ j"},
        ParseCase{"⌘#f", Shortcut::keyEquivalent(kCommand, "f"), "⌘ f"},
        // "#" with a combining mark is one character, not a "#" to drop.
        ParseCase{"⌥#\u0301", Shortcut::keyEquivalent(kOption, "#\u0301"), "⌥ ##\u0301"},
        ParseCase{"⌥##\u20E3", Shortcut::keyEquivalent(kOption, "#\u20E3"), "⌥ ##\u20E3"},
        // A key that opens with a mark would join a blank before it: a tab
        // separates it instead.
        ParseCase{"⌘\t\u0301", Shortcut::keyEquivalent(kCommand, "\u0301"), "⌘\t\u0301"},
        ParseCase{"⌘k\n\u200D",
                  Shortcut::multistep({Shortcut::KeyEquivalentStep{"k", kCommand},
                                       Shortcut::KeyEquivalentStep{"\u200D", {}}}),
                  "⌘k\t\u200D"}),
    [](const ::testing::TestParamInfo<ParseCase>& info) { return "Case" + std::to_string(info.index); });

// Parses `text`; when it parses, prints the shortcut, parses the print and
// expects the same shortcut. Returns whether `text` parsed.
bool expectReadsBack(const std::string& text) {
  // The value lives outside the first try block so that the two parses are judged apart: a failure
  // of the first only means that the text is not a shortcut, a failure of the second fails the
  // test.
  std::optional<Shortcut> parsed;
  try {
    parsed = Shortcut::parse(text);
  } catch (const TolvaneError&) {
    // Rejected text is a normal outcome here. An exception that is not a TolvaneError is not
    // caught and fails the calling test.
    return false;
  }
  std::string printed = parsed->description();
  try {
    EXPECT_EQ(Shortcut::parse(printed), *parsed) << '"' << text << "\" printed as \"" << printed << '"';
  } catch (const TolvaneError& error) {
    ADD_FAILURE() << '"' << text << "\" printed as \"" << printed
                  << "\", which does not parse: " << error.failureReasonMessage().unredacted();
  }
  // True even when a check above failed, because the callers count the texts that parsed, not
  // those that read back correctly.
  return true;
}

// Joins each head, key form and tail, which makes 10 × 22 × 4 × 5 = 4400 texts. Many are not
// shortcuts, and expectReadsBack passes over those.
TEST(ShortcutReadingBackTest, EveryParsedTextOfTheTablePrintsToOneThatReadsBackEqual) {
  // What may follow a "#" or stand where a key begins: each modifier and
  // side token, the start of "fn", combining marks, a joiner, a variation
  // selector, a prepended mark, digits and letters.
  const std::vector<std::string> keys = {"⌘",      "⌥",      "⌃",      "⇧",      "⇪",       "fn",     "fnord", "⏴",
                                         "⏵",    "⌘⏴", "f",      "n",      "#",       "49",     "a",     "\u0301",
                                         "\u20E3", "\u200D", "\uFE0F", "\u0600", "⌥\u0301", "\u0301a"};
  const std::vector<std::string> heads = {"", "⌘", "⌘ ", "⌥⏵", "⌘⏴⏵", "⌘fn", "⌘\t", "⌘a ", "⌘a ⌥", "⌃#12 "};
  const std::vector<std::string> tails = {"", " ", " j", "\tj", " ⌥j"};
  int parsed = 0;
  for (const auto& head : heads) {
    for (const auto& key : keys) {
      for (const auto& tail : tails) {
        // The extra number signs matter beside modifiers, where parsing drops one: "⌘" with "##a"
        // must come back as the equivalent "#a", not as "a". The trailing form checks that a "#"
        // after the key stays part of the text.
        for (const auto& body : {key, "#" + key, "##" + key, key + "#"}) {
          if (expectReadsBack(head + body + tail)) ++parsed;
        }
      }
    }
  }
  // Most of the table parses: the property is tested, not skipped.
  EXPECT_GT(parsed, 2000);
}

// Finds mixtures that the token lists do not foresee, such as marks after blanks or sides without
// a modifier.
TEST(ShortcutReadingBackTest, EveryParsedRandomTextPrintsToOneThatReadsBackEqual) {
  const std::vector<std::string> alphabet = {"⌘", "⌥", "⌃",      "⇧",      "⇪",      "⏴",    "⏵",
                                             "f", "n", "#",      "4",      "9",      " ",      "\t",
                                             "a", "k", "\u0301", "\u20E3", "\u200D", "\uFE0F", "\u0600"};
  // The fixed seed gives the same texts on each run with one standard library. Another library may
  // give different ones, since the standard does not fix how uniform_int_distribution maps its
  // numbers.
  std::mt19937 random(32);
  // Counts alphabet entries, not bytes: most entries take several bytes in UTF-8, and joining
  // whole entries keeps the text valid UTF-8.
  std::uniform_int_distribution<std::size_t> length(1, 8);
  // Both bounds are inclusive, hence the size less one.
  std::uniform_int_distribution<std::size_t> letter(0, alphabet.size() - 1);
  int parsed = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    for (std::size_t count = length(random); count > 0; --count) text += alphabet[letter(random)];
    if (expectReadsBack(text)) ++parsed;
  }
  // One text in ten of the 20000 must parse. Without this floor a parser that rejected everything
  // would pass.
  EXPECT_GT(parsed, 2000);
}

// Only one modifier can be tapped twice, so "⌘ ⌘" parses while "⌘⌥ ⌘⌥" and "⌘ ⌘ ⌘" count as
// repeats. A repeat is accepted when each one names a different side, as in "⌘⏴⌘⏵", but "⌘⌘⏵"
// fails because its first command names none. The whitespace messages for equivalents and key
// codes are separate texts, so each has its own row.
TEST(ShortcutParseFailureTest, FailsWithTheParsersMessages) {
  struct Case {
    std::string text;
    std::string message;
  };
  const std::string empty = "A keyboard shortcut must specify a modifier key, key code, or key equivalent";
  const std::string range = "Virtual key code is out of range";
  const std::string repeated = "Modifier keys cannot be repeated on a keyboard shortcut 'step'";
  const std::string bare = "Modifiers without associated characters are not allowed on a keyboard shortcut 'step'";
  for (const auto& [text, message] : std::vector<Case>{
           {"", empty},
           {"   ", empty},
           {"#256", range},
           {"⌘ #300", range},
           {"k j", "Single key equivalent shortcuts cannot have additional steps"},
           {"#49 j", "Single key code shortcuts cannot have additional steps"},
           {"⌘⌘", repeated},
           {"⌘ ⌘ ⌘", repeated},
           {"⌘ ⌘k", repeated},
           {"⌘⌥ ⌘⌥", repeated},
           {"⌘⌘⏵", repeated},
           {"⌘⏵⌘", repeated},
           {"⌘k ⌘⌘j", repeated},
           {"⌘ k j", "Whitespace are not allowed on multi-step keyboard shortcuts"},
           {"⌘ #49 j", "Whitespaces are not allowed on multi-step keyboard shortcuts"},
           {"⌘k ⌘", bare},
           {"⌘k ⌘ j", bare},
       }) {
    // The init-capture gives the lambda a name for the structured binding, which C++17 does not
    // let it capture directly. A reference is enough because failureReason runs the lambda before
    // it returns.
    EXPECT_EQ(failureReason([&text = text] { Shortcut::parse(text); }), message) << '"' << text << '"';
  }
}

// An empty modifier set is the simplest way to make a factory throw. The catch names the exact
// error type of this module's domain, so an error of another type escapes and fails the test.
TEST(ShortcutTest, FailuresAreCommonErrorsOfTheModuleDomain) {
  try {
    Shortcut::singleTap(Modifiers());
    FAIL() << "no error";
  } catch (const CommonError<Log::Domains::DesktopUtils>& error) {
    EXPECT_EQ(error.domain().id(), "macos-utils");
    EXPECT_EQ(error.errorCode(), 100000);
    EXPECT_FALSE(error.helpAnchorMessage());
    EXPECT_FALSE(error.recoverySuggestionMessage());
    EXPECT_FALSE(error.underlyingError());
    EXPECT_NE(error.location().description().find("Shortcut"), std::string::npos);
  }
}

TEST(ShortcutTest, AFailureNamesItsSourceByTheModuleAndTheBaseNameWhateverItsFolder) {
  // Shortcut.cpp sits in src/Shortcut/: the folder is no part of the file id.
  try {
    Shortcut::singleTap(Modifiers());
    FAIL() << "no error";
  } catch (const CommonError<Log::Domains::DesktopUtils>& error) {
    // A new base name for the source file, or moving the factory's throw to another file, changes
    // this text; a move to another folder does not.
    EXPECT_EQ(error.location().file.text(), "TolvaneMacOSUtils/Shortcut.cpp");
    EXPECT_EQ(error.location().file.module(), "TolvaneMacOSUtils");
  }
}

// Where an argument breaks two rules, the row shows which check comes first: no modifier with code
// 300 reports the missing modifier, and so does no modifier with an empty equivalent. The integer
// types vary on purpose: 1 << 40 cut to 16 bits would be 0, a valid code, so the range must be
// checked before any narrowing.
TEST(ShortcutTest, FactoriesCheckInOrder) {
  struct Case {
    // A std::function lets lambdas of different types share one table, and nothing is built until
    // failureReason calls it.
    std::function<void()> make;
    std::string message;
  };
  const std::string noModifier = "Single step keyboard shortcut must specify at least one keyboard modifier";
  const std::string range = "Virtual key code is out of range";
  const std::string emptyEquivalent = "Single step keyboard shortcut must specify a non-empty key equivalent";
  for (const auto& [make, message] : std::vector<Case>{
           {[] { Shortcut::singleTap(Modifiers()); },
            "Single tap keyboard shortcut must specify at least one keyboard modifier key"},
           {[] { Shortcut::doubleTap(Modifiers(0x9)); },
            "Double tap keyboard shortcut must specify a single keyboard modifier key"},
           {[] { Shortcut::doubleTap(Modifiers()); },
            "Double tap keyboard shortcut must specify a single keyboard modifier key"},
           {[] { Shortcut::keyCode(Modifiers(), 300); }, noModifier},
           {[] { Shortcut::keyCode(kCommand, -1); }, range},
           {[] { Shortcut::keyCode(kCommand, 256u); }, range},
           {[] { Shortcut::keyCode(-1); }, range},
           {[] { Shortcut::keyCode(std::int64_t{1} << 40); }, range},
           {[] { Shortcut::keyCode(std::uint16_t{65535}); }, range},
           {[] { Shortcut::keyEquivalent(""); }, emptyEquivalent},
           {[] { Shortcut::keyEquivalent(Modifiers(), "x"); }, noModifier},
           {[] { Shortcut::keyEquivalent(Modifiers(), ""); }, noModifier},
           {[] { Shortcut::keyEquivalent(kCommand, ""); }, emptyEquivalent},
           {[] { Shortcut::multistep({}); }, "Multi-step keyboard shortcut must contain at least one step"},
           {[] {
              // Only the first step needs a modifier; "⌘k j" in the parse table has a second step
              // without one.
              Shortcut::multistep({Shortcut::KeyCodeStep{12, {}}, Shortcut::KeyCodeStep{13, kCommand}});
            },
            "Multi-step keyboard shortcut's 1st step must specify at least one modifier"},
           {[] {
              // A single step is held to the single-step range. With a further step the same code
              // 300 is accepted, as "⌘#300 j" shows.
              Shortcut::multistep({Shortcut::KeyCodeStep{300, kCommand}});
            },
            range},
           {[] {
              // One step again, so the message is the single-step one; the two-step row below gets
              // the multi-step wording for the same mistake.
              Shortcut::multistep({Shortcut::KeyEquivalentStep{"", kCommand}});
            },
            emptyEquivalent},
           {[] {
              Shortcut::multistep({Shortcut::KeyCodeStep{1, kCommand}, Shortcut::KeyEquivalentStep{"", {}}});
            },
            "Multi-step keyboard shortcut must not contain a step with an empty key equivalent"},
       }) {
    EXPECT_EQ(failureReason(make), message);
  }
}

TEST(ShortcutTest, FactoriesBuildTheirKinds) {
  // 255 is the highest single-step code, since 256 is rejected above. A code without modifiers
  // stores nullopt, not an empty set.
  EXPECT_EQ(Shortcut::keyCode(std::uint8_t{255}).kind(), Shortcut::Kind(Shortcut::SingleStepCode{255, std::nullopt}));
  EXPECT_EQ(Shortcut::doubleTap(Modifiers::command(Trigger::right)).kind(),
            Shortcut::Kind(Shortcut::DoubleTapModifier{Modifiers(0x5)}));
  // A sequence of one step collapses into the single-step kind, so the two ways to build it
  // compare equal and hash alike.
  EXPECT_EQ(Shortcut::multistep({Shortcut::KeyCodeStep{12, kCommand}}), Shortcut::keyCode(kCommand, 12));
  EXPECT_EQ(Shortcut::multistep({Shortcut::KeyEquivalentStep{"k", kCommand}}), Shortcut::keyEquivalent(kCommand, "k"));
}

// A fallback is kept only when it adds something. It never shows in the description, so it does
// not survive printing and parsing.
TEST(ShortcutTest, DropsAnEmptyOrEqualFallback) {
  auto fallbackOf = [](const Shortcut& shortcut) {
    // std::get throws when the shortcut is of another kind, so this helper is only for key
    // equivalents.
    return std::get<Shortcut::SingleStepEquivalent>(shortcut.kind()).fallback;
  };
  EXPECT_EQ(fallbackOf(Shortcut::keyEquivalent(kCommand, "k", "k")), std::nullopt);
  EXPECT_EQ(fallbackOf(Shortcut::keyEquivalent(kCommand, "k", "")), std::nullopt);
  EXPECT_EQ(fallbackOf(Shortcut::keyEquivalent("k", "q")), "q");
  EXPECT_EQ(Shortcut::keyEquivalent(kCommand, "k", "q").description(), "⌘ k");
}

// Sides take part in equality, so a shortcut with a right command differs from the plain one until
// both are normalized.
TEST(ShortcutTest, NormalizedDropsSidesAndIsSelectiveSeesThem) {
  Shortcut rightCommandK = Shortcut::keyEquivalent(Modifiers::command(Trigger::right), "k");
  EXPECT_TRUE(rightCommandK.isSelective());
  EXPECT_EQ(rightCommandK.normalized(), Shortcut::keyEquivalent(kCommand, "k"));
  EXPECT_FALSE(rightCommandK.normalized().isSelective());
  EXPECT_NE(rightCommandK, Shortcut::keyEquivalent(kCommand, "k"));

  EXPECT_FALSE(Shortcut::keyCode(49).isSelective());
  EXPECT_EQ(Shortcut::keyCode(49).normalized(), Shortcut::keyCode(49));
  // One step with a side makes the whole sequence selective. 0x28 is option, 0x8, plus the side
  // bit 0x20, and normalizing leaves 0x8.
  Shortcut steps = Shortcut::multistep({Shortcut::KeyCodeStep{1, kCommand}, Shortcut::KeyCodeStep{2, Modifiers(0x28)}});
  EXPECT_TRUE(steps.isSelective());
  EXPECT_EQ(steps.normalized(),
            Shortcut::multistep({Shortcut::KeyCodeStep{1, kCommand}, Shortcut::KeyCodeStep{2, kOption}}));
}

TEST(ShortcutTest, EqualityAndHashAreStructuralWithCanonicalTexts) {
  std::unordered_set<Shortcut> keys{Shortcut::keyCode(49), Shortcut::keyCode(kCommand, 49)};
  EXPECT_EQ(keys.size(), 2u);

  // The same accented letter, first as one code point and then as "e" with a combining acute. The
  // texts are canonically equivalent, so they must also hash alike, or a hashed set could hold
  // both.
  Shortcut composed = Shortcut::keyEquivalent(kCommand, "\xC3\xA9");
  Shortcut decomposed = Shortcut::keyEquivalent(kCommand, "e\xCC\x81");
  EXPECT_EQ(composed, decomposed);
  EXPECT_EQ(std::hash<Shortcut>{}(composed), std::hash<Shortcut>{}(decomposed));
  // The fallback counts in equality although it is not printed.
  EXPECT_NE(Shortcut::keyEquivalent("k", "q"), Shortcut::keyEquivalent("k"));
  EXPECT_NE(Shortcut::singleTap(kCommand), Shortcut::doubleTap(kCommand));
}

TEST(ShortcutTest, AnEquivalentBeginningWithANumberSignReadsBackBesideModifiers) {
  // Beside modifiers "#49" alone would read back as the key code 49, and
  // "#x" as the equivalent "x"; the printed text keeps them equivalents.
  for (const auto& shortcut :
       {Shortcut::keyEquivalent(kCommand, "#49"), Shortcut::keyEquivalent(kCommand, "#x"),
        Shortcut::multistep({Shortcut::KeyEquivalentStep{"#1", kCommand}, Shortcut::KeyEquivalentStep{"#", {}}})}) {
    EXPECT_EQ(Shortcut::parse(shortcut.description()), shortcut) << shortcut.description();
  }
  // Beside modifiers parsing takes one "#" away, so the print adds one: "##49" reads back as the
  // text "#49".
  EXPECT_EQ(Shortcut::keyEquivalent(kCommand, "#49").description(), "⌘ ##49");
}

TEST(ShortcutCodingTest, CodesAsItsTextAndLosesTheFallback) {
  JSONEncoder encoder;
  // These two shortcuts are not equal, yet they encode alike, because the encoded text leaves the
  // fallback out.
  EXPECT_EQ(encoder.encode(Shortcut::keyEquivalent(kCommand, "k", "q")),
            encoder.encode(Shortcut::keyEquivalent(kCommand, "k")));
  EXPECT_EQ(JSONDecoder().decode<Shortcut>(encoder.encode(Shortcut::keyEquivalent(kCommand, "k", "q"))),
            Shortcut::keyEquivalent(kCommand, "k"));
  EXPECT_EQ(JSONDecoder().decode<std::vector<Shortcut>>(R"(["⌘ ⌘", "#49"])"),
            (std::vector<Shortcut>{Shortcut::doubleTap(kCommand), Shortcut::keyCode(49)}));
}

TEST(ShortcutCodingTest, AParseFailureIsTheDecodingError) {
  // The first element is valid, so the error must point at index 1 and not just at the array.
  auto error = tolvane::testing::decodingFailure<std::vector<Shortcut>>(R"(["k", "⌘⌘"])");
  EXPECT_EQ(error.kind(), DecodingError::Kind::dataCorrupted);
  EXPECT_EQ(error.contextDescription(), "Modifier keys cannot be repeated on a keyboard shortcut 'step'");
  ASSERT_EQ(error.codingPath().size(), 1u);
  EXPECT_EQ(error.codingPath()[0].intValue(), 1);
  // A fatal check, since the next line dereferences the error.
  ASSERT_TRUE(error.context().underlyingError);
  EXPECT_EQ(error.context().underlyingError->typeName(), "TolvaneLog.CommonError");
}

}  // namespace
