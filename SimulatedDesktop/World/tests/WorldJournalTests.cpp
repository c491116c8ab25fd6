// The journal's kinds: each listed once, with fields of its own; an entry
// recorded with a field its kind does not list stops a debug build.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldJournal.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"
#include "WorldAccess.hpp"

using namespace SimulatedDesktop;

namespace {

TEST(WorldJournalKindsTest, EachKindIsListedOnceWithFieldsOfItsOwn) {
  std::set<std::string_view> names;
  // The kinds are compared by name, so two separate kinds that share a name are caught as well as
  // one listed twice.
  for (const auto* kind : journal::kAllKinds) {
    EXPECT_FALSE(kind->name.empty());
    EXPECT_TRUE(names.insert(kind->name).second) << kind->name << " is listed twice";
    std::set<std::string_view> fields;
    bool ended = false;
    // A kind's unused field places are empty and must all stand at the end: "a", "b", "" passes,
    // while "a", "", "b" fails at "b".
    for (auto field : kind->fields) {
      if (field.empty()) {
        ended = true;
        continue;
      }
      EXPECT_FALSE(ended) << kind->name << ": a field after an empty place";
      EXPECT_TRUE(fields.insert(field).second) << kind->name << " lists " << field << " twice";
      EXPECT_TRUE(kind->lists(field));
    }
    // The empty places are padding, so asking for an empty field name must not match one of them.
    EXPECT_FALSE(kind->lists("")) << kind->name;
  }
  // The same field is asked of two kinds, which shows that each answers from its own list.
  EXPECT_TRUE(journal::kWorldStepFailed.lists("field"));
  EXPECT_FALSE(journal::kWorldStep.lists("field"));
}

class WorldJournalTest : public SimulatedDesktop::testing::DesktopFixture {};

TEST_F(WorldJournalTest, AnEntryKeepsItsKindsNameAndItsFields) {
  // The query returns a copy of the journal, so the checks can run outside the world.
  auto journal = query("record", [](World& world) {
    World::Access(world).record(7, journal::kBeep);
    World::Access(world).record(0, journal::kSetCurrentSpace, {{"display", "1"}, {"space", "2"}});
    return world.journal();
  });
  ASSERT_EQ(journal.size(), 2u);
  EXPECT_EQ(journal[0].kind, "beep");
  EXPECT_EQ(journal[0].pid, 7);
  EXPECT_TRUE(journal[0].fields.empty());
  EXPECT_EQ(journal[1].kind, "setCurrentSpace");
  EXPECT_EQ(journal[1].fields, (std::map<std::string, std::string>{{"display", "1"}, {"space", "2"}}));
}

using WorldJournalDeathTest = WorldJournalTest;

TEST_F(WorldJournalDeathTest, AFieldItsKindDoesNotListStopsADebugBuild) {
  // With this style the child process starts the test program anew and runs only this test, which
  // suits a process that may already have threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // In a build with NDEBUG the statement is simply run and no death is expected, so this test
  // holds in both kinds of build.
  EXPECT_DEBUG_DEATH(query("record",
                           [](World& world) {
                             World::Access(world).record(0, journal::kBeep, {{"title", "x"}});
                           }),
                     "The journal kind beep does not list the field title");
}

}  // namespace
