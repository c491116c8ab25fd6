// Input sources, the keyboard model and its layout mapping, and the
// availability and selection news, on a simulated world with the default
// keyboard (U.S. selected; U.S. International with a dead acute; Russian;
// a Japanese input mode).
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "Carbon/TextInputSources.hpp"
#include "CoreFoundation/CFPreferences.hpp"
#include "Keyboard/KeyboardLayoutIdentifiers.hpp"
#include "SimulatedDesktop/SimulatedCarbon.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldInputSources.hpp"
#include "SimulatedDesktop/WorldSeed.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"
#include "TolvaneFoundation/CFDecoder.hpp"
#include "TolvaneFoundation/CFEncoder.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"
#include "TolvaneKitTesting/ScopedEnvironment.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"
#include "TolvaneLog/SystemLog.hpp"
#include "TolvaneLogTesting/RecordingSystemLog.hpp"
#include "TolvaneMacOSUtils/Keyboard/Keyboard+Layouts.hpp"
#include "TolvaneMacOSUtils/Keyboard/Keyboard.hpp"
#include "TolvaneMacOSUtils/Keyboard/TISInputSource.hpp"
#include "TolvaneMacOSUtils/OSError.hpp"

using namespace tolvane;
using CoreFoundation::PropertyList;

namespace {

// The tests read input sources and keyboards through the production classes while the simulated
// world decides what is installed, enabled and selected. The fixture seeds that world and installs
// Carbon over it; `source` then finds one input source by identifier, and `keyboardOf` builds a
// `Keyboard` from it. Changes are made either through the world's keyboard or through the source's
// own actions, and the results are read back from the other side. Streams and subscriptions are
// checked after the run loop has gone idle, since their news has to be delivered first.
constexpr const char* kHiragana = "com.apple.inputmethod.Kotoeri.RomajiTyping.Japanese";

class KeyboardLayoutTest : public SimulatedDesktop::testing::DesktopFixture {
 protected:
  // The sources are seeded first, then Carbon is installed over the fixture's link under this
  // process's own pid, so the lookups in the tests reach the seeded world.
  KeyboardLayoutTest() {
    seed(SimulatedDesktop::defaultWorldSeedText());
    SimulatedDesktop::installCarbon(sharedLink(), ::getpid());
  }
  // The layouts' state is reached through a static call and so is not the fixture's own. Without
  // the reset, a selection or subscription of one test could carry over into the next one in the
  // same process.
  ~KeyboardLayoutTest() override { KeyboardLayouts::resetForTesting(); }

  // The identifier must name exactly one source. Passing `true` includes installed sources that
  // are not enabled: the cancelling test disables the Russian layout and then finds it here again
  // to enable it.
  static TISInputSource source(const std::string& identifier) {
    auto found = TISInputSource::availableInputSources(
        true, [&identifier](TISInputSource::Filter& filter) { filter.identifier = identifier; });
    EXPECT_EQ(found.size(), 1U) << identifier;
    return found.front();
  }
  // Gives a null pointer when the source cannot become a keyboard, so tests check the result
  // before they use it. The 40 is the keyboard type, which the mapping reports back unchanged.
  static std::shared_ptr<const Keyboard> keyboardOf(const std::string& identifier) {
    return Keyboard::make(source(identifier), 40);
  }

  // Holds the recorded system log that the dropped-key test searches for its one message.
  tolvane::testing::LoggingScope logging_;
};

TEST_F(KeyboardLayoutTest, TheUSLayoutMapsKeysToTextsAndBack) {
  auto us = keyboardOf(kUS);
  ASSERT_TRUE(us);
  EXPECT_EQ(us->equivalent(0), "a");
  EXPECT_EQ(us->equivalent(49), " ");
  // The reverse lookup gives a list even when a single key types the text, so the space comes back
  // as `[49]`, not as a bare code.
  EXPECT_EQ(us->keyCodes(" ").description(), "[49]");
  EXPECT_EQ(us->equivalent(122), "F1");
  // F13 has no name: it keeps what the translation gave.
  EXPECT_EQ(us->equivalent(105), "\x10");
  // The codes -1 and 256 sit just outside 0 to 255, while 56 is inside but types nothing. All
  // three answer `nullopt`, so a caller need not check the range first or tell these cases apart.
  EXPECT_EQ(us->equivalent(-1), std::nullopt);
  EXPECT_EQ(us->equivalent(256), std::nullopt);
  EXPECT_EQ(us->equivalent(56), std::nullopt);
  // Asking for a text that no key types gives an empty list rather than an error or an optional,
  // so the result can be used without a check.
  auto none = us->keyCodes("\u20ac");
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(none.description(), "[]");
  // Two keys type "1": the digit row and the keypad, in the order stored.
  EXPECT_EQ(us->keyCodes("1").description(), "[18, 83]");
  EXPECT_FALSE(us->keyCodes("a").isDeadKey());
  EXPECT_TRUE(us->supportedKeyCodes().contains(0));
  EXPECT_TRUE(us->supportedEquivalents().contains("F1"));
  EXPECT_EQ(us->mapping().keyboardType(), 40U);
}

TEST_F(KeyboardLayoutTest, ADeadAcuteKeyTypesItsAccentAndIsMarkedDead) {
  auto international = keyboardOf(kInternational);
  ASSERT_TRUE(international);
  // The reference points into the mapping that `international` keeps alive, so the keyboard must
  // outlive it. `at` throws if key 39 has no entry, which fails the test instead of inventing an
  // empty one.
  const auto& entry = international->mapping().keyCodeToEquivalent().at(39);
  EXPECT_EQ(entry.equivalent, "\u00b4");
  EXPECT_TRUE(entry.isDeadKey);
  // The dead mark is kept in both directions: on the entry for key 39 and on the list of codes
  // found for the accent. A plain letter such as the U.S. "a" has it unset.
  EXPECT_TRUE(international->keyCodes("\u00b4").isDeadKey());
  EXPECT_EQ(international->keyCodes("\u00b4")[0], 39);
  // Under the Cyrillic layout the letter keys type Cyrillic.
  EXPECT_EQ(keyboardOf(kRussian)->equivalent(0), "\u0444");
  // The reverse lookup knows only its own layout. It does not fall back to a Latin one, so "a" has
  // no key here although key 0 types it under the U.S. layout.
  EXPECT_TRUE(keyboardOf(kRussian)->keyCodes("a").empty());
}

TEST_F(KeyboardLayoutTest, ASeventhKeyForOneTextIsDropped) {
  auto translator = std::make_shared<SimulatedDesktop::TableKeyTranslator>();
  SimulatedDesktop::KeyLayoutTable seven;
  seven.name = "Seven";
  // Codes 0 to 6 all type "x", one more than a list can hold. Code 7 types "y" and shows that the
  // keys after the dropped one are still mapped.
  for (std::uint16_t code = 0; code < 7; ++code) seven.keys[code] = {u"x", u"X", false, true};
  seven.keys[7] = {u"y", u"Y", false, true};
  translator->addTable(seven);
  // The translator has to be in place before the mapping is built below, because the layout data
  // refers to the table by its name, "Seven".
  Carbon::installKeyTranslator(translator);
  Log::setSystemLogs(Log::SystemSettings(false, false));
  Keyboard::Mapping mapping(SimulatedDesktop::keyLayoutData("Seven"), 40);
  const auto& codes = mapping.equivalentToKeyCode().at("x");
  EXPECT_EQ(codes.size(), 6U);
  // The first six codes stay in ascending order and code 6 is the one left out; a later key does
  // not push out an earlier one.
  EXPECT_EQ(codes.description(), "[0, 1, 2, 3, 4, 5]");
  // The dropped key is told once, naming neither its code nor its text.
  const auto records = logging_.systemLog().records();
  const auto told = std::count_if(records.begin(), records.end(), [](const auto& record) {
    return record.text.find("Excessive amount of key codes for same key equivalent") != std::string::npos;
  });
  EXPECT_EQ(told, 1);
  // The eight keys, and the function keys by name (they typed nothing).
  EXPECT_EQ(mapping.keyCodeToEquivalent().size(), 8U + 19U);
  // Empty layout data is refused by an exception, so a mapping object never exists without a
  // layout behind it.
  EXPECT_THROW(Keyboard::Mapping(Foundation::Data(), 40), Keyboard::Mapping::InitializationError);
  // The size is fixed at compile time. Raising the limit of six or adding a field that makes the
  // list larger than 8 bytes stops the build here.
  static_assert(sizeof(Keyboard::Mapping::KeyCodes) == 8);
}

TEST_F(KeyboardLayoutTest, DescriptionAndEqualityUseTheIdentifiersAndName) {
  auto mapping = std::make_shared<const Keyboard::Mapping>(SimulatedDesktop::keyLayoutData("U.S."), 40);
  auto other = std::make_shared<const Keyboard::Mapping>(SimulatedDesktop::keyLayoutData("Russian"), 40);
  auto layout = TISInputSource::Kind::keyboard(TISInputSource::KeyboardKind::layout());
  struct Case {
    const char* id;
    const char* bundle;
    const char* name;
    const char* description;
  };
  // The identifier leads, followed by the name in parentheses or, without a name, the bundle in
  // brackets. Without an identifier the name stands alone, and the bundle is the last resort. So
  // "I", "B", "N" gives "I (N)", where the bundle is not shown at all.
  const Case cases[] = {
      {"I", "B", "N", "I (N)"}, {"I", "B", "", "I [B]"}, {"I", "", "", "I"}, {"", "B", "N", "N"}, {"", "B", "", "B"}};
  for (const auto& entry : cases) {
    Keyboard keyboard(entry.id, entry.bundle, entry.name, layout, mapping);
    EXPECT_EQ(keyboard.description(), entry.description);
  }
  Keyboard a("I", "B", "N", layout, mapping);
  // Differs from `a` in both kind and mapping and must still be equal, so neither takes part in
  // the comparison. `c` differs in the name alone, and that is enough to make it unequal.
  Keyboard b("I", "B", "N", TISInputSource::Kind::ink(), other);
  Keyboard c("I", "B", "M", layout, mapping);
  EXPECT_TRUE(a == b);
  // Equal keyboards must have equal hashes, or a hashed container would keep both. A field added
  // to the hash but not to the equality would break this.
  EXPECT_EQ(a.hashValue(), b.hashValue());
  EXPECT_FALSE(a == c);
}

TEST_F(KeyboardLayoutTest, AKeyboardFindsAndMatchesItsSource) {
  auto us = keyboardOf(kUS);
  auto found = us->inputSource();
  ASSERT_TRUE(found);
  EXPECT_EQ(found->identifier(), kUS);
  // The source is looked up anew, so the match rests on what identifies it and not on being the
  // same object.
  EXPECT_TRUE(us->matches(source(kUS)));
  EXPECT_FALSE(us->matches(source(kInternational)));
  // An input method has no layout data: no keyboard.
  EXPECT_FALSE(keyboardOf(kHiragana));
}

TEST_F(KeyboardLayoutTest, AFilterCodesOnlyItsCriteriaUnderThePlatformsKeys) {
  TISInputSource::Filter filter;
  filter.category = TISInputSource::Category::keyboard;
  filter.isSelectCapable = true;
  auto coded = CFEncoder().encode(filter);
  const auto* dictionary = coded.get<PropertyList::Dictionary>();
  ASSERT_TRUE(dictionary);
  // Only the two criteria that were set are coded. An unset one must be absent, not written as an
  // empty value, since each key present narrows the search.
  EXPECT_EQ(*dictionary, (PropertyList::Dictionary{
                             {"TISPropertyInputSourceIsSelectCapable", true},
                             {"TISPropertyInputSourceCategory", std::string("TISCategoryKeyboardInputSource")}}));
  auto keyboards = TISInputSource::availableInputSources(false, [](TISInputSource::Filter& configured) {
    configured.category = TISInputSource::Category::keyboard;
    configured.isSelectCapable = true;
  });
  // The four are the three layouts and the Japanese input mode, so the keyboard category covers
  // input modes as well as layouts.
  EXPECT_EQ(keyboards.size(), 4U);
}

TEST_F(KeyboardLayoutTest, KindsAndCategoriesDecodeFromThePlatformsTexts) {
  struct Case {
    const char* text;
    const char* description;
  };
  const Case cases[] = {{"TISTypeKeyboardLayout", "Keyboard Layout"},
                        {"TISTypeKeyboardInputMethodWithoutModes", "Keyboard input method (without modes)"},
                        {"TISTypeKeyboardInputMethodModeEnabled", "Keyboard input method (mode enabled)"},
                        {"TISTypeKeyboardInputMode", "Keyboard input mode"},
                        {"TISTypeKeyboardViewer", "Keyboard viewer"},
                        {"TISTypeCharacterPalette", "Character palette"},
                        {"TISTypeInk", "Ink"},
                        {"X", "Unknown (X)"}};
  // Each text is decoded and coded back. The made-up "X" must survive the round trip too: an
  // unknown kind keeps its text instead of failing.
  for (const auto& entry : cases) {
    auto kind = CFDecoder().decode<TISInputSource::Kind>(PropertyList(std::string(entry.text)));
    EXPECT_EQ(kind.description(), entry.description);
    EXPECT_EQ(CFEncoder().encode(kind), PropertyList(std::string(entry.text)));
  }
  EXPECT_EQ(CFDecoder().decode<TISInputSource::Category>(PropertyList("TISCategoryInkInputSource")),
            TISInputSource::Category::ink);
  // A category, unlike a kind, has no place for an unknown text, so decoding one must throw. The
  // failure added after the call is reached only if it does not.
  try {
    CFDecoder().decode<TISInputSource::Category>(PropertyList("TISCategoryMystery"));
    ADD_FAILURE() << "decoded";
  } catch (const DecodingError& error) {
    EXPECT_EQ(error.kind(), DecodingError::Kind::dataCorrupted);
    EXPECT_EQ(error.contextDescription(), "Unsupported Category value");
  }
  auto hiragana = source(kHiragana);
  EXPECT_EQ(hiragana.kind(), TISInputSource::Kind::keyboard(TISInputSource::KeyboardKind::inputMode()));
  EXPECT_EQ(hiragana.inputModeIdentifier(), "com.apple.inputmethod.Japanese");
  EXPECT_EQ(source(kUS).bundleIdentifier(), "");
  EXPECT_EQ(source(kUS).languages(), std::vector<std::string>{"en"});
}

TEST_F(KeyboardLayoutTest, ActionsThrowTheStatusWithTheirReason) {
  // The failure is armed for one action only: the first `select` throws with -50 and the same call
  // further down succeeds.
  keyboard().failNextInputSourceAction(Carbon::InputSourceAction::select, -50);
  try {
    source(kRussian).select();
    ADD_FAILURE() << "selected";
  } catch (const OSError& error) {
    EXPECT_EQ(error.status(), -50);
    EXPECT_EQ(error.failureReasonMessage().unredacted(), "Unable to select input source");
  }
  EXPECT_NO_THROW(source(kRussian).select());
  EXPECT_TRUE(source(kRussian).isSelected());
  // No failure is armed any more, but the Russian layout is now the selected one and refuses to be
  // disabled. The toggle test disables it without trouble while the U.S. layout is selected.
  EXPECT_THROW(source(kRussian).disable(), OSError);
}

PropertyList historyEntry(const char* kind, std::optional<std::string> bundle, std::optional<std::string> mode,
                          std::optional<std::string> layout) {
  // A missing argument leaves its key out of the entry instead of storing an empty text. The
  // toggle test relies on this for a layout entry that carries no name.
  PropertyList::Dictionary entry{{"InputSourceKind", std::string(kind)}};
  if (bundle) entry.emplace("Bundle ID", *bundle);
  if (mode) entry.emplace("Input Mode", *mode);
  if (layout) entry.emplace("KeyboardLayout Name", *layout);
  return PropertyList(std::move(entry));
}

TEST_F(KeyboardLayoutTest, TheToggleSwitchesBetweenLatinAndTheLastNonLatinSource) {
  // From a Latin layout, the history's first entry names a Latin layout
  // (its candidates are skipped), the second the input mode: it is chosen
  // over the Russian layout, which comes first in the list.
  PropertyList history(
      PropertyList::Array{historyEntry("Keyboard Layout", std::nullopt, std::nullopt, std::string("U.S.")),
                          historyEntry("Input Mode", std::string("com.apple.inputmethod.Kotoeri.RomajiTyping"),
                                       std::string("com.apple.inputmethod.Japanese"), std::nullopt)});
  EXPECT_TRUE(TISInputSource::toggleLastLatinInputSource(history));
  EXPECT_EQ(keyboard().selectedInputSource(), kHiragana);
  // From the non-Latin source, back to the most recent ASCII-capable one.
  EXPECT_TRUE(TISInputSource::toggleLastLatinInputSource(history));
  EXPECT_EQ(keyboard().selectedInputSource(), kUS);
  // A layout entry without a name matches the first non-Latin layout; no
  // history at all takes the first non-Latin candidate too.
  PropertyList anyLayout(
      PropertyList::Array{historyEntry("Keyboard Layout", std::nullopt, std::nullopt, std::nullopt)});
  EXPECT_TRUE(TISInputSource::toggleLastLatinInputSource(anyLayout));
  EXPECT_EQ(keyboard().selectedInputSource(), kRussian);
  // The Russian layout is selected at this point, so this toggle goes back to the Latin side. That
  // direction works without any history and ends on the U.S. layout.
  EXPECT_TRUE(TISInputSource::toggleLastLatinInputSource(std::nullopt));
  EXPECT_EQ(keyboard().selectedInputSource(), kUS);
  // With no non-Latin source enabled the toggle answers false and selects nothing.
  source(kRussian).disable();
  source(kHiragana).disable();
  // The history still names the input mode, but a remembered source that is no longer enabled does
  // not count as a candidate.
  EXPECT_FALSE(TISInputSource::toggleLastLatinInputSource(history));
  EXPECT_EQ(keyboard().selectedInputSource(), kUS);
}

TEST_F(KeyboardLayoutTest, TheToggleReadsTheSystemsHistoryFromItsPreferencesDomain) {
  // Declared before the environment override, so it is destroyed after it: the variable is
  // restored first and the folder removed last.
  tolvane::testing::TemporaryFolder folder;
  // Points the preferences at the temporary folder, which keeps the history written below out of
  // the real settings of the user running the tests.
  tolvane::testing::ScopedEnvironment config("XDG_CONFIG_HOME", folder.path().c_str());
  // The system keeps the history in its own domain, where every program of
  // the user reads it: the input mode was used last, so it wins over the
  // Russian layout that comes first among the candidates.
  CoreFoundation::CFPreferencesSetValue(
      "AppleInputSourceHistory",
      PropertyList(
          PropertyList::Array{historyEntry("Input Mode", std::string("com.apple.inputmethod.Kotoeri.RomajiTyping"),
                                           std::string("com.apple.inputmethod.Japanese"), std::nullopt)}),
      "com.apple.HIToolbox", CoreFoundation::kCFPreferencesCurrentUser, CoreFoundation::kCFPreferencesAnyHost);
  EXPECT_TRUE(TISInputSource::toggleLastLatinInputSource());
  EXPECT_EQ(keyboard().selectedInputSource(), kHiragana);
  // Besides checking the way back, this puts the U.S. layout in place again, so the last toggle
  // also starts from a Latin source.
  EXPECT_TRUE(TISInputSource::toggleLastLatinInputSource());
  EXPECT_EQ(keyboard().selectedInputSource(), kUS);
  // Without a history there, the first non-Latin candidate.
  CoreFoundation::CFPreferencesSetValue("AppleInputSourceHistory", std::nullopt, "com.apple.HIToolbox",
                                        CoreFoundation::kCFPreferencesCurrentUser,
                                        CoreFoundation::kCFPreferencesAnyHost);
  // Storing `nullopt` removed the entry. The same toggle that chose the input mode before now
  // lands on the Russian layout.
  EXPECT_TRUE(TISInputSource::toggleLastLatinInputSource());
  EXPECT_EQ(keyboard().selectedInputSource(), kRussian);
}

TEST_F(KeyboardLayoutTest, TwoSelectionChangesBeforeAReadGiveOneValue) {
  // The stream is opened before the changes, so both of them fall within its life.
  auto stream = Keyboard::lowLevelSelection();
  EXPECT_TRUE(keyboard().setInputSource(kRussian));
  EXPECT_TRUE(keyboard().setInputSource(kUS));
  // Both changes are delivered before anything reads, which is what lets them merge into one
  // pending value.
  runUntilIdle();
  auto first = MainActor::startTask([stream]() -> Async<bool> { co_return (co_await stream.next()).has_value(); });
  EXPECT_TRUE(runUntilDone(first));
  auto second = MainActor::startTask([stream]() -> Async<bool> { co_return (co_await stream.next()).has_value(); });
  runUntilIdle();
  // The first read took the merged value. If the two changes had been queued separately, this read
  // would have finished at once.
  EXPECT_FALSE(second.isFinished());
  // A third change wakes the waiting read.
  EXPECT_TRUE(keyboard().setInputSource(kRussian));
  EXPECT_TRUE(runUntilDone(second));
}

TEST_F(KeyboardLayoutTest, CancellingASubscriptionStopsItsCallbacks) {
  int changes = 0;
  // The callback holds a reference to `changes`, which is declared first and therefore outlives
  // the subscription.
  auto subscription = Keyboard::subscribeToAvailability([&changes] { ++changes; });
  source(kRussian).disable();
  runUntilIdle();
  EXPECT_EQ(changes, 1);
  subscription->cancel();
  // Cancelling removes the observer from the world itself; it does not merely keep the callback
  // quiet.
  EXPECT_EQ(query("observers", [](SimulatedDesktop::World& world) { return world.inputSources().observerCount(); }),
            0U);
  source(kRussian).enable();
  runUntilIdle();
  EXPECT_EQ(changes, 1);
}

TEST_F(KeyboardLayoutTest, TheSelectionNewsComesAfterTheCurrentPairFollowed) {
  auto pair = Keyboard::current();
  EXPECT_EQ(pair.selected->uniqueId(), kUS);
  EXPECT_EQ(pair.selected, pair.ascii);
  std::vector<std::string> seen;
  // The handler reads the current pair instead of taking a value, so the list shows what a
  // subscriber sees at the moment the news arrives. A pair updated too late would record the
  // previous layout.
  auto subscription =
      Keyboard::subscribeToSelection([&seen] { seen.push_back(Keyboard::current().selected->uniqueId()); });
  EXPECT_TRUE(keyboard().setInputSource(kRussian));
  runUntilIdle();
  EXPECT_EQ(seen, std::vector<std::string>{kRussian});
  // The Russian layout is selected but cannot type ASCII, so the two halves of the pair now
  // differ: the ASCII half stays on the U.S. layout.
  EXPECT_EQ(Keyboard::current().ascii->uniqueId(), kUS);
  // An input method types through the most recent ASCII layout: the U.S. one.
  EXPECT_TRUE(keyboard().setInputSource(kHiragana));
  runUntilIdle();
  EXPECT_TRUE(keyboard().setInputSource(kInternational));
  runUntilIdle();
  // The middle entry comes from the input mode: selecting it reports the U.S. layout as the
  // selected keyboard, not the mode's own identifier.
  EXPECT_EQ(seen, (std::vector<std::string>{kRussian, kUS, kInternational}));
  EXPECT_EQ(Keyboard::current().ascii->uniqueId(), kInternational);
  // Releasing the subscription ends it just as a cancel does, so the next change adds no fourth
  // entry.
  subscription.reset();
  EXPECT_TRUE(keyboard().setInputSource(kUS));
  runUntilIdle();
  EXPECT_EQ(seen.size(), 3U);
}

using KeyboardLayoutDeathTest = KeyboardLayoutTest;

// GoogleTest runs suites whose names end in "DeathTest" before the others; the alias gives this
// test such a name with the same fixture.
TEST_F(KeyboardLayoutDeathTest, AMissingAlwaysPresentPropertyStopsTheProcess) {
  // In this style the child process starts the test program afresh and runs this test from its
  // beginning, instead of continuing from a fork in which other threads are gone.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  keyboard().withholdProperty(kUS, "TISPropertyLocalizedName");
  // The property counts as always present, so its absence ends the process with a message instead
  // of giving the caller an empty name.
  EXPECT_DEATH(source(kUS).localizedName(), "Unexpected nil value on TISInputSource");
}

}  // namespace
