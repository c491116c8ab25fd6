/*
 * Checks how the developer flags are read from user defaults for each build flavor. Each test has
 * a private configuration folder, so its suite starts without keys, and compares the whole flags
 * value at once, which catches a change in a flag it was not aimed at. Absent keys must give the
 * flavor's defaults; stored ones replace them, except where production overrides them.
 */
#include "TolvaneDesktopApp/BackendHost/DeveloperFeatureFlags.hpp"

#include <gtest/gtest.h>

#include "TolvaneKitTesting/ScopedEnvironment.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"

namespace tolvane {
namespace {

class DeveloperFeatureFlagsTest : public ::testing::Test {
 protected:
  // A suite of its own in a private configuration folder.
  Defaults store() const { return *Defaults::suite("flags"); }

  tolvane::testing::TemporaryFolder folder_;
  // Must stay below folder_, whose path it needs: members are built in the order of declaration
  // and destroyed in reverse, so the variable's scope ends before the folder object goes.
  tolvane::testing::ScopedEnvironment config_{"XDG_CONFIG_HOME", folder_.path().c_str()};
};

TEST_F(DeveloperFeatureFlagsTest, AbsentKeysGiveTheDefaultsOfEachFlavor) {
  DeveloperFeatureFlags development;
  development.useSingleWebProcess = true;
  development.disableAsyncOverflowScrolling = true;
  DeveloperFeatureFlags production = development;
  production.disableAsyncOverflowScrolling = false;

  for (auto flavor : {BuildFlavor::development, BuildFlavor::internal, BuildFlavor::staging}) {
    EXPECT_EQ(DeveloperFeatureFlags::read(store(), flavor), development) << rawValue(flavor);
  }
  EXPECT_EQ(DeveloperFeatureFlags::read(store(), BuildFlavor::production), production);
}

TEST_F(DeveloperFeatureFlagsTest, StoredValuesWinExceptWhereProductionForcesThemOff) {
  // Written under the settings' own names, as a developer would.
  auto defaults = store();
  for (const char* key :
       {"tolvane_EnableRootSearchPerformanceTracing", "tolvane_EnableRootSearchLogs",
        "tolvane_enablePerformanceMetrics", "tolvane_enablePerformanceLogs", "tolvane_useEmbeddedNode"}) {
    defaults.setValue(Defaults::Key<bool>(key), std::optional<bool>(true));
  }
  defaults.setValue(Defaults::Key<bool>("tolvane_useSingleWebProcess"), std::optional<bool>(false));
  defaults.setValue(Defaults::Key<bool>("tolvane_DisableAsyncOverflowScrolling"), std::optional<bool>(false));

  // The two false fields are the web process and the scrolling flag. Both default to true in
  // staging, so they show that a stored false replaces a true default.
  DeveloperFeatureFlags stored{true, true, true, true, false, true, false};
  EXPECT_EQ(DeveloperFeatureFlags::read(defaults, BuildFlavor::staging), stored);

  // Production honours only the performance switches and the web process.
  DeveloperFeatureFlags production{false, false, true, true, false, false, false};
  EXPECT_EQ(DeveloperFeatureFlags::read(defaults, BuildFlavor::production), production);
}

}  // namespace
}  // namespace tolvane
