// The world's position and gazetteer: who may read the fix, the steps that
// move or fail it, reverse geocoding within 50 km, forward geocoding by
// folded city or name, the scripted geocoder error and the seed's checks.
#include "SimulatedDesktop/WorldLocation.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldPermissions.hpp"
#include "SimulatedDesktop/WorldSeed.hpp"
#include "SimulatedDesktop/WorldStep.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"

namespace {

using SimulatedDesktop::World;

// The helpers reach the world through lambdas handed to query, and each has its result before it
// returns, so a test can change the world on one line and check it on the next.
class WorldLocationTest : public SimulatedDesktop::testing::DesktopFixture {
 protected:
  WorldLocationTest() {
    seed(R"({"location":{"fix":{"latitude":53.8,"longitude":-1.55}},"places":[)"
         R"({"name":"Leeds","city":"Leeds","region":"United Kingdom","context":"England","latitude":53.8,)"
         R"("longitude":-1.55,"timeZone":"Europe/London"},)"
         R"({"name":"Straße Café","city":"Köln","region":"Germany","latitude":50.94,"longitude":6.96,)"
         R"("timeZone":"Europe/Berlin"}]})");
    // Status 4 lets this process read the location, so every test starts with access and the
    // access test lowers it itself.
    setStatus(4);
  }
  void setStatus(std::int64_t status) {
    auto self = selfPid();
    query("permission", [self, status](World& world) {
      world.permissions().setStatus({self, SimulatedDesktop::PermissionKind::location}, status);
      return 0;
    });
  }
  SimulatedDesktop::LocationReading read() {
    auto self = selfPid();
    return query("read", [self](World& world) { return world.location().read(self); });
  }
  std::vector<std::string> reverse(double latitude, double longitude) {
    return names(query("reverse", [latitude, longitude](World& world) {
      return world.location().reverseGeocode(latitude, longitude);
    }));
  }
  std::vector<std::string> forward(std::string text) {
    return names(query("forward", [text](World& world) { return world.location().geocode(text); }));
  }
  // Folds an answer into one list, with any error first as text such as "error 4" and then the
  // place names. An empty list therefore means neither a match nor an error.
  static std::vector<std::string> names(const SimulatedDesktop::GeocodingAnswer& answer) {
    std::vector<std::string> found;
    if (answer.errorCode != 0) found.push_back("error " + std::to_string(answer.errorCode));
    for (const auto& place : answer.places) found.push_back(place.name);
    return found;
  }
  // Returns the error text of a refused step, or an empty string when it was carried out. Decoding
  // runs on the test's side and application inside query; a WorldStepError from either one ends up
  // in the same catch.
  std::string apply(const std::string& json) {
    SimulatedDesktop::SelfProcess self{selfPid(), std::string("com.tolvane.tests"), std::nullopt};
    try {
      auto step = SimulatedDesktop::decodeWorldStep(json, "(t)");
      query("step", [&](World& world) { SimulatedDesktop::applyWorldStep(world, step, self, "(t)"); });
    } catch (const SimulatedDesktop::WorldStepError& error) {
      return error.message();
    }
    return {};
  }
};

TEST_F(WorldLocationTest, OnlyAProcessWithLocationAccessReadsTheFix) {
  // The seed gives no horizontalAccuracy, so the fix holds nullopt there instead of a made-up
  // value.
  EXPECT_EQ(read().fix, (SimulatedDesktop::LocationFixRecord{53.8, -1.55, std::nullopt}));
  // The whole reading is compared, so each refused status must give both no fix and the code 1.
  for (std::int64_t status : {0, 1, 2}) {
    setStatus(status);
    EXPECT_EQ(read(), (SimulatedDesktop::LocationReading{std::nullopt, 1})) << status;
  }
  setStatus(3);
  EXPECT_TRUE(read().fix.has_value());
}

TEST_F(WorldLocationTest, StepsMoveTheFixOrFailEveryRequest) {
  EXPECT_EQ(apply(R"({"step":"setLocation","latitude":50.94,"longitude":6.96,"horizontalAccuracy":65})"), "");
  // Giving the accuracy in the step fills the field that the seeded fix left empty.
  EXPECT_EQ(read().fix, (SimulatedDesktop::LocationFixRecord{50.94, 6.96, 65.0}));
  // Zero is a valid failure code. The reading then has no fix and the code 0, so a caller has to
  // look at the fix, not at the code, to tell success from failure.
  EXPECT_EQ(apply(R"({"step":"failLocation","code":0})"), "");
  EXPECT_EQ(read(), (SimulatedDesktop::LocationReading{std::nullopt, 0}));
  // A new position also lifts the failure set before it; no separate step is needed to recover.
  EXPECT_EQ(apply(R"({"step":"setLocation","latitude":1,"longitude":2})"), "");
  EXPECT_TRUE(read().fix.has_value());
  // Latitude must lie within 90 degrees and longitude within 180, both coordinates and the failure
  // code are required, a negative code is refused, and so is an unknown key such as "extra".
  for (const char* bad : {R"({"step":"setLocation","latitude":91,"longitude":0})",
                          R"({"step":"setLocation","latitude":0,"longitude":-180.5})",
                          R"({"step":"setLocation","latitude":0})", R"({"step":"failLocation","code":-1})",
                          R"({"step":"failLocation"})", R"({"step":"failLocation","code":1,"extra":1})"}) {
    EXPECT_NE(apply(bad), "") << bad;
  }
}

TEST_F(WorldLocationTest, ReverseGeocodingFindsTheNearestPlaceWithinFiftyKilometres) {
  EXPECT_EQ(reverse(53.8, -1.55), std::vector<std::string>{"Leeds"});
  // About 49.5 km north of Leeds (0.445° of latitude), then about 50.6 km.
  EXPECT_EQ(reverse(53.8 + 0.445, -1.55), std::vector<std::string>{"Leeds"});
  EXPECT_TRUE(reverse(53.8 + 0.455, -1.55).empty());
  // A valid coordinate far from both seeded places finds nothing, and the impossible latitude 95
  // gives the same empty answer, not an error.
  EXPECT_TRUE(reverse(0, 0).empty());
  EXPECT_TRUE(reverse(95, 0).empty());
}

TEST_F(WorldLocationTest, ForwardGeocodingMatchesCityOrNameCaseFolded) {
  EXPECT_EQ(forward("LEEDS"), std::vector<std::string>{"Leeds"});
  // The match is made on the city, but the helper lists the place's name, so asking for Köln
  // yields "Straße Café".
  EXPECT_EQ(forward("köln"), std::vector<std::string>{"Straße Café"});
  // Full case folding: "ß" and "SS" are one.
  EXPECT_EQ(forward("STRASSE CAFÉ"), std::vector<std::string>{"Straße Café"});
  // The whole city or name has to match; a prefix is not enough. A text of one mebibyte is
  // likewise answered with an empty list.
  EXPECT_TRUE(forward("Lee").empty());
  EXPECT_TRUE(forward(std::string(std::size_t{1024} * 1024, 'x')).empty());
  // A scripted error fails the next request only.
  query("script", [](World& world) {
    world.location().failNextGeocoding(4);
    return 0;
  });
  EXPECT_EQ(forward("Leeds"), std::vector<std::string>{"error 4"});
  EXPECT_EQ(forward("Leeds"), std::vector<std::string>{"Leeds"});
}

// Decodes seeds without a world or fixture and checks that the error text contains the path of the
// offending field, with an index for array elements as in "places[0].name".
TEST(WorldLocationSeed, NamesTheFaultyField) {
  struct Case {
    const char* seed;
    const char* where;
  };
  // In the first case both members are valid alone but exclude each other, so the error names the
  // object that holds them.
  const std::vector<Case> cases{
      {R"({"location":{"fix":{"latitude":1,"longitude":2},"failureCode":0}})", "location"},
      {R"({"location":{"fix":{"latitude":100,"longitude":2}}})", "location.fix"},
      {R"({"location":{"failureCode":-1}})", "location.failureCode"},
      {R"({"places":[{"name":"","latitude":0,"longitude":0}]})", "places[0].name"},
      {R"({"places":[{"name":"A","latitude":0,"longitude":0,"timeZone":"Mars/Olympus"}]})", "places[0].timeZone"},
  };
  for (const auto& entry : cases) {
    try {
      (void)SimulatedDesktop::decodeWorldSeed(entry.seed, "(t)");
      // Reached only when the decoder accepted the seed, which would otherwise let the case pass
      // unnoticed.
      ADD_FAILURE() << "accepted " << entry.seed;
    } catch (const std::exception& error) {
      EXPECT_NE(std::string(error.what()).find(entry.where), std::string::npos) << error.what();
    }
  }
}

}  // namespace
