/*
 * Checks how the API environment is chosen and how it then names the data folder. The environment
 * becomes a suffix on the bundle identifier, so staging and custom data stay apart from production
 * data.
 */
#include "TolvaneDesktopApp/Launch/ApplicationDataDirectory.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tolvane {
namespace {

using Environment = SettingsTolvaneApiEnvironmentHandler::Environment;

// One row of the table: nullopt in either text means that the source is not set, which differs
// from a value that is not recognized.
struct EnvironmentCase {
  BuildFlavor flavor;
  std::optional<std::string> userDefault;
  std::optional<std::string> variable;
  Environment expected;
};

TEST(ApiEnvironmentTest, ProductionBuildsAlwaysTalkToProductionOthersAskDefaultThenEnvironment) {
  // The last row pins two rules at once: matching is case-sensitive, so "Staging" is not staging,
  // and an unrecognized default yields production instead of falling through to the "custom"
  // variable.
  const EnvironmentCase cases[] = {
      {BuildFlavor::production, "staging", "custom", Environment::production},
      {BuildFlavor::internal, "staging", "custom", Environment::staging},
      {BuildFlavor::development, std::nullopt, "custom", Environment::custom},
      {BuildFlavor::staging, std::nullopt, std::nullopt, Environment::production},
      {BuildFlavor::internal, "Staging", "custom", Environment::production},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(SettingsTolvaneApiEnvironmentHandler::current(test.flavor, test.userDefault, test.variable),
              test.expected)
        << rawValue(test.flavor) << " " << test.userDefault.value_or("-") << " " << test.variable.value_or("-");
  }
}

TEST(ApplicationDataDirectoryTest, IsTheBundleIdentifierWithTheEnvironmentsSuffix) {
  // The flag marks the URL as a folder. The expected paths end in "/" too, since the result is a
  // folder itself.
  auto support = Foundation::URL::fileURL("/home/me/.local/share", true);
  EXPECT_EQ(applicationDataDirectory(support, "com.tolvane-m.macos", Environment::production).path(),
            "/home/me/.local/share/com.tolvane-m.macos/");
  EXPECT_EQ(applicationDataDirectory(support, "com.tolvane-m.macos", Environment::staging).path(),
            "/home/me/.local/share/com.tolvane-m.macos-staging/");
  EXPECT_EQ(applicationDataDirectory(support, "com.tolvane-m.macos", Environment::custom).path(),
            "/home/me/.local/share/com.tolvane-m.macos-custom/");
}

}  // namespace
}  // namespace tolvane
