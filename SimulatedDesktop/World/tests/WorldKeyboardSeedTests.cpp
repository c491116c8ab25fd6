// A seed's keyboard: refused whole unless it can type ASCII.
#include "SimulatedDesktop/WorldKeyboardSeed.hpp"

#include <gtest/gtest.h>

#include <string>

#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldInputSources.hpp"
#include "SimulatedDesktop/WorldSeed.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"

using namespace SimulatedDesktop;

namespace {

class WorldKeyboardSeedTest : public SimulatedDesktop::testing::DesktopFixture {};

// The sources are read in seed order, so the indices below depend on that order. The first three
// type through a layout table, while the last has no layout at all: a source may be enabled
// without one.
TEST_F(WorldKeyboardSeedTest, TheDefaultWorldHasTheUSLayoutSelectedAndTheOthersEnabled) {
  seed(defaultWorldSeedText());
  auto sources = query("sources", [](World& world) { return world.inputSources().sources(); });
  ASSERT_EQ(sources.size(), 4U);
  for (const auto& source : sources) EXPECT_TRUE(source.enabled) << source.identifier;
  EXPECT_EQ(keyboard().selectedInputSource(), "com.apple.keylayout.US");
  EXPECT_EQ(sources[1].layout, "U.S. International");
  EXPECT_EQ(sources[2].layout, "Russian");
  EXPECT_FALSE(sources[3].layout);
}

// Each entry breaks one rule, and the whole message is compared, so the path to the faulty field
// (for example "inputSources[1].id") is part of what is checked.
TEST_F(WorldKeyboardSeedTest, AKeyboardThatCannotTypeASCIIOrNamesWhatIsNotThereIsRefused) {
  struct Case {
    const char* keyboard;
    const char* message;
  };
  // The first four entries give the same message for different reasons: no sources, a layout not
  // marked ASCII-capable, one that is disabled, and an ASCII-capable source without a layout. A
  // source must meet all of these conditions at once to count.
  const Case cases[] = {
      {R"({"inputSources": []})", "keyboard.inputSources: no enabled ASCII-capable keyboard layout"},
      {R"({"inputSources": [{"id": "ru", "name": "Russian", "layout": "Russian"}]})",
       "keyboard.inputSources: no enabled ASCII-capable keyboard layout"},
      {R"({"inputSources": [{"id": "us", "name": "U.S.", "layout": "U.S.", "asciiCapable": true, "enabled": false}]})",
       "keyboard.inputSources: no enabled ASCII-capable keyboard layout"},
      {R"({"inputSources": [{"id": "jp", "name": "Hiragana", "asciiCapable": true}]})",
       "keyboard.inputSources: no enabled ASCII-capable keyboard layout"},
      {R"({"inputSources": [{"id": "us", "name": "U.S.", "layout": "Dvorak", "asciiCapable": true}]})",
       "keyboard.inputSources[0].layout: no layout table has this name"},
      {R"({"inputSources": [{"id": "us", "name": "U.S.", "layout": "U.S.", "asciiCapable": true},
                            {"id": "us", "name": "Again", "layout": "U.S.", "asciiCapable": true}]})",
       "keyboard.inputSources[1].id: named twice"},
      {R"({"inputSources": [{"id": "us", "name": "U.S.", "layout": "U.S.", "asciiCapable": true}], "selected": "ru"})",
       "keyboard.selected: names no input source of the seed"},
      {R"({"inputSources": [{"id": "us", "name": "U.S.", "layout": "U.S.", "asciiCapable": true}],
           "keyboardType": 256})",
       "keyboard.keyboardType: not between 0 and 255"},
  };
  for (const auto& entry : cases) {
    // The entry becomes the value of "keyboard" in an otherwise empty seed, so no other section
    // can cause the error.
    std::string json = std::string(R"({"keyboard": )") + entry.keyboard + "}";
    try {
      decodeWorldSeed(json, "(test)");
      // Records the failure without leaving the loop, so the remaining entries still run.
      ADD_FAILURE() << "accepted: " << entry.keyboard;
    } catch (const WorldSeedError& error) {
      EXPECT_EQ(error.message(), std::string("The world seed (test) is not valid: ") + entry.message);
    }
  }
  // The same checks hold for a seed built in code, and the world stays without a keyboard.
  WorldSeed built;
  // A default keyboard lists no sources, like the first entry above. The query afterwards shows
  // that a refused seed leaves no partial keyboard behind.
  built.keyboard = SeedKeyboard{};
  EXPECT_THROW(seed(built), WorldSeedError);
  EXPECT_FALSE(query("hasKeyboard", [](World& world) { return world.inputSources().hasKeyboard(); }));
}

TEST_F(WorldKeyboardSeedTest, AWorldWithInputSourcesTakesNoSecondKeyboard) {
  seed(R"({"keyboard": {"inputSources": [{"id": "us", "name": "U.S.", "layout": "U.S.", "asciiCapable": true}]}})");
  // This seed would be accepted by an empty world, as it differs from the first in id and name
  // alone. It fails because sources exist already, and it must neither add "x" nor move the
  // selection away from "us".
  EXPECT_THROW(
      seed(R"({"keyboard": {"inputSources": [{"id": "x", "name": "X", "layout": "U.S.", "asciiCapable": true}]}})"),
      WorldSeedError);
  EXPECT_EQ(query("sources", [](World& world) { return world.inputSources().sources(); }).size(), 1U);
  EXPECT_EQ(keyboard().selectedInputSource(), "us");
}

}  // namespace
