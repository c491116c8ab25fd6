#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "Foundation/NSAppleEventManager.hpp"
#include "Foundation/ProcessInfo.hpp"
#include "Foundation/SystemFacts.hpp"
#include "TolvaneKitTesting/ScopedEnvironment.hpp"

using namespace Foundation;

namespace {

using tolvane::testing::ScopedEnvironment;

TEST(SystemFactsTest, HomeFolderComesFromAnAbsoluteHomeWithoutTrailingSlash) {
  ScopedEnvironment home("HOME", "/home/me/");
  EXPECT_EQ(homeDirectoryForCurrentUser(), "/home/me");
}

TEST(SystemFactsTest, RelativeHomeFallsBackToThePasswordDatabase) {
  ScopedEnvironment home("HOME", "relative/home");
  std::string folder = homeDirectoryForCurrentUser();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.front(), '/');
  EXPECT_NE(folder, "relative/home");
}

TEST(SystemFactsTest, CachesFolderFollowsXdgCacheHomeOnlyWhenAbsolute) {
  ScopedEnvironment home("HOME", "/home/me");
  {
    ScopedEnvironment caches("XDG_CACHE_HOME", "/var/cache/me");
    EXPECT_EQ(cachesDirectory().absoluteString(), "file:///var/cache/me/");
  }
  {
    ScopedEnvironment caches("XDG_CACHE_HOME", "cache");
    EXPECT_EQ(cachesDirectory().absoluteString(), "file:///home/me/.cache/");
  }
  {
    ScopedEnvironment caches("XDG_CACHE_HOME", nullptr);
    EXPECT_EQ(cachesDirectory().absoluteString(), "file:///home/me/.cache/");
  }
}

TEST(SystemFactsTest, DataFolderFollowsXdgDataHomeOnlyWhenAbsolute) {
  ScopedEnvironment home("HOME", "/home/me");
  {
    ScopedEnvironment data("XDG_DATA_HOME", "/srv/data/me");
    EXPECT_EQ(applicationSupportDirectory().absoluteString(), "file:///srv/data/me/");
  }
  {
    ScopedEnvironment data("XDG_DATA_HOME", "data");
    EXPECT_EQ(applicationSupportDirectory().absoluteString(), "file:///home/me/.local/share/");
  }
  {
    ScopedEnvironment data("XDG_DATA_HOME", nullptr);
    EXPECT_EQ(applicationSupportDirectory().absoluteString(), "file:///home/me/.local/share/");
  }
}

TEST(ProcessInfoTest, ReadsTheProcessArgumentsAndEnvironment) {
  const auto& arguments = ProcessInfo::processInfo().arguments();
  ASSERT_FALSE(arguments.empty());
  EXPECT_NE(arguments.front().find("PlatformFoundationTests"), std::string::npos);

  ScopedEnvironment empty("TOLVANE_TEST_EMPTY_VARIABLE", "");
  EXPECT_EQ(ProcessInfo::processInfo().environmentValue("TOLVANE_TEST_EMPTY_VARIABLE"), std::string());
  ScopedEnvironment missing("TOLVANE_TEST_MISSING_VARIABLE", nullptr);
  EXPECT_EQ(ProcessInfo::processInfo().environmentValue("TOLVANE_TEST_MISSING_VARIABLE"), std::nullopt);
}

TEST(NSAppleEventManagerTest, FourCharacterCodesAreBigEndian) {
  EXPECT_EQ(fourCharCode("oapp"), 0x6F617070u);
  EXPECT_EQ(fourCharCode("lgit"), 0x6C676974u);
}

}  // namespace
