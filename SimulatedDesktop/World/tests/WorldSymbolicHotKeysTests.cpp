/*
 * Exercises the world's table of symbolic hot keys by running lambdas against the World through
 * query() and checking the results they hand back. An entry goes in with set(); a key then reaches
 * the table either directly through keyPosted() or by way of the keyboard's post calls, and the
 * match shows up in performed() and in the journal. The table keeps its state from one query to
 * the next within a test, so entries have to be set before the keys that should match them are
 * posted.
 */
#include "SimulatedDesktop/WorldSymbolicHotKeys.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldKeyboard.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"

using namespace SimulatedDesktop;
using ApplicationServices::CGEventFlags;

namespace {

class WorldSymbolicHotKeysTest : public SimulatedDesktop::testing::DesktopFixture {};

TEST_F(WorldSymbolicHotKeysTest, TheCallsReadAndChangeTheTable) {
  auto [known, unknown, value, enabledBefore, setResult, enabledAfter, setUnknown] = query("table", [](World& world) {
    auto& table = world.symbolicHotKeys();
    // The leading flag is what isEnabled() reports; the other three numbers come back from value()
    // as {0x20, 49, 0x100000}.
    table.set(64, {true, 0x20, 49, 0x100000});
    ApplicationServices::CGSSymbolicHotKeyValue value;
    auto known = table.value(64, value);
    ApplicationServices::CGSSymbolicHotKeyValue untouched;
    auto unknown = table.value(65, untouched);
    bool before = table.isEnabled(64);
    auto set = table.setEnabled(64, false);
    // A braced list is evaluated left to right, so the state of 64 is read after it was disabled
    // and before the call on 65, which has no entry.
    return std::tuple{known, unknown, value, before, set, table.isEnabled(64), table.setEnabled(65, true)};
  });
  EXPECT_EQ(known, ApplicationServices::kCGErrorSuccess);
  EXPECT_EQ(unknown, ApplicationServices::kCGErrorIllegalArgument);
  EXPECT_EQ(value, (ApplicationServices::CGSSymbolicHotKeyValue{0x20, 49, 0x100000}));
  EXPECT_TRUE(enabledBefore);
  EXPECT_EQ(setResult, ApplicationServices::kCGErrorSuccess);
  EXPECT_FALSE(enabledAfter);
  EXPECT_EQ(setUnknown, ApplicationServices::kCGErrorIllegalArgument);
  // Runs after setEnabled(65, true) was refused, so it also shows that the refusal left no enabled
  // entry behind.
  EXPECT_FALSE(query("unknown", [](World& world) { return world.symbolicHotKeys().isEnabled(65); }));
}

TEST_F(WorldSymbolicHotKeysTest, AScriptedFailureChangesNothingOnce) {
  auto [first, stateAfterFailure, second, stateAfter] = query("fail", [](World& world) {
    auto& table = world.symbolicHotKeys();
    table.set(79, {false, 0xFFFF, 123, 0x840000});
    // The scripted error is used up by one call: the first setEnabled() returns 1000 and leaves
    // the entry disabled, the second succeeds and enables it. The state is read between the two
    // because afterwards the difference could no longer be seen.
    table.failNextSetEnabled(79, 1000);
    auto first = table.setEnabled(79, true);
    bool afterFailure = table.isEnabled(79);
    auto second = table.setEnabled(79, true);
    return std::tuple{first, afterFailure, second, table.isEnabled(79)};
  });
  EXPECT_EQ(first, 1000);
  EXPECT_FALSE(stateAfterFailure);
  EXPECT_EQ(second, ApplicationServices::kCGErrorSuccess);
  EXPECT_TRUE(stateAfter);
}

TEST_F(WorldSymbolicHotKeysTest, APostedKeyPerformsTheEnabledEntryWithItsCombination) {
  struct Row {
    const char* name;
    std::uint16_t keyCode;
    std::uint64_t flags;
    // The identifier of the entry that should match, or nullopt when no hot key should be
    // performed.
    std::optional<std::uint32_t> performed;
  };
  // Two of the rows worked out: 0x110000 is entry 64's 0x100000 plus 0x10000, which is ignored, so
  // it matches; 0x120000 adds 0x20000, which counts, so it does not.
  const std::vector<Row> rows{
      {"exact", 49, 0x100000, 64},
      // Side bits, caps lock and fn do not tell combinations apart.
      {"with side bits", 49, 0x100008, 64},
      {"with fn", 123, 0x40000, 79},
      {"without fn", 123, 0x840000, 79},
      {"caps lock", 49, 0x110000, 64},
      {"another modifier", 49, 0x120000, std::nullopt},
      {"no modifier", 49, 0, std::nullopt},
      {"another key", 50, 0x100000, std::nullopt},
      {"disabled entry", 124, 0x840000, std::nullopt},
  };
  query("table", [](World& world) {
    auto& table = world.symbolicHotKeys();
    table.set(64, {true, 0x20, 49, 0x100000});
    // The stored flags include 0x800000, yet a key posted with 0x40000 alone still matches, so
    // that bit is not required of the posted key.
    table.set(79, {true, 0xFFFF, 123, 0x840000});
    // Differs from entry 79 in its key and its enabled flag, so posting 124 with these very flags
    // performs nothing only because the entry is disabled.
    table.set(81, {false, 0xFFFF, 124, 0x840000});
  });
  std::vector<PerformedSymbolicHotKey> expected;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto performed = query("post", [&row](World& world) {
      return world.symbolicHotKeys().keyPosted(42, row.keyCode, CGEventFlags{row.flags});
    });
    EXPECT_EQ(performed, row.performed);
    // Collects the matching rows in posting order, which gives identifiers 64, 64, 79, 79, 64,
    // each paired with the 42 passed to keyPosted().
    if (row.performed) expected.push_back({*row.performed, 42});
  }
  EXPECT_EQ(query("performed", [](World& world) { return world.symbolicHotKeys().performed(); }), expected);
  // The journal names the hot key, never the key.
  auto journaled = query("journal", [](World& world) {
    std::vector<std::map<std::string, std::string>> fields;
    for (const auto& event : world.journal()) {
      if (event.kind == "symbolicHotKeyPerformed") fields.push_back(event.fields);
    }
    return fields;
  });
  // Has to be an ASSERT, since the next line indexes the first element and must not run on an
  // empty list.
  ASSERT_EQ(journaled.size(), expected.size());
  EXPECT_EQ(journaled[0], (std::map<std::string, std::string>{{"identifier", "64"}}));
}

TEST_F(WorldSymbolicHotKeysTest, OnlyAKeyDownPostedIntoTheStreamPerforms) {
  auto performed = query("post", [](World& world) {
    world.symbolicHotKeys().set(64, {true, 0x20, 49, 0x100000});
    ApplicationServices::CGEvent down;
    down.setType(ApplicationServices::kCGEventKeyDown);
    down.setIntegerValueField(ApplicationServices::kCGKeyboardEventKeycode, 49);
    down.setFlags(CGEventFlags{0x100000});
    // A copy, so changing its type leaves the original a key down with the same key and flags.
    auto up = down;
    up.setType(ApplicationServices::kCGEventKeyUp);
    // To one process: the window server never sees it.
    world.keyboard().postToPid(7, 42, down);
    world.keyboard().post(7, ApplicationServices::kCGHIDEventTap, up);
    world.keyboard().post(7, ApplicationServices::kCGAnnotatedSessionEventTap, down);
    return world.symbolicHotKeys().performed();
  });
  // Of the three posts only the last counts, and its record carries the 7 given to post() as first
  // argument.
  EXPECT_EQ(performed, (std::vector<PerformedSymbolicHotKey>{{64, 7}}));
}

}  // namespace
