/*
 * Switches and removes the world's audio output devices through JSON steps and checks the default
 * that results. A step names a device, the world resolves the name to an id, and the tests compare
 * those ids to see whether a device was reused or created anew. Refused steps come back as text,
 * so one helper serves both outcomes.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldAudio.hpp"
#include "SimulatedDesktop/WorldStep.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"

namespace {

using SimulatedDesktop::World;

class WorldOutputDeviceStepTest : public SimulatedDesktop::testing::DesktopFixture {
 protected:
  void SetUp() override { seed(R"({"applications": [ { "self": true, "name": "Tolvane" } ], "frontmost": "self"})"); }

  // Carries out one step; the error text, empty when it was carried out.
  std::string apply(const std::string& json) {
    try {
      auto step = SimulatedDesktop::decodeWorldStep(json, "(t)");
      SimulatedDesktop::SelfProcess self{selfPid(), std::string("com.tolvane.tests"), std::nullopt};
      query("step", [&](World& world) { applyWorldStep(world, step, self, "(t)"); });
    } catch (const SimulatedDesktop::WorldStepError& error) {
      return error.message();
    }
    return {};
  }
  // Gives nothing when the world has no default output, which is a valid state once that device
  // has been removed. Otherwise the id is looked up for its name.
  std::optional<std::string> defaultOutputName() {
    return query("name", [](World& world) -> std::optional<std::string> {
      auto id = world.audio().defaultOutputDevice();
      if (!id) return std::nullopt;
      return world.audio().device(*id)->name;
    });
  }
  // Returns the id and not a mere yes or no, so a test can tell the same device from a second one
  // of the same name.
  std::optional<std::uint32_t> named(const std::string& name) {
    return query("named", [name](World& world) { return world.audio().outputDeviceNamed(name); });
  }
};

TEST_F(WorldOutputDeviceStepTest, ANewNameAddsTheDeviceAndAKnownOneIsReused) {
  auto speakers = named("Simulated Speakers");
  ASSERT_TRUE(speakers);
  EXPECT_EQ(apply(R"({"step":"setDefaultOutput","name":"Headphones"})"), "");
  EXPECT_EQ(defaultOutputName(), "Headphones");
  auto headphones = named("Headphones");
  ASSERT_TRUE(headphones);
  auto record = query("record", [id = *headphones](World& world) { return *world.audio().device(id); });
  // The step gave only a name, so half volume and no mute are what a newly added device starts
  // with.
  EXPECT_EQ(record.volume, 0.5F);
  EXPECT_EQ(record.mute, 0U);
  // Back to the speakers: no second device of either name.
  EXPECT_EQ(apply(R"({"step":"setDefaultOutput","name":"Simulated Speakers"})"), "");
  // The id must equal the one taken before the first switch; a device created again under this
  // name would have another.
  EXPECT_EQ(named("Simulated Speakers"), speakers);
  EXPECT_EQ(apply(R"({"step":"setDefaultOutput","name":"Headphones"})"), "");
  EXPECT_EQ(named("Headphones"), headphones);
}

TEST_F(WorldOutputDeviceStepTest, RemovingTheDefaultLeavesNoneAndAnOtherLeavesTheDefault) {
  EXPECT_EQ(apply(R"({"step":"setDefaultOutput","name":"Headphones"})"), "");
  // The speakers are not the default at this point, so the default stays on the headphones.
  EXPECT_EQ(apply(R"({"step":"removeOutputDevice","name":"Simulated Speakers"})"), "");
  EXPECT_FALSE(named("Simulated Speakers"));
  EXPECT_EQ(defaultOutputName(), "Headphones");
  EXPECT_EQ(apply(R"({"step":"removeOutputDevice","name":"Headphones"})"), "");
  // Removing the default itself leaves the world without one.
  EXPECT_EQ(defaultOutputName(), std::nullopt);
}

TEST_F(WorldOutputDeviceStepTest, ABadOrUnknownNameIsRefused) {
  // A well-formed step with an unknown name fails when it is carried out. The steps in the loop
  // fail earlier, in decoding: an empty, missing or non-text name, or an extra key.
  EXPECT_EQ(apply(R"({"step":"removeOutputDevice","name":"Nowhere"})"),
            "The world step (t) cannot be carried out: name: no output device of that name");
  for (const char* json :
       {R"({"step":"setDefaultOutput","name":""})", R"({"step":"setDefaultOutput"})",
        R"({"step":"removeOutputDevice","name":3})", R"({"step":"setDefaultOutput","name":"A","volume":1})"}) {
    auto error = apply(json);
    EXPECT_EQ(error.rfind("The world step (t) is not valid: ", 0), 0U) << json << error;
  }
  // The refused steps left the default as it was.
  EXPECT_EQ(defaultOutputName(), "Simulated Speakers");
}

}  // namespace
