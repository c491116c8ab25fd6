// "applications.getCategory", "applications.getDefault" and
// "applications.getDeveloperClis".
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ApplicationCatalogFixture.hpp"
#include "SimulatedDesktop/WorldDefaultApplications.hpp"
#include "TolvaneDesktopApp/ApplicationHandlers/ApplicationQueryHandlers.hpp"
#include "TolvaneKitTesting/ScopedEnvironment.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"

namespace tolvane::testing {
namespace {

using ApplicationHandlers::ApplicationCategory;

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
    std::ofstream(rootFolder() / "Applications/Chess.app/Contents/Resources/board.png") << "x";
    query("install", [path = under("Applications/Chess.app")](SimulatedDesktop::World& world) {
      world.install({"com.example.Chess", path, "Chess", SimulatedDesktop::ActivationPolicy::regular});
    });
  }
  std::optional<std::string> categoryJSON(const std::string& path) {
    auto reply = call("applications.getCategory", R"({"path":")" + path + R"("})");
    EXPECT_TRUE(reply.json) << reply.error.value_or("");
    return reply.json;
  }
};

TEST_F(ApplicationQueriesTest, TheCategoryOfABundleAFileInsideItOrAnIdentifier) {
  struct Case {
    std::string path;
    std::string reply;
  };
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
  EXPECT_EQ(call("applications.getDefault", R"({"path":"__tolvane_remote_url__"})").json,
            R"({"tolvaneAppId":")" + escaped(safari) + R"(","name":"Safari","path":")" + escaped(safari) +
                R"(","localizedName":"Safari","bundleId":"com.apple.Safari"})");
  EXPECT_EQ(call("applications.getDefault", R"({"path":"ftp://example.com/"})").json, "null");
  auto foo = call("applications.getDefault", R"({"path":"foo"})");
  EXPECT_EQ(foo.error, "Unrecognized path");
}

TEST(ApplicationsGetDeveloperClisTest, EachFamilyFromItsPlaces) {
  TemporaryFolder tree("developer-clis");
  ScopedEnvironment home("HOME", (tree.path() / "home").c_str());
  std::filesystem::create_directories(tree.path() / "home/.nvm");
  const auto root = (tree.path() / "root").string();
  using Handler = ApplicationHandlers::ApplicationsGetDeveloperClisHandler;
  EXPECT_EQ(Handler::installedClis(root), std::vector<std::string>{"npm"});
  std::filesystem::create_directories(tree.path() / "root/opt/homebrew/bin");
  std::ofstream(tree.path() / "root/opt/homebrew/bin/brew") << "";
  std::filesystem::create_directories(tree.path() / "root/usr/bin");
  std::ofstream(tree.path() / "root/usr/bin/git") << "";
  EXPECT_EQ(Handler::installedClis(root), (std::vector<std::string>{"git", "homebrew", "npm"}));
  std::filesystem::remove_all(tree.path() / "home/.nvm");
  EXPECT_EQ(Handler::installedClis(root), (std::vector<std::string>{"git", "homebrew"}));
}

}  // namespace
}  // namespace tolvane::testing
