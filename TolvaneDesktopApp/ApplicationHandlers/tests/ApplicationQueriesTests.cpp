// "applications.getAllRunning", "applications.getCategory",
// "applications.getDefault" and "applications.getDeveloperClis".
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ApplicationCatalogFixture.hpp"
#include "CoreFoundation/PropertyList.hpp"
#include "SimulatedDesktop/WorldDefaultApplications.hpp"
#include "TolvaneDesktopApp/ApplicationHandlers/ApplicationQueryHandlers.hpp"
#include "TolvaneDesktopApp/ApplicationObservers/NSWorkspace+RunningApplications.hpp"
#include "TolvaneFoundation/Defaults.hpp"
#include "TolvaneKitTesting/ScopedEnvironment.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"
#include "TolvaneLog/SystemLog.hpp"
#include "TolvaneLogTesting/RecordingSystemLog.hpp"

namespace tolvane::testing {
namespace {

using ApplicationHandlers::ApplicationCategory;

// Prepares bundles that differ in what their property lists say: Chess has an identifier and a
// category, Fit a category alone, Loud a category with a capital letter, and Plain neither.
class ApplicationQueriesTest : public ApplicationCatalogTest {
 protected:
  ApplicationQueriesTest() {
    writeBundle("Applications/Chess.app",
                "<key>CFBundleIdentifier</key><string>com.example.Chess</string>"
                "<key>LSApplicationCategoryType</key><string>public.app-category.board-games</string>");
    writeBundle("Applications/Fit.app",
                "<key>LSApplicationCategoryType</key><string>public.app-category.healthcare-fitness</string>");
    writeBundle("Applications/Loud.app",
                "<key>LSApplicationCategoryType</key><string>public.app-category.Games</string>");
    writeBundle("Applications/Plain.app", "");
    std::filesystem::create_directories(rootFolder() / "Applications/Chess.app/Contents/Resources");
    // One character is enough: the file has to exist as a path inside the bundle, and its content
    // plays no part.
    std::ofstream(rootFolder() / "Applications/Chess.app/Contents/Resources/board.png") << "x";
    // Chess is also made known to the world, which is what allows a look-up by identifier. The
    // other three bundles are just written to disk here.
    query("install", [path = under("Applications/Chess.app")](SimulatedDesktop::World& world) {
      world.install({"com.example.Chess", path, "Chess", SimulatedDesktop::ActivationPolicy::regular});
    });
  }
  // The path is pasted into the request unescaped, so it must already be valid inside a JSON
  // string. An error reply fails the expectation and returns an empty optional.
  std::optional<std::string> categoryJSON(const std::string& path) {
    auto reply = call("applications.getCategory", R"({"path":")" + path + R"("})");
    EXPECT_TRUE(reply.json) << reply.error.value_or("");
    return reply.json;
  }
};

TEST_F(ApplicationQueriesTest, TheRunningApplicationsOfTheSharedModelWithoutProhibitedOnes) {
  TemporaryFolder config;
  // With a fresh preferences folder the Dock setting is absent, so the reply's showIndicators is
  // true whatever the machine running the test has stored.
  ScopedEnvironment preferences("XDG_CONFIG_HOME", config.path().c_str());
  LoggingScope logging;
  Log::setSystemLogs(Log::SystemSettings(false, false));
  query("launch", [this](SimulatedDesktop::World& world) {
    world.launch({.bundleIdentifier = "com.example.Helper",
                  .bundlePath = under("Applications/Helper.app"),
                  .localizedName = "Helper",
                  .activationPolicy = SimulatedDesktop::ActivationPolicy::accessory});
    // The one application launched here that must be missing from the reply; the accessory Helper
    // has to appear.
    world.launch({.bundleIdentifier = "com.example.Agent",
                  .bundlePath = under("Applications/Agent.app"),
                  .localizedName = "Agent",
                  .activationPolicy = SimulatedDesktop::ActivationPolicy::prohibited});
  });
  // This test's world behind the shared model, filled before the request.
  NSWorkspace::RunningApplications::resetSharedForTesting();
  // Called for its effect: it creates the shared model anew after the reset, and running until
  // idle lets the model take in the launched applications.
  NSWorkspace::RunningApplications::shared();
  runUntilIdle();
  // Works for applications whose bundle folder, identifier and name share one word: "Helper" gives
  // Helper.app, com.example.Helper and Helper.
  auto entry = [this](const std::string& name) {
    auto path = escaped(under("Applications/" + name + ".app"));
    return R"({"tolvaneAppId":")" + path + R"(","hidden":false,"bundleId":"com.example.)" + name + R"(","name":")" +
           name + R"("})";
  };
  EXPECT_EQ(call("applications.getAllRunning").json,
            R"({"applications":[)" + entry("Editor") + "," + entry("Helper") + R"(],"showIndicators":true})");
  std::vector<std::string> traced;
  for (const auto& record : logging.signposts().records()) traced.push_back(record.name + ": " + record.text);
  // A single request leaves two records with the same name and text. Comparing the whole list also
  // catches an extra signpost from elsewhere in the logging scope.
  EXPECT_EQ(traced, (std::vector<std::string>{"get-all-running-apps: Get all running applications",
                                              "get-all-running-apps: Get all running applications"}));
  // Drops the model tied to this test's world, so that a later test does not start with it.
  NSWorkspace::RunningApplications::resetSharedForTesting();
}

TEST_F(ApplicationQueriesTest, TheDocksIndicatorSettingIsTrueUnlessItIsFalse) {
  TemporaryFolder config;
  ScopedEnvironment preferences("XDG_CONFIG_HOME", config.path().c_str());
  using Handler = ApplicationHandlers::ApplicationsGetAllRunningHandler;
  auto dock = Defaults::suite("com.apple.dock");
  // Stops here if the suite cannot be opened, since the steps below dereference it.
  ASSERT_TRUE(dock);
  const std::string key = "show-process-indicators";
  struct Case {
    std::optional<CoreFoundation::PropertyList> stored;  // none: absent
    bool expected;
  };
  // A stored boolean false is the one case that turns the indicators off. A string or an array is
  // not a boolean and counts as true, like an absent key.
  const std::vector<Case> cases{
      {std::nullopt, true},
      {CoreFoundation::PropertyList(false), false},
      {CoreFoundation::PropertyList(true), true},
      {CoreFoundation::PropertyList(std::string("sometimes")), true},
      {CoreFoundation::PropertyList(CoreFoundation::PropertyList::Array{}), true},
  };
  for (const auto& [stored, expected] : cases) {
    if (stored) {
      dock->storage()->setObject(*stored, key);
    } else {
      // Removes the key explicitly, so the absent case holds wherever it stands in the list.
      dock->storage()->removeObjectForKey(key);
    }
    EXPECT_EQ(Handler::showsIndicators(), expected) << (stored ? "stored" : "absent");
  }
  // The loop ended with an array stored, so false is written again. This time the setting is
  // checked through the whole reply and not just through the single query.
  dock->storage()->setObject(CoreFoundation::PropertyList(false), key);
  // A model of its own, not the shared one, so there is nothing to reset afterwards.
  auto model = NSWorkspace::RunningApplications::make(std::nullopt, AppKit::NSWorkspace::shared());
  runUntilIdle();
  EXPECT_FALSE(Handler::currentApplications(*model).showIndicators);
}

TEST_F(ApplicationQueriesTest, TheCategoryOfABundleAFileInsideItOrAnIdentifier) {
  struct Case {
    std::string path;
    std::string reply;
  };
  // The answer is a case name, not the type's suffix: healthcare-fitness becomes healthFitness. An
  // empty object means no category, be it for a capital letter, a missing key, a plain folder or
  // an unknown identifier. The padded identifier shows that surrounding white space is ignored;
  // its backslash and n become a line feed when the JSON is decoded.
  const std::vector<Case> cases{
      {under("Applications/Chess.app"), R"({"category":"boardGames"})"},
      {under("Applications/Chess.app/Contents/Resources/board.png"), R"({"category":"boardGames"})"},
      {"com.example.Chess", R"({"category":"boardGames"})"},
      {R"( com.example.Chess\n)", R"({"category":"boardGames"})"},  // JSON for a line feed
      {under("Applications/Fit.app"), R"({"category":"healthFitness"})"},
      {under("Applications/Loud.app"), "{}"},
      {under("Applications/Plain.app"), "{}"},
      {under("Applications"), "{}"},
      {"com.example.Unknown", "{}"},
  };
  for (const auto& [path, reply] : cases) EXPECT_EQ(categoryJSON(path), reply) << path;
}

TEST(ApplicationCategoryTest, EveryCategoryTypeIsItsCaseAndNothingElse) {
  EXPECT_EQ(ApplicationHandlers::applicationCategory("public.app-category.word-games"), ApplicationCategory::wordGames);
  EXPECT_EQ(ApplicationHandlers::applicationCategory("public.app-category.business"), ApplicationCategory::business);
  // Uses the name of the case where the type says healthcare-fitness, so a case name does not work
  // as an input.
  EXPECT_EQ(ApplicationHandlers::applicationCategory("public.app-category.healthFitness"), std::nullopt);
  EXPECT_EQ(ApplicationHandlers::applicationCategory("public.app-category.Games"), std::nullopt);
  EXPECT_EQ(ApplicationHandlers::applicationCategory(""), std::nullopt);
}

TEST_F(ApplicationQueriesTest, TheDefaultApplicationOrNullOrUnrecognized) {
  declare("com.apple.Safari", {{}, {"https"}});
  query("default", [](SimulatedDesktop::World& world) {
    world.defaultApplications().setDefaultApplication("https", "com.apple.Safari");
  });
  const auto safari = under("Applications/Safari.app");
  // The placeholder path is answered with the default application for https, the scheme set above.
  EXPECT_EQ(call("applications.getDefault", R"({"path":"__tolvane_remote_url__"})").json,
            R"({"tolvaneAppId":")" + escaped(safari) + R"(","name":"Safari","path":")" + escaped(safari) +
                R"(","localizedName":"Safari","bundleId":"com.apple.Safari"})");
  // A well-formed URL whose scheme has no default application is a successful null reply, while
  // text that is not recognized as a path, such as "foo" below, is an error.
  EXPECT_EQ(call("applications.getDefault", R"({"path":"ftp://example.com/"})").json, "null");
  auto foo = call("applications.getDefault", R"({"path":"foo"})");
  EXPECT_EQ(foo.error, "Unrecognized path");
}

TEST(ApplicationsGetDeveloperClisTest, EachFamilyFromItsPlaces) {
  TemporaryFolder tree("developer-clis");
  // Points the home folder into the temporary tree, so an .nvm folder of the user running the test
  // cannot affect the result.
  ScopedEnvironment home("HOME", (tree.path() / "home").c_str());
  std::filesystem::create_directories(tree.path() / "home/.nvm");
  const auto root = (tree.path() / "root").string();
  using Handler = ApplicationHandlers::ApplicationsGetDeveloperClisHandler;
  // The root folder does not exist yet, so this also shows that missing places are no failure. The
  // .nvm folder in the home folder is enough for npm, without a binary.
  EXPECT_EQ(Handler::installedClis(root), std::vector<std::string>{"npm"});
  std::filesystem::create_directories(tree.path() / "root/opt/homebrew/bin");
  // An empty file without execute permission suffices: its presence counts, and it is not run.
  std::ofstream(tree.path() / "root/opt/homebrew/bin/brew") << "";
  std::filesystem::create_directories(tree.path() / "root/usr/bin");
  std::ofstream(tree.path() / "root/usr/bin/git") << "";
  // Git comes first although brew was created first, so the order does not follow creation.
  EXPECT_EQ(Handler::installedClis(root), (std::vector<std::string>{"git", "homebrew", "npm"}));
  // The next call no longer lists npm, so the places are looked at again on each call.
  std::filesystem::remove_all(tree.path() / "home/.nvm");
  EXPECT_EQ(Handler::installedClis(root), (std::vector<std::string>{"git", "homebrew"}));
}

}  // namespace
}  // namespace tolvane::testing
