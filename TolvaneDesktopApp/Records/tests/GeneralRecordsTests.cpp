/*
 * Pins down the JSON text that request records for windows, applications, settings, keyboard and
 * AI chats encode to, plus how one reply is read back. Most tests build a list of value and text
 * pairs and hand it to expectGoldens, so a record's key names, key order and treatment of absent
 * values are all fixed by literal strings. Other tests loop over small case tables for the
 * conversions that feed records: modifiers into a named list, and a running application into a
 * frontmost record. The managed sign-in test goes the other way and also checks the kind of error
 * for bad replies. The tests share no state, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AppKitTesting/FakeWorkspaceService.hpp"
#include "RecordTestSupport.hpp"
#include "TolvaneDesktopApp/Records/AiRequests.hpp"
#include "TolvaneDesktopApp/Records/GeneralRequests.hpp"
#include "TolvaneDesktopApp/Records/IPCClientMetadata.hpp"

using namespace tolvane;
using tolvane::testing::encodedOnly;
using tolvane::testing::expectGoldens;
using tolvane::testing::golden;
using Modifiers = Keyboard::Modifiers;
using Trigger = Keyboard::Modifiers::Trigger;
using Modifier = GeneralEmitKeyboardEventRequestInput::Modifier;

namespace {

// The texts fix a few rules for these records. An empty optional leaves its key out instead of
// writing null, so a sign-in email of nullopt gives "{}". Booleans are written even when false, so
// a default-made AiCreateNewChatRequestInput still gives {"floating":false}. Slashes in strings
// are written as "\/". Changing a field's order or spelling breaks the match.
TEST(GeneralRecordsTest, GoldenJSON) {
  using Appearance = GeneralUpdateWindowAppearanceRequestInput::Appearance;
  using HyperKeyError = GeneralNotifyHyperKeyErrorRequestInput::HyperKeyError;
  using RunningApplication = ApplicationsGetAllRunningHandler::RunningApplication;
  // An empty string is not the same as an absent one: the key with code 50 writes "equivalent":"",
  // while its nullopt fallback leaves "fallbackASCII" out. Texts that span several lines are
  // adjacent raw literals, which join with nothing in between.
  expectGoldens({
      golden(GeneralUpdateWindowVisibilityRequestInput{false, true}, R"({"visible":false,"explicitClose":true})"),
      golden(GeneralUpdateWindowFocusRequestInput{true}, R"({"focused":true})"),
      golden(GeneralUpdateWindowFloatingRequestInput{false}, R"({"floating":false})"),
      golden(GeneralUpdateWindowAppearanceRequestInput{Appearance::dark}, R"({"appearance":"dark"})"),
      golden(GeneralShouldCloseWindowRequestInput{FrontendIdentifier::themeStudio}, R"({"windowId":"themeStudio"})"),
      golden(GeneralRunningApplicationsUpdateRequestInput{{RunningApplication{"/A.app", true, std::nullopt, "A"},
                                                           RunningApplication{"/B.app", false, "com.b", std::nullopt}},
                                                          true},
             R"({"applications":[{"tolvaneAppId":"\/A.app","hidden":true,"name":"A"},)"
             R"({"tolvaneAppId":"\/B.app","hidden":false,"bundleId":"com.b"}],"showIndicators":true})"),
      golden(GeneralFrontmostAppUpdateRequestInput{"Notes", "/Apps/Notes.app", std::nullopt},
             R"({"name":"Notes","path":"\/Apps\/Notes.app"})"),
      golden(GeneralMenuBarOwningAppUpdateRequestInput({"Notes", "/Apps/Notes.app", "com.notes"}),
             R"({"name":"Notes","path":"\/Apps\/Notes.app","bundleId":"com.notes"})"),
      golden(GeneralUpdateIconsCacheVersionRequestInput{1}, R"({"version":1})"),
      golden(GeneralInvalidateAppIconsRequestInput{{"/A.app", "/B.app"}}, R"({"paths":["\/A.app","\/B.app"]})"),
      golden(GeneralNotifyHyperKeyErrorRequestInput{HyperKeyError::secureInputActive, std::nullopt},
             R"({"error":"secure-input-active"})"),
      golden(GeneralNotifyHyperKeyErrorRequestInput{HyperKeyError::failedToStart, "no HID access"},
             R"({"error":"failed-to-start","description":"no HID access"})"),
      golden(GeneralOpenTolvaneCommandRequestInput{"cmd-1", true, true},
             R"({"id":"cmd-1","launchedInternally":true,"launchedViaHotkey":true})"),
      golden(GeneralTrackApplicationExecutedByHotkeyRequestInput{"/Apps/Notes.app", "Notes", std::nullopt, "com.notes"},
             R"({"appId":"\/Apps\/Notes.app","name":"Notes","bundleId":"com.notes"})"),
      golden(GeneralOpenSettingsRequestInput{"/extensions/e:t:notes", std::nullopt, std::nullopt},
             R"({"to":"\/extensions\/e:t:notes"})"),
      golden(GeneralOpenTolvaneMainAtRouteRequestInput{"/r",
                                                       {{{"id", AnyCodableValue::number(7)}}},
                                                       {{{"q", AnyCodableValue::array({AnyCodableValue::null()})}}}},
             R"({"to":"\/r","routeParams":{"id":7},"search":{"q":[null]}})"),
      golden(
          GeneralEmitKeyboardEventRequestInput{{{{"Meta", "left"}, {"Fn", std::nullopt}},
                                                {{36, "Enter", std::nullopt}, {0, "q", "a"}, {50, "", std::nullopt}}}},
          R"({"keyboardSequence":{"modifiers":[{"modifier":"Meta","directionality":"left"},{"modifier":"Fn"}],)"
          R"("keys":[{"code":36,"equivalent":"Enter"},{"code":0,"equivalent":"q","fallbackASCII":"a"},)"
          R"({"code":50,"equivalent":""}]}})"),
      golden(GeneralUpdateManagedSignInUserEmailRequestInput{std::nullopt}, "{}"),
      golden(GeneralUpdateManagedSignInUserEmailRequestInput{"a@b.c"}, R"({"email":"a@b.c"})"),
      golden(AiCreateNewChatRequestInput{"hi", std::nullopt, "m-1", std::nullopt, true},
             R"({"query":"hi","modelId":"m-1","floating":true})"),
      golden(AiCreateNewChatRequestInput{}, R"({"floating":false})"),
      golden(AiOpenChatRequestInput{"chat-1", false}, R"({"chatId":"chat-1","floating":false})"),
      golden(AiAttachFilesRequestInput{{"/a.txt"}, true}, R"({"filePaths":["\/a.txt"],"floating":true})"),
      golden(AiAddTextRequestInput{"text", false}, R"({"text":"text","floating":false})"),
  });
}

// The inverse map from equivalent to scan codes is not passed in but follows from the first map:
// {0: "a", 8: "c"} gives {"a": [0], "c": [8]}. Its values are lists, which leaves room for several
// scan codes with the same equivalent. With no ASCII capable layout the "asciiCapableLayout" key
// is missing, not null.
TEST(GeneralRecordsTest, TheKeyboardLayoutSelectionIsTheKeyboardsRecordAndLeavesAnAbsentLayoutOut) {
  // Checked when compiling: both names must stand for one type, so the texts below for
  // Keyboard::Layout::Selection hold for the request input as well.
  static_assert(std::is_same_v<IPCClientMetadata::FrontendGeneralUpdateKeyboardLayoutSelectionInput,
                               Keyboard::Layout::Selection>);
  // U+0441 is the Cyrillic letter that looks like a Latin c, so it must stay distinct from the "c"
  // of the other layout. This layout also shows the key order in the output: scan codes come as 0,
  // 36, 8, which is not numeric order, and equivalents come as "Enter", U+0441, U+0444, which is
  // not the order of the scan codes they belong to.
  Keyboard::Layout russian("com.apple.keylayout-Russian", "Russian", {{0, "\u0444"}, {36, "Enter"}, {8, "\u0441"}});
  Keyboard::Layout us("-US", "U.S.", {{0, "a"}, {8, "c"}});
  expectGoldens({
      encodedOnly(Keyboard::Layout::Selection{us, std::nullopt},
                  R"({"selectedLayout":{"id":"-US","localizedName":"U.S.","scanCodeToEquivalent":{"0":"a","8":"c"},)"
                  R"("equivalentToScanCodes":{"a":[0],"c":[8]}}})"),
      encodedOnly(Keyboard::Layout::Selection{russian, us},
                  R"({"selectedLayout":{"id":"com.apple.keylayout-Russian","localizedName":"Russian",)"
                  R"("scanCodeToEquivalent":{"0":"ф","36":"Enter","8":"с"},)"
                  R"("equivalentToScanCodes":{"Enter":[36],"с":[8],"ф":[0]}},)"
                  R"("asciiCapableLayout":{"id":"-US","localizedName":"U.S.","scanCodeToEquivalent":{"0":"a","8":"c"},)"
                  R"("equivalentToScanCodes":{"a":[0],"c":[8]}}})"),
  });
}

// Here the key must stay with a null value, unlike the optional fields of the other records, which
// vanish when empty. A component out of range is refused and not clamped: 1.01 gives no colour at
// all, not "ff".
TEST(GeneralRecordsTest, TheAccentColourIsWrittenAsNullWhenAbsent) {
  using Input = GeneralUpdateSystemAccentColorRequestInput;
  // NaN compares false with everything, so a check that merely rejects values below 0 or above 1
  // would let it through. It needs a case of its own.
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  // For the mixed colour, 0.0392 * 255 = 9.996 rounds to 10, written "0a", and 1/255 * 255 gives
  // 1, written "01". Both digits are kept for small values, so the text stays at six hex digits.
  expectGoldens({
      encodedOnly(Input{std::nullopt}, R"({"color":null})"),
      encodedOnly(Input{Input::hexText(1, 0, 0)}, R"({"color":"#ff0000"})"),
      // Each component rounds to the nearest byte: 0.5 * 255 = 127.5 gives 128.
      encodedOnly(Input{Input::hexText(0.5, 0.0392, 1.0 / 255)}, R"({"color":"#800a01"})"),
      // Outside sRGB's range or not a number: no colour.
      encodedOnly(Input{Input::hexText(1.01, 0, 0)}, R"({"color":null})"),
      encodedOnly(Input{Input::hexText(0, -0.2, 0)}, R"({"color":null})"),
      encodedOnly(Input{Input::hexText(0, 0, kNaN)}, R"({"color":null})"),
  });
}

// Three outcomes are told apart: no data leaves the key out, as the drag events show; a payload is
// written as an object; and a payload that is present but holds null writes "data":null. Treating
// a held null as no data would break the last case.
TEST(GeneralRecordsTest, ANativeEventWritesItsDataOnlyWhenItHasSome) {
  using Event = GeneralDispatchNativeEventRequestInput;
  expectGoldens({
      encodedOnly(Event::dragEnter(), R"({"domain":"drag-and-drop","name":"drag-enter"})"),
      encodedOnly(Event::dragExit(), R"({"domain":"drag-and-drop","name":"drag-exit"})"),
      encodedOnly(Event::dragEnd(), R"({"domain":"drag-and-drop","name":"drag-end"})"),
      encodedOnly(Event::drop({"/tmp/a.png", "/tmp/b c.pdf"}),
                  R"({"domain":"drag-and-drop","name":"drop","data":{"filePaths":["\/tmp\/a.png","\/tmp\/b c.pdf"]}})"),
      encodedOnly(Event::pushToTalkStateChanged(true),
                  R"({"domain":"dictation-hud","name":"push-to-talk-state-changed","data":{"active":true}})"),
      encodedOnly(Event{"custom", "plain", AnyEncodable(AnyCodableValue::null())},
                  R"({"domain":"custom","name":"plain","data":null})"),
  });
}

// The list has a fixed order that does not depend on how the set was put together, and a modifier
// made without a trigger has no side. An empty set gives an empty list.
TEST(GeneralRecordsTest, ModifiersAreListedByFamilyAndFnHasNoSide) {
  struct Case {
    Modifiers modifiers;
    std::vector<Modifier> expected;
  };
  // The fourth case shows the order: Fn is passed in before command, yet Meta comes out first. In
  // the caps lock case that modifier is dropped silently and Shift remains, so a set of caps lock
  // alone would leave nothing to list.
  const std::vector<Case> cases{
      {Modifiers(), {}},
      {Modifiers::command(Trigger::left), {{"Meta", "left"}}},
      {Modifiers({Modifiers::option(Trigger::right), Modifiers::control(), Modifiers::shift(Trigger::left)}),
       {{"Alt", "right"}, {"Ctrl", std::nullopt}, {"Shift", "left"}}},
      {Modifiers({Modifiers::fn(), Modifiers::command()}), {{"Meta", std::nullopt}, {"Fn", std::nullopt}}},
      // Caps lock has no name here.
      {Modifiers({Modifiers::capslock(), Modifiers::shift()}), {{"Shift", std::nullopt}}},
  };
  for (const auto& c : cases) EXPECT_EQ(Modifier::list(c.modifiers), c.expected);
  // An absent side leaves the "directionality" key out of the JSON instead of writing null.
  EXPECT_EQ(JSON::encoder().encode(Modifier::list(Modifiers::fn())), R"([{"modifier":"Fn"}])");
}

// "isBlocked" is required, while a missing "userEmail" and a null one both read as nullopt.
TEST(GeneralRecordsTest, TheManagedSignInReplyNeedsIsBlocked) {
  using Output = GeneralRefreshManagedSignInPolicyRequestOutput;
  EXPECT_EQ(JSON::decoder().decode<Output>(R"({"isBlocked":false})"), (Output{false, std::nullopt}));
  EXPECT_EQ(JSON::decoder().decode<Output>(R"({"isBlocked":true,"userEmail":null})"), (Output{true, std::nullopt}));
  EXPECT_EQ(JSON::decoder().decode<Output>(R"({"isBlocked":true,"userEmail":"a@b.c"})"), (Output{true, "a@b.c"}));
  EXPECT_EQ(tolvane::testing::decodingFailure<Output>(R"({"userEmail":"a@b.c"})").kind(),
            DecodingError::Kind::keyNotFound);
  EXPECT_EQ(tolvane::testing::decodingFailure<Output>(R"({"isBlocked":"no"})").kind(),
            DecodingError::Kind::typeMismatch);
  // Being optional covers a missing or null value, not one of the wrong type: a number as the
  // email fails the whole reply instead of reading as no email.
  EXPECT_EQ(tolvane::testing::decodingFailure<Output>(R"({"isBlocked":false,"userEmail":1})").kind(),
            DecodingError::Kind::typeMismatch);
}

// The path comes from the bundle's location, so an application without one gives no record, even
// when its name and bundle identifier are known.
TEST(GeneralRecordsTest, TheFrontmostApplicationRecordNeedsABundleLocation) {
  using Input = GeneralFrontmostAppUpdateRequestInput;
  // The space is deliberate: the expected path keeps it as a plain space, not as %20, and has no
  // slash at the end.
  auto notes = Foundation::URL::fileURL("/Applications/My Notes.app", true);
  struct Case {
    AppKit::NSRunningApplication application;
    std::optional<Input> expected;
  };
  const std::vector<Case> cases{
      {{7, notes, "com.notes", "Notes"}, Input{"Notes", "/Applications/My Notes.app", "com.notes"}},
      // Without a localized name: the bundle's file name without extension.
      {{7, notes, std::nullopt, std::nullopt}, Input{"My Notes", "/Applications/My Notes.app", std::nullopt}},
      {{7, std::nullopt, "com.notes", "Notes"}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(Input::make(c.application), c.expected);
  // The bundle location is given, so there is a record to dereference. The name falls back to "My
  // Notes", and the missing bundle identifier leaves its key out.
  EXPECT_EQ(JSON::encoder().encode(*Input::make({7, notes, std::nullopt, std::nullopt})),
            R"({"name":"My Notes","path":"\/Applications\/My Notes.app"})");
}

}  // namespace
