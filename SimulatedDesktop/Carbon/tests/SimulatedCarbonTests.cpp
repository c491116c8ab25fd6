// The keyboard toolbox over the world: hot keys and their handler chain,
// input sources, layouts, key text and notifications.
#include "SimulatedDesktop/SimulatedCarbon.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Carbon/CarbonEvents.hpp"
#include "Carbon/TextInputSources.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldHotKeys.hpp"
#include "SimulatedDesktop/WorldInputSources.hpp"
#include "SimulatedDesktop/WorldSeed.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"

using namespace SimulatedDesktop;

namespace {

// These are the flags given to `route` and `keyText`. Registrations use the separate
// `Carbon::cmdKey` family of modifiers, so the tests also cover the matching of one form with the
// other.
constexpr std::uint64_t kCommand = 0x100000;
constexpr std::uint64_t kShift = 0x20000;
constexpr std::uint64_t kCapsLock = 0x10000;
// The journal test at the end searches for this number as the text "40", so both have to change
// together.
constexpr std::uint16_t kKeyK = 40;

// Seeds the default world and installs the keyboard services for this process before each test.
// Handlers made by `installHandler` record their runs in `calls_`, and the fixture removes them
// when the test ends.
class SimulatedCarbonTest : public SimulatedDesktop::testing::DesktopFixture {
 protected:
  SimulatedCarbonTest() {
    seed(defaultWorldSeedText());
    installCarbon(sharedLink(), selfPid());
  }
  ~SimulatedCarbonTest() override {
    // The handlers capture `this`, so they must be gone before the fixture's members are
    // destroyed.
    for (auto handler : handlers_) Carbon::RemoveEventHandler(handler);
  }

  // With `passOn` the handler returns what the rest of the chain answers and `answer` goes unused;
  // otherwise it returns `answer` itself. The function returns void because `ASSERT_EQ` requires
  // that.
  void installHandler(std::string name, Carbon::OSStatus answer, bool passOn) {
    Carbon::EventHandlerRef ref;
    auto status = Carbon::InstallEventHandler(
        Carbon::GetApplicationEventTarget(),
        [this, name, answer, passOn](Carbon::EventHandlerCallRef call, Carbon::EventRef event) {
          Carbon::EventHotKeyID id;
          Carbon::GetEventParameter(event, Carbon::kEventParamDirectObject, Carbon::typeEventHotKeyID, &id);
          EXPECT_TRUE(Dispatch::DispatchQueue::isMainThread());
          // Name and hot-key number are joined, as in "newest:7", so one comparison checks both
          // the order of the handlers and the key they were told about.
          calls_.push_back(name + ":" + std::to_string(id.id));
          if (passOn) return Carbon::CallNextEventHandler(call, event);
          return answer;
        },
        {{Carbon::kEventClassKeyboard, Carbon::kEventHotKeyPressed}}, &ref);
    ASSERT_EQ(status, Carbon::noErr);
    handlers_.push_back(ref);
  }

  // Uses `EXPECT_EQ`, since a function that returns a value cannot use the `ASSERT` macros. After
  // a failure the test therefore goes on with an empty reference.
  Carbon::EventHotKeyRef registerKey(std::uint32_t keyCode, std::uint32_t modifiers, std::uint32_t id) {
    Carbon::EventHotKeyRef ref;
    EXPECT_EQ(Carbon::RegisterEventHotKey(keyCode, modifiers, {Carbon::fourCharCode("THKI"), id},
                                          Carbon::GetApplicationEventTarget(), 0, &ref),
              Carbon::noErr);
    return ref;
  }

  // Returns whether the world consumed the key event as a hot key. The handlers run later on the
  // main actor, so a test has to call `runUntilIdle` before it looks at `calls_`.
  bool route(std::uint16_t keyCode, std::uint64_t flags, bool keyDown = true) {
    return query("route", [=](World& world) { return world.hotKeys().route(selfPid(), keyCode, flags, keyDown); });
  }

  std::vector<std::string> calls_;
  std::vector<Carbon::EventHandlerRef> handlers_;
};

TEST_F(SimulatedCarbonTest, AMatchingKeyIsConsumedAndRunsTheChainNewestFirstOnTheMainActor) {
  installHandler("oldest", Carbon::noErr, false);
  // This handler passes the event on, so its own `noErr` is never returned.
  installHandler("middle", Carbon::noErr, true);
  installHandler("newest", Carbon::eventNotHandledErr, false);
  registerKey(kKeyK, Carbon::cmdKey, 7);

  // Three near misses: no modifier, one modifier too many, and the neighbouring key code 41 with
  // the right modifier.
  EXPECT_FALSE(route(kKeyK, 0));
  EXPECT_FALSE(route(kKeyK, kCommand | kShift));
  EXPECT_FALSE(route(kKeyK + 1, kCommand));
  // Gives any wrongly queued event the chance to arrive, without which the empty `calls_` would
  // prove nothing.
  runUntilIdle();
  EXPECT_TRUE(calls_.empty());

  // Caps lock is a state: the hot key fires with it on.
  EXPECT_TRUE(route(kKeyK, kCommand | kCapsLock));
  runUntilIdle();
  // The newest passes by not handling it, the middle one by the next
  // handler; the oldest takes it.
  EXPECT_EQ(calls_, (std::vector<std::string>{"newest:7", "middle:7", "oldest:7"}));
  // The key-up of a pressed hot key is consumed too, without the pressed
  // handlers; another key-up is not.
  EXPECT_TRUE(route(kKeyK, 0, false));
  // The first key-up ended the press, so the same call again finds no pressed hot key and lets the
  // event through.
  EXPECT_FALSE(route(kKeyK, 0, false));
  runUntilIdle();
  // Still the three calls from the press, so the key-up added none.
  EXPECT_EQ(calls_.size(), 3U);
}

TEST_F(SimulatedCarbonTest, ScriptedStatusesFailRegistrationAndInstallationAndChangeNothing) {
  // Scripts one failure for this process's next registration. The chosen status comes back to the
  // caller as it is, the reference stays empty and the world records no registration.
  keyboard().failNextHotKeyCall(selfPid(), HotKeyOperation::registration, Carbon::eventHotKeyExistsErr);
  Carbon::EventHotKeyRef ref;
  EXPECT_EQ(Carbon::RegisterEventHotKey(kKeyK, Carbon::cmdKey, {1, 1}, Carbon::GetApplicationEventTarget(), 0, &ref),
            Carbon::eventHotKeyExistsErr);
  EXPECT_FALSE(ref);
  EXPECT_TRUE(query("registrations", [](World& world) { return world.hotKeys().registrations(); }).empty());
  EXPECT_FALSE(route(kKeyK, kCommand));

  keyboard().failNextHotKeyCall(selfPid(), HotKeyOperation::handlerInstallation, -108);
  // The count is compared with its value just before the call, so the check holds whatever number
  // of handlers is already installed.
  auto before = Carbon::installedEventHandlerCountForTesting();
  Carbon::EventHandlerRef handler;
  EXPECT_EQ(Carbon::InstallEventHandler(
                Carbon::GetApplicationEventTarget(),
                [](Carbon::EventHandlerCallRef, Carbon::EventRef) { return Carbon::noErr; },
                {{Carbon::kEventClassKeyboard, Carbon::kEventHotKeyPressed}}, &handler),
            -108);
  EXPECT_EQ(Carbon::installedEventHandlerCountForTesting(), before);

  // Only the next call fails.
  ref = registerKey(kKeyK, Carbon::cmdKey, 1);
  EXPECT_TRUE(ref);
  // The same key and families again is held already.
  Carbon::EventHotKeyRef second;
  // The different number in the ID does not help, nor does the added caps lock: the conflict is
  // decided by the key and the modifiers that count for matching.
  EXPECT_EQ(Carbon::RegisterEventHotKey(kKeyK, Carbon::cmdKey | Carbon::alphaLock, {1, 2},
                                        Carbon::GetApplicationEventTarget(), 0, &second),
            Carbon::eventHotKeyExistsErr);
  EXPECT_EQ(Carbon::UnregisterEventHotKey(ref), Carbon::noErr);
  // The first call used up the registration, so the same reference is invalid now.
  EXPECT_EQ(Carbon::UnregisterEventHotKey(ref), Carbon::eventHotKeyInvalidErr);
  EXPECT_FALSE(route(kKeyK, kCommand));
}

TEST_F(SimulatedCarbonTest, AnEndedProcessLosesItsHotKeys) {
  pid_t other = launch({.bundleIdentifier = "com.example.other", .localizedName = "Other"});
  // Registers directly in the world, because the installed service acts only for this process.
  query("register", [other](World& world) {
    std::uint64_t reference = 0;
    return world.hotKeys().registerHotKey(other, kKeyK, Carbon::cmdKey, {1, 1}, reference);
  });
  // The event is routed for this process but consumed by the other one's registration, so hot keys
  // match across processes.
  EXPECT_TRUE(route(kKeyK, kCommand));
  // Nothing unregisters the key, so ending the process alone has to release it.
  query("terminate", [other](World& world) { world.terminate(other); });
  EXPECT_FALSE(route(kKeyK, kCommand));
}

TEST_F(SimulatedCarbonTest, TheDefaultWorldTypesWithTheUSLayoutSelected) {
  auto current = Carbon::TISCopyCurrentKeyboardInputSource();
  ASSERT_TRUE(current);
  EXPECT_EQ(current->identifier, "com.apple.keylayout.US");
  auto name = Carbon::TISGetInputSourceProperty(current, Carbon::kTISPropertyLocalizedName);
  ASSERT_TRUE(name);
  EXPECT_EQ(*name->get<std::string>(), "U.S.");
  EXPECT_EQ(*Carbon::TISGetInputSourceProperty(current, Carbon::kTISPropertyInputSourceIsSelected),
            CoreFoundation::PropertyList(true));
  // These counts follow from the default seed: four enabled sources, two of them ASCII-capable.
  // They change with the seed's input sources.
  EXPECT_EQ(Carbon::TISCreateInputSourceList(nullptr, false).size(), 4U);
  EXPECT_EQ(Carbon::TISCreateASCIICapableInputSourceList().size(), 2U);
  EXPECT_EQ(Carbon::LMGetKbdType(), 40);

  struct Case {
    std::uint16_t keyCode;
    std::uint64_t flags;
    // No value means that the key types no text.
    std::optional<std::string> text;
  };
  // Caps lock and shift differ: both turn key 0 into "A", but on key 18 caps lock leaves "1" while
  // shift gives "!". Key 0 with command types nothing, and neither does key 56.
  const Case cases[] = {{0, 0, "a"},       {0, kShift, "A"}, {0, kCapsLock, "A"},         {18, kCapsLock, "1"},
                        {18, kShift, "!"}, {49, 0, " "},     {0, kCommand, std::nullopt}, {56, kShift, std::nullopt}};
  for (const auto& entry : cases) {
    EXPECT_EQ(
        query("keyText", [&entry](World& world) { return world.inputSources().keyText(entry.keyCode, entry.flags); }),
        entry.text)
        << entry.keyCode << " " << entry.flags;
  }
}

TEST_F(SimulatedCarbonTest, DeadKeysComposeInTheTextOfTheSelectedLayout) {
  EXPECT_TRUE(keyboard().setInputSource("com.apple.keylayout.USInternational-PC"));
  // Each call is a key press, and the world remembers a pending dead key between calls, so the
  // order of the checks below matters.
  auto text = [this](std::uint16_t keyCode, std::uint64_t flags = 0) {
    return query("keyText", [=](World& world) { return world.inputSources().keyText(keyCode, flags); });
  };
  // Key 39 is a dead key in this layout and gives no text by itself. It then combines with key 14
  // into one accented letter, while the space of key 49 yields the bare accent.
  EXPECT_EQ(text(39), std::nullopt);
  EXPECT_EQ(text(14), "\u00e9");
  EXPECT_EQ(text(39), std::nullopt);
  EXPECT_EQ(text(49), "\u00b4");
  EXPECT_EQ(text(39), std::nullopt);
  // Key 7 has no accented form, so the pending accent and the letter both come out.
  EXPECT_EQ(text(7), "\u00b4x");
  // With shift the same key is an ordinary one and types at once.
  EXPECT_EQ(text(39, kShift), "\"");

  // Under a Cyrillic layout a key types its Cyrillic letter; under an input
  // method without a layout, the most recent ASCII-capable layout types.
  EXPECT_TRUE(keyboard().setInputSource("com.apple.keylayout.Russian"));
  EXPECT_EQ(text(0), "\u0444");
  EXPECT_TRUE(keyboard().setInputSource("com.apple.inputmethod.Kotoeri.RomajiTyping.Japanese"));
  // The dead key works again, which shows that the international layout is typing and not the
  // Russian one selected just before.
  EXPECT_EQ(text(39), std::nullopt);
  EXPECT_EQ(text(0), "\u00e1");
  // The layout in use is reported separately from the selected source, which is still the input
  // method.
  auto layout = Carbon::TISCopyCurrentKeyboardLayoutInputSource();
  EXPECT_EQ(layout->identifier, "com.apple.keylayout.USInternational-PC");
}

TEST_F(SimulatedCarbonTest, TheLayoutDataNamesATableThatTheTranslatorReads) {
  auto us = Carbon::TISCopyCurrentKeyboardLayoutInputSource();
  auto data = Carbon::TISGetInputSourceProperty(us, Carbon::kTISPropertyUnicodeKeyLayoutData);
  ASSERT_TRUE(data);
  // Refers into `data`, which therefore has to stay alive until the translation below is done.
  const auto& bytes = data->get<Foundation::Data>()->bytes();
  std::uint32_t dead = 0;
  Carbon::UniCharCount length = 0;
  Carbon::UniChar buffer[16] = {};
  ASSERT_EQ(Carbon::UCKeyTranslate(bytes, 122, Carbon::kUCKeyActionDown, 0, 40, 0, &dead, 16, &length, buffer),
            Carbon::noErr);
  // Key 122 yields one control character. The string is built with `length`, so the unused rest of
  // the buffer plays no part.
  EXPECT_EQ(std::u16string(buffer, length), u"\x10");
  // Input methods have no layout data.
  auto method = Carbon::TISCreateInputSourceList(nullptr, false).back();
  EXPECT_FALSE(Carbon::TISGetInputSourceProperty(method, Carbon::kTISPropertyUnicodeKeyLayoutData));
  // Bytes that name no table are refused.
  const std::uint8_t junk[] = {1, 2, 3};
  EXPECT_EQ(Carbon::UCKeyTranslate(junk, 0, Carbon::kUCKeyActionDown, 0, 40, 0, &dead, 16, &length, buffer),
            Carbon::kUCInvalidKeyLayout);
}

TEST_F(SimulatedCarbonTest, ListsMatchEveryGivenPropertyAndActionsFollowTheRules) {
  // An entry has to match both properties. With the default seed this leaves two of the four
  // sources, the Russian layout first.
  CoreFoundation::PropertyList::Dictionary filter{
      {std::string(Carbon::kTISPropertyInputSourceCategory), std::string(Carbon::kTISCategoryKeyboardInputSource)},
      {std::string(Carbon::kTISPropertyInputSourceIsASCIICapable), false}};
  auto nonLatin = Carbon::TISCreateInputSourceList(&filter, false);
  ASSERT_EQ(nonLatin.size(), 2U);
  EXPECT_EQ(nonLatin[0]->identifier, "com.apple.keylayout.Russian");

  EXPECT_EQ(Carbon::TISDisableInputSource(nonLatin[0]), Carbon::noErr);
  // Disabling takes the source out of the enabled list, from two to one, but the list of all
  // installed sources still has both.
  EXPECT_EQ(Carbon::TISCreateInputSourceList(&filter, false).size(), 1U);
  EXPECT_EQ(Carbon::TISCreateInputSourceList(&filter, true).size(), 2U);
  // A disabled source is refused for selection until it is enabled again.
  EXPECT_EQ(Carbon::TISSelectInputSource(nonLatin[0]), Carbon::paramErr);
  EXPECT_EQ(Carbon::TISEnableInputSource(nonLatin[0]), Carbon::noErr);
  // The selected source cannot be disabled, nor the last ASCII-capable layout.
  auto us = Carbon::TISCopyCurrentKeyboardInputSource();
  EXPECT_EQ(Carbon::TISDisableInputSource(us), Carbon::paramErr);
  // Scripts a failure for the next selection only: it returns -25 and leaves the U.S. layout
  // selected, and the same call succeeds right after.
  keyboard().failNextInputSourceAction(Carbon::InputSourceAction::select, -25);
  EXPECT_EQ(Carbon::TISSelectInputSource(nonLatin[0]), -25);
  EXPECT_EQ(keyboard().selectedInputSource(), "com.apple.keylayout.US");
  EXPECT_EQ(Carbon::TISSelectInputSource(nonLatin[0]), Carbon::noErr);
  EXPECT_EQ(keyboard().selectedInputSource(), "com.apple.keylayout.Russian");
  // The most recent ASCII-capable source stays the U.S. one.
  EXPECT_EQ(Carbon::TISCopyCurrentASCIICapableKeyboardInputSource()->identifier, "com.apple.keylayout.US");
  EXPECT_EQ(Carbon::TISCopyInputSourceForLanguage("ru")->identifier, "com.apple.keylayout.Russian");
  // No source serves this language, so the result is empty.
  EXPECT_FALSE(Carbon::TISCopyInputSourceForLanguage("xx"));
}

TEST_F(SimulatedCarbonTest, NotificationsReachObserversOnTheMainActor) {
  int selections = 0;
  int availability = 0;
  auto selection =
      Carbon::addInputSourceNotificationObserver(Carbon::kTISNotifySelectedKeyboardInputSourceChanged, [&selections] {
        EXPECT_TRUE(Dispatch::DispatchQueue::isMainThread());
        ++selections;
      });
  auto enabled = Carbon::addInputSourceNotificationObserver(Carbon::kTISNotifyEnabledKeyboardInputSourcesChanged,
                                                            [&availability] { ++availability; });
  EXPECT_TRUE(keyboard().setInputSource("com.apple.keylayout.Russian"));
  // Selecting the selected source again changes nothing.
  EXPECT_TRUE(keyboard().setInputSource("com.apple.keylayout.Russian"));
  auto russian = Carbon::TISCopyCurrentKeyboardInputSource();
  // This second change of selection also clears the way for the next line, since a source cannot
  // be disabled while it is selected.
  EXPECT_EQ(Carbon::TISSelectInputSource(Carbon::TISCopyCurrentASCIICapableKeyboardInputSource()), Carbon::noErr);
  EXPECT_EQ(Carbon::TISDisableInputSource(russian), Carbon::noErr);
  // The callbacks are queued on the main actor, so the counters are final only after this.
  runUntilIdle();
  // Three requests to select but two notifications: the change to Russian and the change back. The
  // repeated request in between counts for nothing.
  EXPECT_EQ(selections, 2);
  EXPECT_EQ(availability, 1);
  Carbon::removeInputSourceNotificationObserver(selection);
  Carbon::removeInputSourceNotificationObserver(enabled);
  // A real change after the removal, so the unchanged counter shows that the observer no longer
  // hears of it.
  EXPECT_TRUE(keyboard().setInputSource("com.apple.keylayout.USInternational-PC"));
  runUntilIdle();
  EXPECT_EQ(selections, 2);
  // Asks the world itself, so the removal is shown to have reached it and not only this process's
  // side.
  EXPECT_EQ(query("observers", [](World& world) { return world.inputSources().observerCount(); }), 0U);
}

// Drives both paths that handle keys, a hot key and typed text, and then searches every journal
// field. "40" is the hot key's code and "a" is the text that key 0 types.
TEST_F(SimulatedCarbonTest, KeyCodesAndCharactersNeverEnterTheJournal) {
  registerKey(kKeyK, Carbon::cmdKey, 1);
  route(kKeyK, kCommand);
  query("keyText", [](World& world) { return world.inputSources().keyText(0, 0); });
  for (const auto& event : query("journal", [](World& world) { return world.journal(); })) {
    for (const auto& [key, value] : event.fields) {
      EXPECT_NE(key, "keyCode") << event.kind;
      EXPECT_NE(value, "40") << event.kind;
      EXPECT_NE(value, "a") << event.kind;
    }
  }
}

}  // namespace
