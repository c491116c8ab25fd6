/*
 * Tests the preferences functions by the values they return and the files they leave under a
 * temporary configuration folder. The fixture points XDG_CONFIG_HOME at that folder before a test
 * body runs, so a test starts with nothing stored. The tests cover how domain, user and host
 * together select a store, and what becomes of combinations that select none.
 */
#include "CoreFoundation/CFPreferences.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Foundation/NSUserDefaults.hpp"
#include "TolvaneKitTesting/ScopedEnvironment.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"

namespace {

namespace fs = std::filesystem;
using namespace CoreFoundation;

class CFPreferencesTest : public ::testing::Test {
 protected:
  // Must stay before config_, whose initialiser takes the folder's path; members are built in
  // order of declaration.
  tolvane::testing::TemporaryFolder folder_;
  tolvane::testing::ScopedEnvironment config_{"XDG_CONFIG_HOME", folder_.path().c_str()};
};

TEST_F(CFPreferencesTest, EachDomainIsASuiteOfItsOwnSharedByEveryProgram) {
  for (const char* domain : {"com.apple.symbolichotkeys", "com.apple.HIToolbox"}) {
    SCOPED_TRACE(domain);
    EXPECT_FALSE(CFPreferencesCopyValue("Key", domain, kCFPreferencesCurrentUser, kCFPreferencesAnyHost));
    // A dictionary within a dictionary, so that the comparisons cover nested values as well.
    PropertyList value(PropertyList::Dictionary{{"64", PropertyList::Dictionary{{"enabled", Number::int64(0)}}}});
    CFPreferencesSetValue("Key", value, domain, kCFPreferencesCurrentUser, kCFPreferencesAnyHost);
    EXPECT_TRUE(CFPreferencesAppSynchronize(domain));
    EXPECT_EQ(CFPreferencesCopyValue("Key", domain, kCFPreferencesCurrentUser, kCFPreferencesAnyHost), value);
    // The file is the domain's, in a folder named after it: another
    // program's suite object reads the same value.
    EXPECT_TRUE(fs::is_regular_file(folder_.path() / domain / (std::string(domain) + ".plist")));
    EXPECT_EQ(Foundation::NSUserDefaults::suite(domain, domain)->objectForKey("Key"), value);
    // Setting no value removes the key, which the next line confirms.
    CFPreferencesSetValue("Key", std::nullopt, domain, kCFPreferencesCurrentUser, kCFPreferencesAnyHost);
    EXPECT_FALSE(CFPreferencesCopyValue("Key", domain, kCFPreferencesCurrentUser, kCFPreferencesAnyHost));
  }
}

TEST_F(CFPreferencesTest, OnlyTheCurrentUserHasValues) {
  const char* domain = "com.apple.symbolichotkeys";
  CFPreferencesSetValue("Key", PropertyList("kept"), domain, kCFPreferencesCurrentUser, kCFPreferencesAnyHost);
  // Each row below differs from the stored pair of user and host in at least one part, so none of
  // them may reach the value "kept".
  struct Row {
    std::string_view user;
    std::string_view host;
  };
  for (const Row& row : std::vector<Row>{{kCFPreferencesAnyUser, kCFPreferencesAnyHost},
                                         {kCFPreferencesAnyUser, kCFPreferencesCurrentHost},
                                         {kCFPreferencesCurrentUser, "another-host"},
                                         {"someone", kCFPreferencesAnyHost}}) {
    SCOPED_TRACE(std::string(row.user) + " " + std::string(row.host));
    EXPECT_FALSE(CFPreferencesCopyValue("Key", domain, row.user, row.host));
    // The write gives no result to test; the check after the loop shows that it changed nothing.
    CFPreferencesSetValue("Key", PropertyList("changed"), domain, row.user, row.host);
  }
  EXPECT_EQ(CFPreferencesCopyValue("Key", domain, kCFPreferencesCurrentUser, kCFPreferencesAnyHost),
            PropertyList("kept"));
}

TEST_F(CFPreferencesTest, TheCurrentHostKeepsValuesOfItsOwnAndListsItsKeys) {
  const char* domain = ".GlobalPreferences";
  // A valid domain with nothing stored gives an empty list, unlike the refused user and domain
  // further down, which give no list at all.
  EXPECT_EQ(CFPreferencesCopyKeyList(domain, kCFPreferencesCurrentUser, kCFPreferencesCurrentHost),
            std::vector<std::string>{});
  CFPreferencesSetValue("Shared", PropertyList("any host"), domain, kCFPreferencesCurrentUser, kCFPreferencesAnyHost);
  CFPreferencesSetValue("B", PropertyList("this host"), domain, kCFPreferencesCurrentUser, kCFPreferencesCurrentHost);
  // Set after "B" but expected before it, so the key list is ordered by name and not by time of
  // writing.
  CFPreferencesSetValue("A", Number::int64(1), domain, kCFPreferencesCurrentUser, kCFPreferencesCurrentHost);
  EXPECT_EQ(CFPreferencesCopyValue("B", domain, kCFPreferencesCurrentUser, kCFPreferencesCurrentHost),
            PropertyList("this host"));
  // The two hosts are separate stores: neither shows the other's key, and no lookup falls back
  // from one to the other.
  EXPECT_FALSE(CFPreferencesCopyValue("B", domain, kCFPreferencesCurrentUser, kCFPreferencesAnyHost));
  EXPECT_FALSE(CFPreferencesCopyValue("Shared", domain, kCFPreferencesCurrentUser, kCFPreferencesCurrentHost));
  EXPECT_EQ(CFPreferencesCopyKeyList(domain, kCFPreferencesCurrentUser, kCFPreferencesCurrentHost),
            (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(CFPreferencesCopyKeyList(domain, kCFPreferencesCurrentUser, kCFPreferencesAnyHost),
            std::vector<std::string>{"Shared"});
  EXPECT_FALSE(CFPreferencesCopyKeyList(domain, kCFPreferencesAnyUser, kCFPreferencesCurrentHost));
  EXPECT_FALSE(CFPreferencesCopyKeyList("a/b", kCFPreferencesCurrentUser, kCFPreferencesCurrentHost));
  EXPECT_TRUE(fs::is_regular_file(folder_.path() / domain / ".GlobalPreferences.currentHost.plist"));
}

TEST_F(CFPreferencesTest, ADomainThatIsNoSafePathComponentHasNoValuesAndTakesNoWrites) {
  // An empty name, a step to the parent folder and a name with a separator: none of them names a
  // single folder below the configuration folder.
  for (const char* domain : {"", "..", "a/b"}) {
    SCOPED_TRACE(domain);
    CFPreferencesSetValue("Key", PropertyList("x"), domain, kCFPreferencesCurrentUser, kCFPreferencesAnyHost);
    EXPECT_FALSE(CFPreferencesCopyValue("Key", domain, kCFPreferencesCurrentUser, kCFPreferencesAnyHost));
    EXPECT_FALSE(CFPreferencesAppSynchronize(domain));
  }
  // Not even a folder may have been made for a refused domain.
  EXPECT_TRUE(fs::is_empty(folder_.path()));
}

TEST_F(CFPreferencesTest, TheApplicationFormsAreTheCurrentUsersValuesForAnyHost) {
  const char* domain = "com.apple.dock";
  // The application forms take no user or host, so the longer form is used next to show where the
  // value went.
  CFPreferencesSetAppValue("showSpotlightGestureEnabled", PropertyList(false), domain);
  EXPECT_TRUE(CFPreferencesAppSynchronize(domain));
  EXPECT_EQ(
      CFPreferencesCopyValue("showSpotlightGestureEnabled", domain, kCFPreferencesCurrentUser, kCFPreferencesAnyHost),
      PropertyList(false));
  EXPECT_FALSE(CFPreferencesCopyValue("showSpotlightGestureEnabled", domain, kCFPreferencesCurrentUser,
                                      kCFPreferencesCurrentHost));
  EXPECT_EQ(CFPreferencesCopyAppValue("showSpotlightGestureEnabled", domain), PropertyList(false));
  CFPreferencesSetAppValue("showSpotlightGestureEnabled", std::nullopt, domain);
  EXPECT_FALSE(CFPreferencesCopyAppValue("showSpotlightGestureEnabled", domain));
  EXPECT_FALSE(CFPreferencesCopyAppValue("Key", "a/b"));
}

}  // namespace
