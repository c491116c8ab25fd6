#include "SimulatedDesktop/WorldSeed.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"

using namespace SimulatedDesktop;
using ::testing::HasSubstr;

namespace {

class WorldSeedTest : public SimulatedDesktop::testing::DesktopFixture {};

TEST_F(WorldSeedTest, TheDefaultWorldHasTheApplicationAnEditorABrowserAndOneScreen) {
  seed(defaultWorldSeedText());
  auto [apps, screens, frontmost, trusted, onScreen, alertAnswer, editorRoles] =
      query("default world", [](World& world) {
        auto trusted = world.isTrusted(::getpid());
        auto onScreen = world.windowList(true);
        auto answer = world.presentAlert(AlertRequest{::getpid(), "Hello", "", {"OK"}});
        std::vector<std::string> roles;
        auto editor = world.runningApplications().at(1).pid;
        for (const auto& element : world.accessibility().elements(editor)) {
          auto role = world.accessibility().copyAttributeValue(element, "AXRole");
          roles.push_back(*role.value->get<std::string>());
        }
        return std::tuple{
            world.runningApplications(), world.screens(), world.frontmost(), trusted, onScreen, answer, roles};
      });
  ASSERT_EQ(apps.size(), 3u);
  EXPECT_EQ(apps[0].pid, ::getpid());
  EXPECT_FALSE(apps[0].simulated);
  EXPECT_EQ(apps[0].bundleIdentifier, "com.tolvane.tests");
  EXPECT_EQ(apps[1].bundleIdentifier, "com.apple.TextEdit");
  EXPECT_GE(apps[1].pid, kFirstSimulatedPid);
  EXPECT_EQ(editorRoles, (std::vector<std::string>{"AXApplication", "AXWindow", "AXTextField"}));
  EXPECT_EQ(apps[1].windows.size(), 1u);
  EXPECT_EQ(apps[2].bundleIdentifier, "com.apple.Safari");
  ASSERT_EQ(screens.size(), 1u);
  EXPECT_EQ(screens[0].frame, (Foundation::CGRect{{0, 0}, {1512, 982}}));
  EXPECT_EQ(frontmost, ::getpid());
  EXPECT_TRUE(trusted);
  EXPECT_EQ(onScreen.size(), 2u);
  EXPECT_EQ(alertAnswer, 1000);
}

TEST_F(WorldSeedTest, ASeedFileIsReadWhole) {
  tolvane::testing::TemporaryFolder folder;
  auto path = folder.path() / "world.json";
  {
    std::FILE* file = std::fopen(path.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs(R"({"applications":[{"bundleIdentifier":"com.example.a","name":"A"}],"frontmost":"com.example.a"})",
               file);
    std::fclose(file);
  }
  seed(loadWorldSeed(path));
  auto frontmost = query("frontmost", [](World& world) { return world.application(*world.frontmost()); });
  ASSERT_TRUE(frontmost);
  EXPECT_EQ(frontmost->bundleIdentifier, "com.example.a");
}

struct BadSeedCase {
  const char* name;
  const char* json;
  const char* message;
};

class BadSeedTest : public ::testing::TestWithParam<BadSeedCase> {};

TEST_P(BadSeedTest, FailsNamingWhereTheFaultIs) {
  try {
    decodeWorldSeed(GetParam().json, "bad.json");
    FAIL() << "decoded";
  } catch (const WorldSeedError& error) {
    EXPECT_THAT(error.message(), HasSubstr("The world seed bad.json is not valid: "));
    EXPECT_THAT(error.message(), HasSubstr(GetParam().message));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadSeedTest,
    ::testing::Values(
        BadSeedCase{"NotJSON", "{\"screens\": [", "(top level)"},
        BadSeedCase{"WrongTypeDeepInside",
                    R"({"applications":[{"bundleIdentifier":"a","name":"A"},)"
                    R"({"bundleIdentifier":"b","name":"B","windows":[{"title":"t","frame":{"x":0,"y":0,)"
                    R"("width":"wide","height":1}}]}]})",
                    "applications[1].windows[0].frame.width"},
        BadSeedCase{"UnknownActivationPolicy",
                    R"({"applications":[{"bundleIdentifier":"a","name":"A","activationPolicy":"sometimes"}]})",
                    "applications[0].activationPolicy"},
        BadSeedCase{"FrontmostNotRunning", R"({"frontmost":"com.example.nowhere"})",
                    "frontmost: names no running application"},
        BadSeedCase{"NoSpaces", R"({"screens":[{"frame":{"x":0,"y":0,"width":10,"height":10},"spaces":0}]})",
                    "screens[0].spaces: not between 1 and 16"},
        BadSeedCase{"NegativeSize", R"({"screens":[{"frame":{"x":0,"y":0,"width":-10,"height":10}}]})",
                    "screens[0].frame: a negative size"},
        BadSeedCase{"LevelOutOfRange",
                    R"({"applications":[{"bundleIdentifier":"a","name":"A","windows":[{"title":"t",)"
                    R"("frame":{"x":0,"y":0,"width":1,"height":1},"level":4294967296}]}]})",
                    "applications[0].windows[0].level"},
        BadSeedCase{"SimulatedWithoutIdentity", R"({"applications":[{"name":"A"}]})",
                    "applications[0].bundleIdentifier"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WorldSeedFileTest, AMissingFileIsAClearError) {
  tolvane::testing::TemporaryFolder folder;
  try {
    loadWorldSeed(folder.path() / "absent.json");
    FAIL() << "loaded";
  } catch (const WorldSeedError& error) {
    EXPECT_THAT(error.message(), HasSubstr("absent.json cannot be read"));
  }
}

}  // namespace
