/*
 * Exercises the simulated Carbon services, input sources and hot keys, over a link to a served
 * world. Questions are compared with the in-process link, and actions taken on one side are
 * checked on the other. Observer and hot-key callbacks return over the link to the main actor,
 * where the test waits with runUntilDelivered(), so their counters need no lock.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Carbon/CarbonEvents.hpp"
#include "Carbon/TISConstants.hpp"
#include "ServedWorldTest.hpp"
#include "SimulatedDesktop/SimulatedCarbon.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldCallbacks.hpp"
#include "SimulatedDesktop/WorldHotKeys.hpp"
#include "SimulatedDesktop/WorldSeed.hpp"
#include "SimulatedDesktop/WorldValueCoding.hpp"

namespace SimulatedDesktop {
namespace {

// The command modifier as event flags carry it. Registration uses Carbon::cmdKey, a different bit,
// so the hot key test also covers the translation between the two forms.
constexpr std::uint64_t kCommand = 0x100000;
constexpr std::uint16_t kKeyK = 40;

class RemoteCarbonTest : public testing::ServedWorldTest {
 protected:
  // Uses the default world, which has to hold the US and Russian layouts that the tests select by
  // identifier.
  RemoteCarbonTest() { seed(defaultWorldSeedText()); }
};

// The input sources answer the same over a link as in process, and an
// action taken over the link is the world's.
TEST_F(RemoteCarbonTest, InputSourcesMatchTheInProcessLink) {
  SimulatedInputSources local(sharedLink(), selfPid());
  SimulatedInputSources remote(remoteLink(), selfPid());
  auto text = [](const auto& value) { return encodeWorldReply(value); };
  using Call = std::function<std::string(SimulatedInputSources&)>;
  // Lists, single answers and properties are all reduced to text so that one loop can compare
  // them. The language and property rows each have an unknown counterpart, so empty answers have
  // to match too.
  std::vector<std::pair<std::string, Call>> calls{
      {"all", [&](auto& sources) { return text(sources.list({}, true)); }},
      {"enabled", [&](auto& sources) { return text(sources.list({}, false)); }},
      {"filtered",
       [&](auto& sources) {
         // A filter value is a typed property list, so this row also sends a boolean over the link
         // inside the request.
         return text(sources.list(
             {{std::string(Carbon::kTISPropertyInputSourceIsASCIICapable), CoreFoundation::PropertyList(true)}},
             false));
       }},
      {"ascii", [&](auto& sources) { return text(sources.asciiCapableList()); }},
      {"current", [&](auto& sources) { return text(sources.current(Carbon::CurrentInputSource::keyboard)); }},
      {"current layout",
       [&](auto& sources) { return text(sources.current(Carbon::CurrentInputSource::asciiCapableKeyboardLayout)); }},
      {"language", [&](auto& sources) { return text(sources.forLanguage("ru")); }},
      {"no language", [&](auto& sources) { return text(sources.forLanguage("xx")); }},
      {"name",
       [&](auto& sources) {
         return text(sources.property("com.apple.keylayout.US", Carbon::kTISPropertyLocalizedName));
       }},
      {"unknown source",
       [&](auto& sources) { return text(sources.property("com.example.none", Carbon::kTISPropertyLocalizedName)); }},
      {"keyboard type", [&](auto& sources) { return std::to_string(sources.keyboardType()); }},
  };
  for (const auto& [name, call] : calls) {
    EXPECT_EQ(call(remote), call(local)) << name;
  }
  // Runs after the table, since selecting another source would change what the current rows
  // answer.
  EXPECT_EQ(remote.perform(Carbon::InputSourceAction::select, "com.apple.keylayout.Russian"), Carbon::noErr);
  EXPECT_EQ(local.current(Carbon::CurrentInputSource::keyboard), "com.apple.keylayout.Russian");
  EXPECT_EQ(remote.perform(Carbon::InputSourceAction::select, "com.example.none"),
            local.perform(Carbon::InputSourceAction::select, "com.example.none"));
}

// An input-source observer made over the link is told each change on the
// main actor through its address; once removed, its address closes and it
// hears nothing more.
TEST_F(RemoteCarbonTest, InputSourceObserversHearChangesOverTheLink) {
  SimulatedInputSources remote(remoteLink(), selfPid());
  // A plain int is enough because the callback runs on the main thread, which the callback itself
  // checks, and the test reads the count there as well.
  int selections = 0;
  auto observer = remote.addObserver(std::string(Carbon::kTISNotifySelectedKeyboardInputSourceChanged), [&selections] {
    EXPECT_TRUE(Dispatch::DispatchQueue::isMainThread());
    ++selections;
  });
  EXPECT_TRUE(keyboard().setInputSource("com.apple.keylayout.Russian"));
  ASSERT_TRUE(runUntilDelivered([&] { return selections == 1; }));
  remote.removeObserver(observer);
  // The 40 here is a keyboard type and has nothing to do with kKeyK, which happens to be the same
  // number.
  EXPECT_EQ(remote.keyboardType(), 40);  // answered after the removal, which went first
  EXPECT_EQ(query("addresses", [](World& world) { return world.callbacks()->openAddresses(); }), 0u);
  // Russian was selected above, so going back to US is a real change that a live observer would be
  // told about. Without it the unchanged count would prove nothing.
  EXPECT_TRUE(keyboard().setInputSource("com.apple.keylayout.US"));
  // Lets a wrongly sent notification arrive before the count is checked.
  runUntilIdle();
  EXPECT_EQ(selections, 1);
}

// A hot key registered over the link fires its event on the main actor
// through the connection's address; its statuses are the world's.
TEST_F(RemoteCarbonTest, HotKeysRegisterAndFireOverTheLink) {
  SimulatedHotKeys remote(remoteLink(), selfPid());
  std::vector<Carbon::HotKeyEvent> fired;
  // Set before the registration, so no event can fire while there is nobody to take it.
  remote.setEventSink([&fired](const Carbon::HotKeyEvent& event) {
    EXPECT_TRUE(Dispatch::DispatchQueue::isMainThread());
    fired.push_back(event);
  });
  EXPECT_EQ(remote.installEventHandlerStatus(), Carbon::noErr);
  std::uint64_t reference = 0;
  ASSERT_EQ(remote.registerHotKey(kKeyK, Carbon::cmdKey, {Carbon::fourCharCode("THKI"), 7}, reference), Carbon::noErr);
  EXPECT_NE(reference, 0u);
  // The second registration differs in its identifier but uses the same key and modifiers, so it
  // is refused. Its reference has to stay 0, leaving the caller nothing to unregister.
  std::uint64_t second = 0;
  EXPECT_EQ(remote.registerHotKey(kKeyK, Carbon::cmdKey, {1, 2}, second), Carbon::eventHotKeyExistsErr);
  EXPECT_EQ(second, 0u);
  // Feeds the key press straight to the world's hot-key routing, with the flags in their event
  // form. The result tells whether a hot key claimed the press.
  EXPECT_TRUE(query("route", [](World& world) { return world.hotKeys().route(selfPid(), kKeyK, kCommand, true); }));
  ASSERT_TRUE(runUntilDelivered([&] { return fired.size() == 1; }));
  // The identifier comes back as it was registered. It is the first one, which shows that the
  // refused attempt did not replace it.
  EXPECT_EQ(fired[0].hotKeyID, (Carbon::EventHotKeyID{Carbon::fourCharCode("THKI"), 7}));
  EXPECT_EQ(fired[0].kind, Carbon::kEventHotKeyPressed);
  EXPECT_EQ(fired[0].eventFlags, kCommand);
  EXPECT_EQ(remote.unregisterHotKey(reference), Carbon::noErr);
  // A reference is good for one removal, so the second attempt has to report it as invalid.
  EXPECT_EQ(remote.unregisterHotKey(reference), Carbon::eventHotKeyInvalidErr);
}

}  // namespace
}  // namespace SimulatedDesktop
