#include "SimulatedDesktop/Install.hpp"

#include <gtest/gtest.h>

#include "CoreFoundation/PropertyList.hpp"
#include "Foundation/NSUserDefaults.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"
#include "TolvaneKit/Build/ReverseDNS.hpp"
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

// The world's managed defaults are what the program's defaults report as
// forced, over its own values; a world without them forces nothing, also
// where something was forced before.
TEST_F(InstallTest, TheManagedDefaultsAreForcedOverTheProgramsOwn) {
  seed(R"({"applicationDefaults":{"RequiredSignInDomain":"user.example"},
           "managedDefaults":{"RequiredSignInDomain":"example.com"}})");
  auto defaults = Foundation::NSUserDefaults::suite("com.example.launcher", "com.example.launcher");
  ASSERT_TRUE(defaults);
  writeApplicationDefaults(sharedLink(), *defaults);
  writeManagedDefaults(sharedLink(), *defaults);
  EXPECT_TRUE(defaults->objectIsForcedForKey("RequiredSignInDomain"));
  EXPECT_EQ(defaults->objectForKey("RequiredSignInDomain"), PropertyList("example.com"));
  EXPECT_EQ(defaults->dictionaryRepresentation(),
            (PropertyList::Dictionary{{"RequiredSignInDomain", PropertyList("user.example")}}));

  query("unmanage", [](World& world) {
    world.setManagedDefaults({});
    return true;
  });
  writeManagedDefaults(sharedLink(), *defaults);
  EXPECT_FALSE(defaults->objectIsForcedForKey("RequiredSignInDomain"));
  EXPECT_EQ(defaults->objectForKey("RequiredSignInDomain"), PropertyList("user.example"));
}

// The program reads its standard defaults whenever it needs them: a value
// the world forces is forced for every one of those reads, long after the
// installation handed it over, and a value the user set alone forces
// nothing.
TEST_F(InstallTest, TheWorldsForcedValueIsForcedForEveryLaterReaderOfTheStandardDefaults) {
  seed(R"({"applicationDefaults":{"OwnChoice":"user.example"},
           "managedDefaults":{"RequiredSignInDomain":"example.com"}})");
  install(sharedLink(), time().clocks(), selfPid());
  auto later = Foundation::NSUserDefaults::standard(tolvane::ReverseDNS::current().rawValue());
  EXPECT_TRUE(later->objectIsForcedForKey("RequiredSignInDomain"));
  EXPECT_EQ(later->objectForKey("RequiredSignInDomain"), PropertyList("example.com"));
  EXPECT_FALSE(later->objectIsForcedForKey("OwnChoice"));
  EXPECT_EQ(later->objectForKey("OwnChoice"), PropertyList("user.example"));
}

}  // namespace
}  // namespace SimulatedDesktop
