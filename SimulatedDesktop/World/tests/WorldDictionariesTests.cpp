// The seed's dictionaries and spelling words: kept in order, read by the
// world's request, and refused naming the faulty field.
#include "SimulatedDesktop/WorldDictionaries.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldSeed.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"

namespace {

using SimulatedDesktop::World;

class WorldDictionariesTest : public SimulatedDesktop::testing::DesktopFixture {};

TEST_F(WorldDictionariesTest, TheSeedsDictionariesAreReadInOrder) {
  // The second dictionary gives only an empty entries list, so it shows that a dictionary without
  // a name is still read and keeps its place in the order.
  seed(R"({"dictionaries": [
             {"name": "Oxford English", "shortName": "English",
              "entries": [{"headword": "run", "html": "<p>run</p>", "text": "run | go", "forms": ["ran"]}]},
             {"entries": []}],
           "spellingWords": ["run", "ran"]})");
  auto reading = sharedLink()->query(SimulatedDesktop::ReadDictionaries{selfPid()});
  ASSERT_EQ(reading.dictionaries.size(), 2U);
  EXPECT_EQ(reading.dictionaries[0].shortName, "English");
  EXPECT_EQ(reading.dictionaries[0].entries.at(0).forms, std::vector<std::string>{"ran"});
  // A missing name is read as no value, which is not the same as an empty string.
  EXPECT_EQ(reading.dictionaries[1].name, std::nullopt);
  EXPECT_EQ(reading.spellingWords, (std::vector<std::string>{"run", "ran"}));
}

TEST_F(WorldDictionariesTest, WithoutASeedThereIsNoDictionaryAndNoWord) {
  seed(R"({})");
  // Comparing with a default-made reading covers the dictionaries and the spelling words in one
  // check.
  EXPECT_EQ(sharedLink()->query(SimulatedDesktop::ReadDictionaries{selfPid()}),
            SimulatedDesktop::DictionariesReading{});
}

TEST(WorldDictionariesSeed, FaultsNameTheField) {
  struct Case {
    std::string json;
    std::string expected;
  };
  // Each document has one fault. The second puts a sound dictionary first, so its path must say
  // dictionaries[1]; an empty form is looked for under its list, an empty spelling word under its
  // own index.
  const std::vector<Case> cases{
      {R"({"dictionaries": [{"entries": [{"headword": "", "html": "", "text": ""}]}]})",
       "dictionaries[0].entries[0].headword"},
      {R"({"dictionaries": [{"entries": []}, {"entries": [{"headword": "a", "html": "", "text": "", "forms": ["b", ""]}]}]})",
       "dictionaries[1].entries[0].forms"},
      {R"({"spellingWords": ["a", ""]})", "spellingWords[1]"},
      {R"({"dictionaries": [{"entries": [{"headword": "a", "html": ""}]}]})", "text"},
  };
  for (const auto& entry : cases) {
    try {
      (void)SimulatedDesktop::decodeWorldSeed(entry.json, "(t)");
      // ADD_FAILURE does not leave the test, so the remaining cases still run when one document is
      // accepted.
      ADD_FAILURE() << "accepted " << entry.json;
    } catch (const std::exception& error) {
      // Only the path is searched for within the message, so the wording around it may change
      // freely.
      EXPECT_NE(std::string(error.what()).find(entry.expected), std::string::npos) << error.what();
    }
  }
}

}  // namespace
