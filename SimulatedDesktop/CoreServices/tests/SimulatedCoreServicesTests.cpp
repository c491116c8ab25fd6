// Launch Services and the Dock's function over the world.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CoreServices/LaunchServices.hpp"
#include "CoreServices/Metadata.hpp"
#include "Foundation/Date.hpp"
#include "SimulatedDesktop/SimulatedLaunchServices.hpp"
#include "SimulatedDesktop/SimulatedMetadataIndex.hpp"
#include "SimulatedDesktop/SimulatedSystemSymbols.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldDock.hpp"
#include "SimulatedDesktop/WorldLaunchServices.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"

using namespace SimulatedDesktop;

namespace {

// The world starts with three applications that are not running, and two of them get claims:
// Browser claims schemes only, Pictures claims document types only, and Undeclared claims nothing.
// The application a look-up returns thus shows which kind of claim matched. Look-ups go through
// services_, while setup and checks reach the world directly through query.
class SimulatedCoreServicesTest : public SimulatedDesktop::testing::DesktopFixture {
 protected:
  SimulatedCoreServicesTest() {
    seed(R"({
      "applications": [
        { "bundleIdentifier": "com.example.Browser", "bundlePath": "/Applications/Browser.app", "name": "Browser",
          "running": false },
        { "bundleIdentifier": "com.example.Pictures", "bundlePath": "/Applications/Pictures.app", "name": "Pictures",
          "running": false },
        { "bundleIdentifier": "com.example.Undeclared", "bundlePath": "/Applications/Undeclared.app",
          "name": "Undeclared", "running": false }
      ],
      "defaultApplications": [ { "scheme": "https", "bundleIdentifier": "com.example.Browser" } ]
    })");
    query("declare", [](World& world) {
      world.launchServices().declare("com.example.Browser", {{}, {"https", "HTTP"}});
      // The two claims differ in kind and in role: the first names a content type for viewing, the
      // second a bare extension for editing. The .png look-ups rest on the first, and photo.raw is
      // there for the second.
      world.launchServices().declare("com.example.Pictures",
                                     {{DeclaredDocumentType{{"public.image"}, {}, DocumentRole::viewer},
                                       DeclaredDocumentType{{}, {"RAW"}, DocumentRole::editor}},
                                      {}});
      // Declared but not known to the world: never answered.
      world.launchServices().declare("com.example.Gone", {{}, {"https"}});
    });
  }
  // An answer without a value and an empty list both come back as an empty vector, so a caller
  // cannot tell them apart. Only the last path component is kept, which leaves out the folder the
  // bundle lies in.
  std::vector<std::string> lookUp(const Foundation::URL& url, CoreServices::LSRolesMask roles) {
    std::vector<std::string> found;
    for (const auto& app : services_.applicationURLsForURL(url, roles).value_or(std::vector<Foundation::URL>{})) {
      found.push_back(app.lastPathComponent());
    }
    return found;
  }

  SimulatedLaunchServices services_{sharedLink()};
};

// The expected list is compared whole and in order, so an extra application fails a row just as a
// missing one does. That also covers com.example.Gone, which claims https but must not appear
// beside Browser.
TEST_F(SimulatedCoreServicesTest, ItemsMatchByContentTypeExtensionSchemeAndRole) {
  struct Case {
    std::string url;
    CoreServices::LSRolesMask roles;
    std::vector<std::string> applications;
  };
  // A scheme claim carries no role of its own: the rows expect it to answer for viewers and for
  // the full mask, but not for editors. The file rows mix letter case on purpose: photo.raw has to
  // meet the claim written as RAW.
  const std::vector<Case> cases = {
      {"https://example.com/", CoreServices::kLSRolesAll, {"Browser.app"}},
      {"HTTP://example.com/", CoreServices::kLSRolesViewer, {"Browser.app"}},
      {"https://example.com/", CoreServices::kLSRolesEditor, {}},
      {"file:///nowhere/photo.PNG", CoreServices::kLSRolesViewer, {"Pictures.app"}},
      {"file:///nowhere/photo.raw", CoreServices::kLSRolesViewer, {"Pictures.app"}},  // an editor views too
      {"file:///nowhere/photo.png", CoreServices::kLSRolesEditor, {}},
      {"file:///nowhere/photo.png", CoreServices::kLSRolesShell, {}},
      {"ftp://example.com/", CoreServices::kLSRolesAll, {}},
  };
  for (const auto& each : cases) {
    auto url = Foundation::URL::fromString(each.url);
    // A URL that does not parse must stop the test here, because the next line dereferences it.
    ASSERT_TRUE(url) << each.url;
    EXPECT_EQ(lookUp(*url, each.roles), each.applications) << each.url << " " << each.roles;
  }
}

// The https answer matches the seeded default. No default is set for png at first, so it falls to
// Pictures, whose claim covers images. Asking for an editor finds nothing, because that image
// claim is for viewing only.
TEST_F(SimulatedCoreServicesTest, TheDefaultComesFromTheContentTypeTheSchemeOrTheFirstThatOpens) {
  auto https = Foundation::URL::fromString("https://example.com/");
  auto png = Foundation::URL::fileURL("/nowhere/photo.png");
  auto browser = services_.defaultApplicationURLForURL(*https, CoreServices::kLSRolesAll);
  ASSERT_TRUE(browser);
  EXPECT_EQ(browser->lastPathComponent(), "Browser.app");
  auto pictures = services_.defaultApplicationURLForURL(png, CoreServices::kLSRolesAll);
  ASSERT_TRUE(pictures);
  EXPECT_EQ(pictures->lastPathComponent(), "Pictures.app");
  EXPECT_FALSE(services_.defaultApplicationURLForURL(png, CoreServices::kLSRolesEditor));
  // A content type's default that does not open the item is passed over.
  query("default",
        [](World& world) { world.launchServices().setDefaultApplication("public.png", "com.example.Undeclared"); });
  // Undeclared is now the default for public.png but has claimed nothing, so the answer has to
  // stay Pictures.
  EXPECT_EQ(services_.defaultApplicationURLForURL(png, CoreServices::kLSRolesAll)->lastPathComponent(), "Pictures.app");
}

TEST_F(SimulatedCoreServicesTest, LookUpsAreJournaledWithoutTheItem) {
  lookUp(Foundation::URL::fileURL("/secret/name.png"), CoreServices::kLSRolesAll);
  auto journal = query("journal", [](World& world) { return world.journal(); });
  ASSERT_FALSE(journal.empty());
  const auto& last = journal.back();
  EXPECT_EQ(last.kind, "launchServicesLookup");
  // The whole map is compared, so an added field holding the path would fail. The mask kLSRolesAll
  // has all 32 bits set, which prints as 4294967295, and the count is 1 because only Pictures
  // claims images.
  EXPECT_EQ(last.fields,
            (std::map<std::string, std::string>{{"scheme", "file"}, {"roles", "4294967295"}, {"count", "1"}}));
}

TEST_F(SimulatedCoreServicesTest, TheDockFunctionReachesTheWorldAndNothingElseIsThere) {
  // The number 4242 must come back as the sender in the recorded notification.
  SimulatedSystemSymbols symbols(sharedLink(), 4242);
  // The cast has to state the function's exact signature, since a call through a mismatched
  // pointer type is undefined behaviour.
  auto* send = reinterpret_cast<void (*)(const char*, int)>(symbols.function("CoreDockSendNotification"));
  ASSERT_NE(send, nullptr);
  send("com.apple.showdesktop.awake", 0);
  // Reading only after the world is idle keeps the test from relying on delivery before send
  // returns.
  runUntilIdle();
  auto received = query("dock", [](World& world) { return world.dock().notifications(); });
  EXPECT_EQ(received, (std::vector<DockNotification>{{"com.apple.showdesktop.awake", 4242}}));
  // The last name is the known one plus a letter, so a look-up that matched by prefix would fail.
  for (const auto* name : {"SACLockScreenImmediate", "IOBluetoothPreferenceGetControllerPowerState",
                           "IOBluetoothPreferenceSetControllerPowerState", "CoreDockSendNotificationX"}) {
    EXPECT_EQ(symbols.function(name), nullptr) << name;
  }
  EXPECT_FALSE(symbols.hasClass("NSGlobalPreferenceTransition"));
  EXPECT_EQ(symbols.classMethod("NSGlobalPreferenceTransition", "transition"), nullptr);
}

// The index lists what the world knows by bundle path, installed first,
// with the seed's last use ("lastUsed") and a display name set on it;
// only the application-bundle query is understood.
TEST_F(SimulatedCoreServicesTest, TheMetadataIndexListsTheWorldsBundles) {
  // This adds to the constructor's applications rather than replacing them, which is why five
  // items are expected below. Used is seeded before Tool but must be listed after it.
  seed(R"({ "applications": [
    { "bundleIdentifier": "com.example.Used", "bundlePath": "/Applications/Used.app", "name": "Used",
      "lastUsed": "2024-05-01T12:00:00Z" },
    { "bundleIdentifier": "com.example.Tool", "bundlePath": "/Applications/Tool.app", "name": "Tool",
      "running": false, "lastUsed": "2024-04-01T00:00:00+02:00" } ] })");
  // The paths passed in have no leading slash, because joining an absolute path would discard the
  // root folder.
  const auto under = [this](std::string_view path) { return (rootFolder() / path).string(); };
  query("name", [picture = under("Applications/Pictures.app")](World& world) {
    world.launchServices().setIndexEntry(picture, {std::nullopt, "Pictures Pro"});
  });
  SimulatedMetadataIndex index(sharedLink());
  auto items = index.items(kApplicationBundleQuery);
  std::vector<std::string> paths;
  for (const auto& item : items) paths.push_back(*item.at("kMDItemPath").get<std::string>());
  EXPECT_EQ(paths, (std::vector<std::string>{under("Applications/Browser.app"), under("Applications/Pictures.app"),
                                             under("Applications/Undeclared.app"), under("Applications/Tool.app"),
                                             under("Applications/Used.app")}));
  // The path comparison above does not stop the test when it fails, so the size is asserted before
  // items are indexed.
  ASSERT_EQ(items.size(), 5U);
  EXPECT_FALSE(items[0].contains("kMDItemLastUsedDate"));
  EXPECT_EQ(items[1].at("kMDItemDisplayName"), CoreFoundation::PropertyList("Pictures Pro"));
  // Midnight at +02:00 is 22:00 UTC on 31 March, hence 1711922400; ignoring the offset would give
  // a value 7200 higher.
  EXPECT_EQ(items[3].at("kMDItemLastUsedDate"),
            CoreFoundation::PropertyList(Foundation::Date::fromTimeIntervalSince1970(1711922400)));
  EXPECT_EQ(items[4].at("kMDItemLastUsedDate"),
            CoreFoundation::PropertyList(Foundation::Date::fromTimeIntervalSince1970(1714564800)));
  EXPECT_TRUE(index.items("kMDItemContentTypeTree == 'public.item'").empty());
  EXPECT_EQ(index.item(under("Applications/Used.app")), items[4]);
  EXPECT_EQ(index.item(under("Applications/Gone.app")), std::nullopt);
}

}  // namespace
