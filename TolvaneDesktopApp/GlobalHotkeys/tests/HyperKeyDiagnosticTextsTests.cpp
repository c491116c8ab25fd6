// The texts of the Hyper key diagnostic log: every event kind, and the
// names of keys, key maps, usages, event types, flags and key codes.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Foundation/Date.hpp"
#include "TolvaneDesktopApp/GlobalHotkeys/HyperKeyDiagnosticLogger.hpp"
#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneKitTesting/ScopedEnvironment.hpp"
#include "TolvaneLog/CommonError.hpp"

using namespace tolvane;
using Logger = HyperKeyDiagnosticLogger;
using TextsEvent = HyperKey::DiagnosticsEvent;
using HID::Key;
using HyperKey::QuickPressAction;

namespace {

// Checks the plain-text pieces that a Hyper key log line is built from, then the whole lines. The
// first tests pin the small formatters for flags, event types, usages, key codes, key names and
// key maps. The event test then expects those same pieces inside full event texts, so a changed
// formatter can fail there as well. The last test puts the time stamp in front of a text and into
// the log file's name. The formatters are called on the class itself, so the tests share no logger
// and can run in any order.
TEST(HyperKeyDiagnosticTextsTest, EventFlagsNameEachFlagInTableOrderWithTheValue) {
  struct Case {
    std::uint64_t flags;
    const char* text;
  };
  // A modifier has a general bit and a bit per side, and the side wins. 0x20002 is shift 0x20000
  // plus left 0x2, and gives left-shift alone; 0x20000 without a side gives plain shift. With both
  // sides, as in 0x20006, both names appear and the general one still stays out. Zero has a name
  // of its own, so the text is never empty before the bracket.
  const Case cases[] = {
      {0, "none (0x0)"},
      {0x20002, "left-shift (0x20002)"},
      {0x20000, "shift (0x20000)"},
      {0x180000, "option+command (0x180000)"},
      {0x100, "non-coalesced (0x100)"},
      {0x20006, "left-shift+right-shift (0x20006)"},
      {0x42001, "left-control+right-control (0x42001)"},
      {0x40000, "control (0x40000)"},
      {0x80040, "right-option (0x80040)"},
      {0x100010, "right-command (0x100010)"},
      {0x10000 | 0x800000 | 0x200000 | 0x400000, "caps-lock+numeric-pad+help+fn (0xE10000)"},
      // Bits no row describes come last, as one name.
      {0x1000000 | 0x80 | 0x2, "left-shift+unknown(0x1000080) (0x1000082)"},
      {0x8000000000000000ULL, "unknown(0x8000000000000000) (0x8000000000000000)"},
  };
  // The number in brackets is the full input, even where a part of it has no name. 0x1000082 gives
  // left-shift for 0x2, although the general shift bit is missing, and gathers 0x1000000 and 0x80
  // into unknown(0x1000080).
  for (const auto& entry : cases) EXPECT_EQ(Logger::flagsText(entry.flags), entry.text) << entry.flags;
}

TEST(HyperKeyDiagnosticTextsTest, EventTypesUsageAndKeyCodes) {
  // The two tap-disabled types are negative numbers kept in an unsigned field: -2 becomes
  // 0xFFFFFFFE and -1 becomes 0xFFFFFFFF. A formatter that handled just small positive types would
  // report both as unknown. Type 8 lies between named types but has no name, so a simple upper
  // limit is not enough to tell known from unknown.
  const std::vector<std::pair<std::uint32_t, const char*>> types = {
      {static_cast<std::uint32_t>(-2), "tap-disabled-timeout"},
      {static_cast<std::uint32_t>(-1), "tap-disabled-by-user-input"},
      {12, "flags-changed"},
      {10, "key-down"},
      {0, "null"},
      {27, "other-mouse-dragged"},
      {99, "unknown(99)"},
      {8, "unknown(8)"}};
  for (const auto& [type, text] : types) EXPECT_EQ(Logger::eventTypeText(type), text) << type;

  // A named usage shows its name and decimal number. One without a name shows decimal and hex, so
  // 18 reads 18 (0x12), and 0 follows the same rule instead of counting as absent.
  const std::vector<std::pair<std::uint32_t, const char*>> usages = {
      {57, "caps-lock(57)"}, {18, "18 (0x12)"},      {224, "left-control(224)"}, {231, "right-command(231)"},
      {58, "f1(58)"},        {69, "f12(69)"},        {111, "f20(111)"},          {255, "255 (0xFF)"},
      {0, "0 (0x0)"},        {4096, "4096 (0x1000)"}};
  for (const auto& [usage, text] : usages) EXPECT_EQ(Logger::usageText(usage), text) << usage;

  // Key codes are a different numbering from usages: F20 is 90 here but 111 as a usage, and 18 is
  // the key 1 here but has no name as a usage. Without a name the bare decimal is printed, with no
  // hex. That covers -1, 256 and 300, which do not fit a byte, as well as 57 and 255, which do.
  const std::vector<std::pair<std::int64_t, const char*>> codes = {
      {90, "F20(90)"}, {0, "A(0)"}, {18, "1(18)"}, {300, "300"}, {-1, "-1"}, {256, "256"}, {255, "255"}, {57, "57"}};
  for (const auto& [code, text] : codes) EXPECT_EQ(Logger::keyCodeText(code), text) << code;
}

TEST(HyperKeyDiagnosticTextsTest, KeyNamesAndMapsSortedBySourceUsage) {
  const std::vector<std::pair<Key, const char*>> names = {{Key::capsLock, "caps-lock"},
                                                          {Key::leftControl, "left-control"},
                                                          {Key::leftShift, "left-shift"},
                                                          {Key::leftOption, "left-option"},
                                                          {Key::leftCommand, "left-command"},
                                                          {Key::rightControl, "right-control"},
                                                          {Key::rightShift, "right-shift"},
                                                          {Key::rightOption, "right-option"},
                                                          {Key::rightCommand, "right-command"},
                                                          {Key::f1, "f1"},
                                                          {Key::f10, "f10"},
                                                          {Key::f12, "f12"},
                                                          {Key::f20, "f20"}};
  // A key's name stands without its number here, unlike in the usage text, where Caps Lock reads
  // caps-lock(57).
  for (const auto& [key, name] : names) EXPECT_EQ(Logger::keyName(key), name);
  // An empty map still gives a word, so a log field such as key-map= is not left without a value.
  EXPECT_EQ(Logger::keyMapText({}), "none");
  EXPECT_EQ(Logger::keyMapText({{Key::capsLock, Key::f20}}), "caps-lock->f20");
  // Caps Lock 0x39 < F20 0x6F < right Command 0xE7, whatever the case order.
  EXPECT_EQ(Logger::keyMapText({{Key::rightCommand, Key::f20}, {Key::f20, Key::capsLock}, {Key::capsLock, Key::f1}}),
            "caps-lock->f1,f20->caps-lock,right-command->f20");
}

TEST(HyperKeyDiagnosticTextsTest, TheSeventeenEventTexts) {
  // One error serves both events that carry one, and its message is what follows error= in their
  // texts.
  auto failure = CommonError<Log::Domains::App>(Log::Domains::App{}, Log::Message("No HID access")).clone();
  struct Case {
    TextsEvent::EventType event;
    const char* text;
  };
  // Missing values get a word that depends on the field: no quick press reads none, no keyboard
  // name reads unknown. Keyboard names are written without quotes, so a name with a space keeps
  // it, and a reader cannot split the line at spaces alone. In the modified event, 0x1C0100 is
  // control 0x40000, option 0x80000, command 0x100000 and non-coalesced 0x100; the last is named
  // after the modifiers although its bit is the lowest.
  const Case cases[] = {
      {TextsEvent::KeysRemapped{{}}, "event=keys-remapped key-map=none"},
      {TextsEvent::KeysRemapped{{{Key::capsLock, Key::f20}}}, "event=keys-remapped key-map=caps-lock->f20"},
      {TextsEvent::KeyMapReset{{{Key::capsLock, Key::f20}}}, "event=key-map-reset previous-map=caps-lock->f20"},
      {TextsEvent::HyperKeyEnabled{Key::capsLock, false, std::nullopt},
       "event=hyper-key-enabled key=caps-lock include-shift=false quick-press=none"},
      {TextsEvent::HyperKeyEnabled{Key::f1, true, QuickPressAction::triggerKey},
       "event=hyper-key-enabled key=f1 include-shift=true quick-press=trigger-key"},
      {TextsEvent::ConfigurationChanged{Key::rightOption, false, QuickPressAction::triggerEscape},
       "event=configuration-changed key=right-option include-shift=false quick-press=trigger-escape"},
      {TextsEvent::HyperKeyNotMatched{18, 57}, "event=hyper-key-not-matched usage=18 (0x12) expected=caps-lock(57)"},
      {TextsEvent::EventFlagsNotMatched{12, 0x20002, 0x180000},
       "event=event-flags-not-matched cg-event=flags-changed flags=left-shift (0x20002) expected=option+command "
       "(0x180000)"},
      {TextsEvent::HyperKeyDown{111}, "event=hyper-key-down usage=f20(111)"},
      {TextsEvent::HyperKeyModifiedEvent{10, 0, 0x100, 0x1C0100},
       "event=hyper-key-modified cg-event=key-down key=A(0) original=non-coalesced (0x100) "
       "modified=control+option+command+non-coalesced (0x1C0100)"},
      {TextsEvent::HyperKeyUp{224}, "event=hyper-key-up usage=left-control(224)"},
      {TextsEvent::FailedToRemapKeys{std::nullopt}, "event=failed-to-remap-keys keyboard=unknown"},
      {TextsEvent::FailedToRemapKeys{"Magic Keyboard"}, "event=failed-to-remap-keys keyboard=Magic Keyboard"},
      {TextsEvent::FailedToResetKeyMap{"Apple Internal Keyboard"},
       "event=failed-to-reset-key-map keyboard=Apple Internal Keyboard"},
      {TextsEvent::FailedToStartHyperKey{failure}, "event=failed-to-start-hyper-key error=No HID access"},
      {TextsEvent::FailedToToggleCapsLock{failure}, "event=failed-to-toggle-caps-lock error=No HID access"},
      {TextsEvent::HyperKeyDisabled{}, "event=hyper-key-disabled"},
      {TextsEvent::CapsLockToggled{}, "event=caps-lock-toggled"},
      {TextsEvent::EscTriggered{}, "event=esc-triggered"},
      {TextsEvent::FailedToTriggerEsc{}, "event=failed-to-trigger-esc"},
  };
  // One slot per alternative of the event variant, sized at compile time. A newly added event kind
  // makes the list longer by itself, and its slot stays false until the table above has a case for
  // it.
  std::vector<bool> seen(std::variant_size_v<TextsEvent::EventType>, false);
  for (const auto& entry : cases) {
    EXPECT_EQ(Logger::eventText(entry.event), entry.text);
    // Several cases may mark the same slot, as the two remap cases do, so the table can be longer
    // than the list of kinds.
    seen[entry.event.index()] = true;
  }
  for (std::size_t kind = 0; kind < seen.size(); ++kind) EXPECT_TRUE(seen[kind]) << "kind " << kind << " untested";
  // Pins the number of kinds as well, so adding or removing one means updating this test on
  // purpose.
  EXPECT_EQ(seen.size(), 17U);
}

// One moment is formatted under two zones. Tokyo is nine hours ahead, so 09:05:03 becomes 18:05:03
// in both the line and the file name. The zone has to be read again for later calls: if the first
// one were kept, the second block would fail. The file name drops the milliseconds and the colons.
TEST(HyperKeyDiagnosticTextsTest, LinesAndFileNamesUseTheCurrentTimeZone) {
  // 2026-12-19 09:05:03.042 UTC.
  auto date = Foundation::Date::fromTimeIntervalSince1970(1797671103.042);
  {
    // Lives just as long as its block, so the two zones do not overlap.
    tolvane::testing::ScopedEnvironment zone("TZ", "UTC");
    EXPECT_EQ(Logger::line(date, "x"), "[2026-12-19 09:05:03.042] x");
    EXPECT_EQ(Logger::fileName(date), "tolvane-m-hyperkey-20261219-090503.log");
  }
  {
    tolvane::testing::ScopedEnvironment zone("TZ", "Asia/Tokyo");
    EXPECT_EQ(Logger::line(date, "x"), "[2026-12-19 18:05:03.042] x");
    EXPECT_EQ(Logger::fileName(date), "tolvane-m-hyperkey-20261219-180503.log");
  }
}

}  // namespace
