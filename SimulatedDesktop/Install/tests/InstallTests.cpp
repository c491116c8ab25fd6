#include "SimulatedDesktop/Install.hpp"

#include <gtest/gtest.h>

#include "CoreFoundation/PropertyList.hpp"
#include "Foundation/NSUserDefaults.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"
#include "TolvaneKitTesting/ScopedEnvironment.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"

namespace SimulatedDesktop {
namespace {

using CoreFoundation::Number;
using CoreFoundation::PropertyList;

class InstallTest : public testing::DesktopFixture {
 protected:
  tolvane::testing::TemporaryFolder folder_;
  tolvane::testing::ScopedEnvironment config_{"XDG_CONFIG_HOME", folder_.path().c_str()};
};

// The world's application defaults fill what the program has no value for;
// what it kept from an earlier run stays, and a global value is no value of
// its own.
TEST_F(InstallTest, TheApplicationDefaultsFillOnlyKeysTheProgramHasNoValueFor) {
  seed(R"({"globalDefaults":{"Theme":"dark"},
           "applicationDefaults":{"tolvane_OnboardingCompleted":true,"windowCacheMode":"auto","Theme":"light"}})");
  auto global = Foundation::NSUserDefaults::suite(Foundation::NSUserDefaults::kGlobalDomain,
                                                  Foundation::NSUserDefaults::kGlobalDomain);
  ASSERT_TRUE(global);
  global->setObject(PropertyList("dark"), "Theme");
  auto defaults = Foundation::NSUserDefaults::suite("com.example.launcher", "com.example.launcher");
  ASSERT_TRUE(defaults);
  defaults->setObject(PropertyList("no-cache"), "windowCacheMode");
  defaults->setObject(PropertyList(Number::int64(3)), "Count");

  writeApplicationDefaults(sharedLink(), *defaults);
  EXPECT_EQ(defaults->dictionaryRepresentation(),
            (PropertyList::Dictionary{{"tolvane_OnboardingCompleted", PropertyList(true)},
                                      {"windowCacheMode", PropertyList("no-cache")},
                                      {"Theme", PropertyList("light")},
                                      {"Count", PropertyList(Number::int64(3))}}));
  EXPECT_TRUE(defaults->takeReports().empty());
  // Written to its file: a later run reads it.
  auto again = Foundation::NSUserDefaults::suite("com.example.launcher", "com.example.launcher");
  EXPECT_TRUE(again->synchronize());
  EXPECT_EQ(again->objectForKey("tolvane_OnboardingCompleted"), PropertyList(true));
}

TEST_F(InstallTest, AWorldWithoutApplicationDefaultsWritesNothing) {
  auto defaults = Foundation::NSUserDefaults::suite("com.example.launcher", "com.example.launcher");
  ASSERT_TRUE(defaults);
  writeApplicationDefaults(sharedLink(), *defaults);
  EXPECT_TRUE(defaults->dictionaryRepresentation().empty());
}

}  // namespace
}  // namespace SimulatedDesktop
