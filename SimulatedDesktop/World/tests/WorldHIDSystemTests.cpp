// The HID system's side of the world: the steps that lock, unlock, sleep,
// wake and connect and disconnect keyboards, the seed's keyboards, the key
// remapping tables applied to strokes by HID usage, the Caps Lock lock
// state, and a journal of kinds and counts only.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldHIDSystem.hpp"
#include "SimulatedDesktop/WorldPermissions.hpp"
#include "SimulatedDesktop/WorldSeed.hpp"
#include "SimulatedDesktop/WorldStep.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"

namespace {

namespace SD = SimulatedDesktop;
namespace CF = CoreFoundation;

// Builds a remapping table with one entry, in the form the UserKeyMapping property takes: an array
// of dictionaries, each with a source and a destination usage.
CF::PropertyList mapping(std::uint64_t source, std::uint64_t destination) {
  return CF::PropertyList::Array{
      CF::PropertyList::Dictionary{{"HIDKeyboardModifierMappingSrc", CF::Number::uint64(source)},
                                   {"HIDKeyboardModifierMappingDst", CF::Number::uint64(destination)}}};
}

class WorldHIDSystemTest : public SD::testing::DesktopFixture {
 protected:
  SD::SelfProcess self() const { return SD::SelfProcess{selfPid(), std::string("com.tolvane.tests"), std::nullopt}; }
  // Answers with the error's message, or with an empty string when the step went through, so a
  // test can check success and refusal with the same call.
  std::string apply(const std::string& json) {
    try {
      auto step = SD::decodeWorldStep(json, "(t)");
      // Applying stays inside the try block because some faults show only against the world's
      // state, such as disconnecting a keyboard that isn't there.
      query("step", [&](SD::World& world) { SD::applyWorldStep(world, step, self(), "(t)"); });
    } catch (const SD::WorldStepError& error) {
      return error.message();
    }
    return {};
  }
  // Copies the matching entries out of the world, so a test can go on reading them after the query
  // has ended.
  std::vector<SD::WorldEvent> journalOf(const std::string& kind) {
    return query("journal", [kind](SD::World& world) {
      std::vector<SD::WorldEvent> events;
      for (const auto& event : world.journal()) {
        if (event.kind == kind) events.push_back(event);
      }
      return events;
    });
  }
};

TEST_F(WorldHIDSystemTest, TheLockSleepAndKeyboardStepsChangeTheWorld) {
  EXPECT_EQ(apply(R"({"step":"lockScreen"})"), "");
  EXPECT_TRUE(query("locked", [](SD::World& world) { return world.hidSystem().screenLocked(); }));
  EXPECT_EQ(apply(R"({"step":"unlockScreen"})"), "");
  EXPECT_FALSE(query("locked", [](SD::World& world) { return world.hidSystem().screenLocked(); }));
  EXPECT_EQ(apply(R"({"step":"sleep"})"), "");
  EXPECT_TRUE(query("asleep", [](SD::World& world) { return world.hidSystem().asleep(); }));
  EXPECT_EQ(apply(R"({"step":"wake"})"), "");
  EXPECT_FALSE(query("asleep", [](SD::World& world) { return world.hidSystem().asleep(); }));
  // The locationId given here is the handle that the disconnect step below uses to find the
  // keyboard again.
  EXPECT_EQ(apply(R"({"step":"connectKeyboard","keyboard":{"locationId":9,"product":"MX Keys"}})"), "");
  EXPECT_EQ(query("count", [](SD::World& world) { return world.hidKeyboards().size(); }), 1U);
  EXPECT_EQ(apply(R"({"step":"disconnectKeyboard","locationId":9})"), "");
  EXPECT_EQ(query("count", [](SD::World& world) { return world.hidKeyboards().size(); }), 0U);
  // The lock and unlock reach other processes as distributed notifications.
  auto posted = journalOf("distributedNotificationPosted");
  // Exactly two posts, in the order of the steps: sleep and wake post no distributed notification
  // but have journal kinds of their own.
  ASSERT_EQ(posted.size(), 2U);
  EXPECT_EQ(posted[0].fields.at("name"), "com.apple.screenIsLocked");
  EXPECT_EQ(posted[1].fields.at("name"), "com.apple.screenIsUnlocked");
  EXPECT_EQ(journalOf("systemWillSleep").size(), 1U);
  EXPECT_EQ(journalOf("systemDidWake").size(), 1U);
}

TEST_F(WorldHIDSystemTest, BadKeyboardStepsAreRefusedAtTheirField) {
  struct Case {
    const char* json;
    const char* error;
  };
  // The first four cases and the last are faults in the step itself. Disconnecting location 5 is
  // well formed and fails only when applied, because no keyboard is connected. 4294967296 is one
  // more than 32 bits can hold, so it must be refused rather than wrapped round to 0.
  const std::vector<Case> cases{
      {R"({"step":"connectKeyboard","keyboard":{"product":"x"}})", "locationId: missing"},
      {R"({"step":"connectKeyboard","keyboard":{"locationId":0}})", "not between 1 and 4294967295"},
      {R"({"step":"connectKeyboard","keyboard":{"locationId":4294967296}})", "not between 1 and 4294967295"},
      {R"({"step":"connectKeyboard","keyboard":{"locationId":1,"colour":"red"}})", "not a field of a keyboard"},
      {R"({"step":"disconnectKeyboard","locationId":5})", "no keyboard with that location is connected"},
      {R"({"step":"sleep","seconds":3})", "not a field of \"sleep\" steps"},
  };
  for (const auto& entry : cases) {
    auto error = apply(entry.json);
    // The step and the full message are printed on failure, since the loop alone would not show
    // which case failed.
    EXPECT_NE(error.find(entry.error), std::string::npos) << entry.json << ": " << error;
  }
  // The same step is sent twice: the first shows that it is well formed, so the second can fail
  // only because the location is in use.
  EXPECT_EQ(apply(R"({"step":"connectKeyboard","keyboard":{"locationId":1}})"), "");
  EXPECT_NE(apply(R"({"step":"connectKeyboard","keyboard":{"locationId":1}})").find("connected already"),
            std::string::npos);
}

TEST_F(WorldHIDSystemTest, TheFirstKeyboardsTableTurnsCapsLockIntoF20) {
  query("setup", [](SD::World& world) {
    // The first keyboard connected answers at kRegistryIdBase + 1 and the second at
    // kRegistryIdBase + 2. The second one is set to refuse key mappings.
    world.hidSystem().connectKeyboard({1452, 834, 1, "Built-in"});
    world.hidSystem().connectKeyboard({1133, 1, 2, "Refuser"}, {false, true});
  });
  // Without a table a key maps to itself, which gives the starting point for the change checked
  // below.
  EXPECT_EQ(query("plain", [](SD::World& world) { return world.hidSystem().mappedKey(57); }), 57);
  // The table speaks in HID usages while mappedKey takes and gives key codes. The entry from usage
  // 0x39 to 0x6F on the keyboard page therefore shows up as key code 57 turning into 90.
  bool written = query("write", [](SD::World& world) {
    return world.hidSystem().setProperty(SD::WorldHIDSystem::kRegistryIdBase + 1, "UserKeyMapping",
                                         mapping(0x700000039, 0x70000006F));
  });
  EXPECT_TRUE(written);
  EXPECT_EQ(query("mapped", [](SD::World& world) { return world.hidSystem().mappedKey(57); }), 90);
  // A key the table does not list passes through unchanged, even while a table is in force.
  EXPECT_EQ(query("other", [](SD::World& world) { return world.hidSystem().mappedKey(0); }), 0);
  // Another key, another service or a refusing keyboard: refused.
  EXPECT_FALSE(query("refused", [](SD::World& world) {
    return world.hidSystem().setProperty(SD::WorldHIDSystem::kRegistryIdBase + 2, "UserKeyMapping",
                                         mapping(0x700000039, 0x70000006F));
  }));
  // The first keyboard accepts writes, but not to this property.
  EXPECT_FALSE(query("key", [](SD::World& world) {
    return world.hidSystem().setProperty(SD::WorldHIDSystem::kRegistryIdBase + 1, "Product", CF::PropertyList("x"));
  }));
  // The journal counts entries; it never holds a key.
  auto writes = journalOf("hidKeyMappingWritten");
  ASSERT_EQ(writes.size(), 1U);
  // One source and destination pair was written, so the count is 1.
  EXPECT_EQ(writes[0].fields.at("entries"), "1");
  for (const auto& [field, value] : writes[0].fields) {
    // 57 is the key remapped above; finding it in a value would mean that the journal gives away
    // which key was touched.
    EXPECT_EQ(value.find("57"), std::string::npos) << field;
  }
  // Each refused write leaves an entry too: one for the second keyboard and one for the Product
  // property.
  EXPECT_EQ(journalOf("hidKeyMappingRefused").size(), 2U);
}

TEST_F(WorldHIDSystemTest, TheCapsLockStateNeedsInputMonitoring) {
  // The refusals come first, while the process has no grant. Setting the lock state answers false,
  // and opening the manager answers with a code of its own.
  EXPECT_FALSE(
      query("refused", [pid = selfPid()](SD::World& world) { return world.hidSystem().setCapsLockState(pid, true); }));
  EXPECT_EQ(query("open", [pid = selfPid()](SD::World& world) { return world.hidSystem().openManager(pid); }),
            SD::WorldHIDSystem::kNotPermitted);
  // The grant is made for this process's pid, the same one that the calls before and after pass
  // in.
  query("grant", [pid = selfPid()](SD::World& world) {
    world.permissions().grant({pid, SD::PermissionKind::inputMonitoring});
  });
  EXPECT_TRUE(
      query("set", [pid = selfPid()](SD::World& world) { return world.hidSystem().setCapsLockState(pid, true); }));
  EXPECT_TRUE(query("state", [](SD::World& world) { return world.hidSystem().capsLockState(); }));
  // 0 is the answer for success, so the same call goes from kNotPermitted to 0 through the grant
  // alone.
  EXPECT_EQ(query("open", [pid = selfPid()](SD::World& world) { return world.hidSystem().openManager(pid); }), 0);
  // Process 1 now holds exclusive access. The permission is still granted, so the different code
  // tells a caller that the device is taken, not that access was denied.
  query("hold", [](SD::World& world) { world.hidSystem().setExclusiveAccess(1); });
  EXPECT_EQ(query("open", [pid = selfPid()](SD::World& world) { return world.hidSystem().openManager(pid); }),
            SD::WorldHIDSystem::kExclusiveAccess);
}

TEST_F(WorldHIDSystemTest, TheSeedsKeyboardsAreConnectedAndCheckedForUniqueLocations) {
  seed(R"({"hidKeyboards": [{"locationId": 1, "product": "Built-in"}, {"locationId": 2, "refusesKeyMapping": true}]})");
  EXPECT_EQ(query("count", [](SD::World& world) { return world.hidKeyboards().size(); }), 2U);
  // The refusal set in the seed has the same effect as the one passed to connectKeyboard: a write
  // to the second keyboard fails.
  EXPECT_FALSE(query("refused", [](SD::World& world) {
    return world.hidSystem().setProperty(SD::WorldHIDSystem::kRegistryIdBase + 2, "UserKeyMapping", mapping(1, 2));
  }));
  try {
    // A repeated location is found while decoding, before any world is involved. The fault is laid
    // on the later keyboard, index 1, and not on the one that had the location first.
    SD::decodeWorldSeed(R"({"hidKeyboards": [{"locationId": 3}, {"locationId": 3}]})", "(t)");
    FAIL() << "a location taken twice should be refused";
  } catch (const SD::WorldSeedError& error) {
    EXPECT_NE(error.message().find("hidKeyboards[1].locationId"), std::string::npos) << error.message();
  }
}

}  // namespace
