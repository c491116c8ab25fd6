// The display settings: the reduce-motion step, each screen's refresh rate
// and desktop picture from the seed, as the requests answer them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldDisplayRequests.hpp"
#include "SimulatedDesktop/WorldScreens.hpp"
#include "SimulatedDesktop/WorldSeed.hpp"
#include "SimulatedDesktop/WorldStep.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"

namespace SimulatedDesktop {
namespace {

// The second screen leaves out refreshRate and desktopPicture, so that one seed covers both the
// given values and what a screen has without them.
constexpr const char* kDisplayWorld = R"({
  "screens": [
    { "frame": { "x": 0, "y": 0, "width": 1512, "height": 982 }, "refreshRate": 120,
      "desktopPicture": "/Library/Desktop Pictures/Dunes.heic" },
    { "frame": { "x": 1512, "y": 0, "width": 1000, "height": 800 } }
  ],
  "applications": [ { "self": true, "name": "Tests" } ]
})";

class WorldDisplaySettingsTest : public testing::DesktopFixture {
 protected:
  // Seeding in the constructor means that the screens are there before a test's first query.
  WorldDisplaySettingsTest() { seed(kDisplayWorld); }
  SelfProcess self() const { return SelfProcess{selfPid(), std::string("com.tolvane.tests"), std::nullopt}; }
  // Decoding happens before the world is queried, so a malformed step throws to the caller without
  // having touched the world.
  void apply(const std::string& json) {
    auto step = decodeWorldStep(json, "(t)");
    query("step", [&](World& world) { applyWorldStep(world, step, self(), "(t)"); });
  }
};

TEST_F(WorldDisplaySettingsTest, TheReduceMotionStepTurnsTheSettingOnAndOff) {
  EXPECT_FALSE(query("off", [](World& world) { return ReduceMotionSetting{}.handle(world); }));
  apply(R"({"step":"setReduceMotion","reduceMotion":true})");
  EXPECT_TRUE(query("on", [](World& world) { return ReduceMotionSetting{}.handle(world); }));
  apply(R"({"step":"setReduceMotion","reduceMotion":false})");
  EXPECT_FALSE(query("off again", [](World& world) { return ReduceMotionSetting{}.handle(world); }));
}

TEST_F(WorldDisplaySettingsTest, ABadReduceMotionStepNamesItsField) {
  // The three cases are a field left out, a number where a boolean belongs, and a field the step
  // does not know. The number 1 is not taken for true.
  for (const auto& [json, field] : std::vector<std::pair<std::string, std::string>>{
           {R"({"step":"setReduceMotion"})", "reduceMotion: missing"},
           {R"({"step":"setReduceMotion","reduceMotion":1})", "reduceMotion"},
           {R"({"step":"setReduceMotion","reduceMotion":true,"raw":1})", "raw: not a field"}}) {
    try {
      decodeWorldStep(json, "(t)");
      ADD_FAILURE() << json << " decoded";
    } catch (const WorldStepError& error) {
      EXPECT_THAT(error.message(), ::testing::HasSubstr(field)) << json;
    }
  }
}

TEST_F(WorldDisplaySettingsTest, EachScreenHasItsSeededRefreshRateAndDesktopPicture) {
  // The display numbers and the screen infos are read in one query, so both describe the same
  // state of the world and index 0 means the same screen in each.
  auto [infos, displays] = query("screens", [](World& world) {
    std::vector<std::uint32_t> numbers;
    for (const auto& screen : world.screens()) numbers.push_back(screen.display);
    return std::pair{world.screenState().screenInfos(), numbers};
  });
  ASSERT_EQ(infos.size(), 2U);
  EXPECT_EQ(infos[0].refreshRate, 120);
  // This is the screen seeded without a rate: it reports 60.
  EXPECT_EQ(infos[1].refreshRate, 60);
  auto first = query("picture", [d = displays[0]](World& world) { return DesktopPicture{d}.handle(world); });
  auto second = query("none", [d = displays[1]](World& world) { return DesktopPicture{d}.handle(world); });
  // No seeded screen has the number 999. An unknown display and a screen without a picture both
  // answer nothing, so a caller can't tell them apart by this request.
  auto unknown = query("unknown", [](World& world) { return DesktopPicture{999}.handle(world); });
  EXPECT_EQ(first, std::optional<std::string>("/Library/Desktop Pictures/Dunes.heic"));
  EXPECT_EQ(second, std::nullopt);
  EXPECT_EQ(unknown, std::nullopt);
}

TEST(WorldDisplaySeedTest, ARefreshRateOutsideOneToAThousandIsRefused) {
  // The values lie just outside both ends, with a fraction below 1 and a negative rate among them.
  // 0.5 must be refused as it stands, not rounded up to 1.
  for (const char* rate : {"0", "0.5", "1001", "-60"}) {
    // The rate is joined in without quotes, so the decoder meets a JSON number and refuses it for
    // its range, not for its type.
    auto json = std::string(R"({"screens": [{"frame": {"x": 0, "y": 0, "width": 10, "height": 10}, "refreshRate": )") +
                rate + "}]}";
    try {
      decodeWorldSeed(json, "bad.json");
      ADD_FAILURE() << rate << " accepted";
    } catch (const WorldSeedError& error) {
      EXPECT_THAT(error.message(), ::testing::HasSubstr("screens[0].refreshRate: not between 1 and 1000"));
    }
  }
  // The upper bound belongs to the range: 1000 is accepted where 1001 was refused.
  EXPECT_NO_THROW(decodeWorldSeed(R"({"screens": [{"frame": {"x": 0, "y": 0, "width": 10, "height": 10},
                                    "refreshRate": 1000}]})",
                                  "good.json"));
}

}  // namespace
}  // namespace SimulatedDesktop
