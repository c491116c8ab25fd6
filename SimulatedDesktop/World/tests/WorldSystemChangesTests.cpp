// The world's network path and stores' changes: the seed field, the three
// steps, their journal and their errors.
#include "SimulatedDesktop/WorldSystemChanges.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldSeed.hpp"
#include "SimulatedDesktop/WorldStep.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"

namespace {

using SimulatedDesktop::NetworkPathRecord;
using SimulatedDesktop::World;

// The helpers reach the world through query() and return copies, so the tests can compare results
// after the world has moved on.
class WorldSystemChangesTest : public SimulatedDesktop::testing::DesktopFixture {
 protected:
  // Applying a step needs to know which process is asking; this describes the test process by its
  // real pid.
  SimulatedDesktop::SelfProcess self() const {
    return SimulatedDesktop::SelfProcess{selfPid(), std::string("com.tolvane.tests"), std::nullopt};
  }
  // Carries out one step's JSON; returns the error text, empty when done.
  std::string apply(const std::string& json) {
    // Decoding comes first, so a step with malformed JSON fields is refused before the world is
    // touched. Only WorldStepError becomes text; another exception type would escape and fail the
    // test.
    try {
      auto step = SimulatedDesktop::decodeWorldStep(json, "(t)");
      query("step", [&](World& world) { SimulatedDesktop::applyWorldStep(world, step, self(), "(t)"); });
    } catch (const SimulatedDesktop::WorldStepError& error) {
      return error.message();
    }
    return {};
  }
  // Keeps the journal's order, so index 0 is the oldest entry of that kind.
  std::vector<SimulatedDesktop::WorldEvent> journalOf(const std::string& kind) {
    return query("journal", [kind](World& world) {
      std::vector<SimulatedDesktop::WorldEvent> found;
      for (const auto& event : world.journal()) {
        if (event.kind == kind) found.push_back(event);
      }
      return found;
    });
  }
  NetworkPathRecord path() {
    return query("path", [](World& world) { return world.systemChanges().networkPath(); });
  }
};

TEST_F(WorldSystemChangesTest, ASeedsNetworkIsKeptWithoutAJournalEntryAndAStepChangesItJournaled) {
  seed(R"({"network": {"status": "satisfied", "interfaces": ["wiredEthernet", "wifi"], "isExpensive": true}})");
  // The last false is isExpensive's neighbour, which the seed leaves out and which therefore takes
  // its default.
  EXPECT_EQ(path(), (NetworkPathRecord{"satisfied", {"wiredEthernet", "wifi"}, true, false}));
  EXPECT_TRUE(journalOf("setNetwork").empty());
  EXPECT_EQ(apply(R"({"step":"setNetwork","status":"unsatisfied"})"), "");
  // A step replaces the whole path instead of merging into it: the two seeded interfaces and the
  // true isExpensive are gone, although the step named only a status.
  EXPECT_EQ(path(), (NetworkPathRecord{"unsatisfied", {}, false, false}));
  // The same path again is one more update.
  EXPECT_EQ(apply(R"({"step":"setNetwork","status":"unsatisfied"})"), "");
  auto entries = journalOf("setNetwork");
  // Two equal steps give two entries, so repeats are not folded together. The ASSERT also guards
  // the indexing below.
  ASSERT_EQ(entries.size(), 2U);
  EXPECT_EQ(entries[0].fields.at("status"), "unsatisfied");
}

TEST_F(WorldSystemChangesTest, WithoutASeedThePathIsASatisfiedWifiPath) {
  seed(R"({})");
  // An empty seed still yields a usable path, whereas a setNetwork step that omits its interfaces
  // gets an empty list, as the test above shows.
  EXPECT_EQ(path(), (NetworkPathRecord{"satisfied", {"wifi"}, false, false}));
}

TEST_F(WorldSystemChangesTest, TheStoreStepsAreJournaled) {
  seed(R"({})");
  EXPECT_EQ(apply(R"({"step":"changeCalendars"})"), "");
  EXPECT_EQ(apply(R"({"step":"changeContacts"})"), "");
  // Sent twice on purpose: the counts 1 and 2 show that the kinds are journaled apart and that a
  // repeated change is a new entry.
  EXPECT_EQ(apply(R"({"step":"changeContacts"})"), "");
  EXPECT_EQ(journalOf("changeCalendars").size(), 1U);
  EXPECT_EQ(journalOf("changeContacts").size(), 2U);
}

// The expected text is a fragment to be found in the message, not the whole message, so wording
// around it may change freely.
struct SystemChangeErrorCase {
  std::string json;
  std::string expected;
};

TEST_F(WorldSystemChangesTest, BadStepsAreRefusedNamingTheField) {
  // Element positions in the messages count from zero: with "wifi" accepted and "modem" refused,
  // the field named is interfaces[1].
  const std::vector<SystemChangeErrorCase> cases{
      {R"({"step":"setNetwork"})", "status: missing"},
      {R"({"step":"setNetwork","status":"online"})", "status: not \"satisfied\""},
      {R"({"step":"setNetwork","status":"satisfied","interfaces":["wifi","modem"]})", "interfaces[1]: not \"wifi\""},
      {R"({"step":"setNetwork","status":"satisfied","speed":1})", "speed: not a field of \"setNetwork\" steps"},
      {R"({"step":"setNetwork","status":"satisfied","isExpensive":1})", "isExpensive:"},
      {R"({"step":"changeCalendars","calendar":"Work"})", "calendar: not a field of \"changeCalendars\" steps"},
      {R"({"step":"changeContacts","count":2})", "count: not a field of \"changeContacts\" steps"},
  };
  seed(R"({})");
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.json);
    auto error = apply(entry.json);
    // Also fails when a step is wrongly accepted, because apply() then returns an empty string, in
    // which no expected fragment can be found.
    EXPECT_NE(error.find(entry.expected), std::string::npos) << error;
  }
  EXPECT_EQ(path().status, "satisfied");
}

TEST_F(WorldSystemChangesTest, ABadNetworkSeedIsRefusedNamingTheField) {
  // The number 1e999 is too large for a double, and the error must still name its field. The last
  // row holds six interfaces, one more than the limit of five.
  const std::vector<SystemChangeErrorCase> cases{
      {R"({"network": {"status": "satisfied", "speed": 1e999}})", "network.speed"},
      {R"({"network": {"status": "satisfied", "mtu": 1500}})", "network.mtu: not a field of a network path"},
      {R"({"network": {"interfaces": ["wifi"]}})", "network: No value associated with key"},
      {R"({"network": {"status": "sometimes"}})", "network.status: not \"satisfied\""},
      {R"({"network": {"status": "satisfied", "interfaces": ["wifi", "wifi", "wifi", "wifi", "wifi", "wifi"]}})",
       "network.interfaces: more than 5 interfaces"},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.json);
    try {
      // Decodes directly instead of going through the fixture's seed(), so the error can be caught
      // here and no world is involved.
      SimulatedDesktop::decodeWorldSeed(entry.json, "bad.json");
      // Reached only when nothing was thrown. It records a failure without leaving the loop, so
      // the remaining cases still run.
      ADD_FAILURE() << "accepted";
    } catch (const SimulatedDesktop::WorldSeedError& error) {
      EXPECT_NE(error.message().find(entry.expected), std::string::npos) << error.message();
    }
  }
}

}  // namespace
