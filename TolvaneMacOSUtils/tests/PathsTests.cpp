#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "TolvaneKit/Build/ReverseDNS.hpp"
#include "TolvaneKitTesting/ScopedEnvironment.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"
#include "TolvaneMacOSUtils/String+Tilde.hpp"
#include "TolvaneMacOSUtils/URL+Tolvane.hpp"

using namespace tolvane;
using tolvane::testing::ScopedEnvironment;

namespace {

struct TildeCase {
  std::string text;
  std::string result;
};

TEST(TildeTest, ExpandsOnlyALeadingTilde) {
  ScopedEnvironment home("HOME", "/home/me");
  for (const auto& [text, result] : std::vector<TildeCase>{
           {"~/Documents", "/home/me/Documents"},
           {"~", "/home/me"},
           {"file://~/x", "file:///home/me/x"},
           {"~name/x", "/home/mename/x"},  // the tilde alone is replaced, no separator added
           {"", ""},
           {"file://", "file://"},
           {"/a/~/b", "/a/~/b"},
           {"a~", "a~"},
           {"file:///tmp", "file:///tmp"},
           {"~\xCC\x81/x", "~\xCC\x81/x"},  // a tilde with a combining mark is another character
       }) {
    EXPECT_EQ(expandingTilde(text), result) << '"' << text << '"';
    std::string mutated = text;
    expandTilde(mutated);
    EXPECT_EQ(mutated, result);
  }
}

TEST(TildeTest, AbbreviatesOnlyTheWholeHomeFolder) {
  ScopedEnvironment home("HOME", "/home/me");
  for (const auto& [text, result] : std::vector<TildeCase>{
           {"/home/me", "~"},
           {"/home/me/", "~/"},
           {"/home/me/x", "~/x"},
           {"file:///home/me/x", "~/x"},
           {"file:///etc/hosts", "/etc/hosts"},  // the prefix goes, whatever follows
           {"/home/mello/x", "/home/mello/x"},
           {"/home/m", "/home/m"},
           {"/etc/home/me", "/etc/home/me"},
           {"", ""},
       }) {
    EXPECT_EQ(abbreviatingWithTilde(text), result) << '"' << text << '"';
    std::string mutated = text;
    abbreviateWithTilde(mutated);
    EXPECT_EQ(mutated, result);
  }
}

TEST(TildeTest, ReadsTheHomeFolderWithoutItsTrailingSlash) {
  ScopedEnvironment home("HOME", "/home/me/");
  EXPECT_EQ(expandingTilde("~/x"), "/home/me/x");
  EXPECT_EQ(abbreviatingWithTilde("/home/me/x"), "~/x");
}

TEST(TolvaneURLTest, CachesFolderIsNamedAfterTheBundle) {
  ScopedEnvironment caches("XDG_CACHE_HOME", "/var/cache/me");
  EXPECT_EQ(URL::tolvaneCachesDirectory().absoluteString(),
            "file:///var/cache/me/" + ReverseDNS::current().rawValue() + "/");
}

TEST(TolvaneURLTest, TranslocationIsAWholePathComponent) {
  using Foundation::URL;
  EXPECT_TRUE(tolvane::URL::isAppTranslocated(
      URL::fileURL("/private/var/folders/x/AppTranslocation/1A2B/d/Tolvane.app", true)));
  EXPECT_FALSE(tolvane::URL::isAppTranslocated(URL::fileURL("/Volumes/AppTranslocationCopies/Tolvane.app", true)));
  EXPECT_FALSE(tolvane::URL::isAppTranslocated(URL::fileURL("/Applications/Tolvane.app", true)));
}

TEST(TolvaneURLTest, ReadOnlyVolumeIsUnknownForAMissingPath) {
  tolvane::testing::TemporaryFolder folder;
  EXPECT_EQ(tolvane::URL::isOnReadOnlyVolume(Foundation::URL::fileURL(folder.path().string(), true)), false);
  EXPECT_EQ(tolvane::URL::isOnReadOnlyVolume(Foundation::URL::fileURL((folder / "missing").string())), std::nullopt);
}

TEST(TolvaneURLTest, FileTableReadsBothWays) {
  for (auto file : {URL::File::systemApps, URL::File::userApps, URL::File::hidutil}) {
    EXPECT_EQ(URL::fromRawValue(Tag<URL::File>{}, URL::rawValue(file)), file);
  }
  EXPECT_EQ(URL::rawValue(URL::File::hidutil), "/usr/bin/hdiutil");
  EXPECT_EQ(URL::rawValue(URL::File::userApps), "~/Applications");
  EXPECT_EQ(URL::fromRawValue(Tag<URL::File>{}, "/Applications/"), std::nullopt);
  EXPECT_EQ(URL::url(URL::File::hidutil).absoluteString(), "file:///usr/bin/hdiutil");
}

TEST(TolvaneURLTest, UserAppsKeepsItsTildeInTheCurrentFolder) {
  auto current = std::filesystem::current_path();
  EXPECT_EQ(URL::url(URL::File::userApps).path(), (current / "~/Applications").string());
}

TEST(TolvaneURLTest, WebPagesAreSecureAddresses) {
  for (auto page :
       {URL::Web::tolvaneManual, URL::Web::tolvaneTroubleshooting, URL::Web::tolvaneNewsletter, URL::Web::tolvaneX,
        URL::Web::tolvaneYoutube, URL::Web::tolvaneSlackCommunity, URL::Web::tolvaneFeaturebase}) {
    auto url = URL::url(page);
    EXPECT_EQ(url.scheme(), "https") << URL::rawValue(page);
    EXPECT_EQ(URL::fromRawValue(Tag<URL::Web>{}, URL::rawValue(page)), page);
  }
  EXPECT_EQ(URL::url(URL::Web::tolvaneFeaturebase).path(), "/sso/featurebase");
  EXPECT_EQ(URL::url(URL::Web::tolvaneTroubleshooting).path(), "/troubleshooting");
  EXPECT_EQ(URL::url(URL::Web::tolvaneYoutube).path(), "/@tolvaneapp");
  EXPECT_EQ(URL::url(URL::Web::tolvaneX).path(), "/tolvane");
  EXPECT_EQ(URL::url(URL::Web::tolvaneManual).path(), "");
}

}  // namespace
