// The settings panes: the settings URL of a bundle that declares the
// scheme (with and without a query), a pane opened as a file, a path with
// no bundle, and the reveal by path and by file URL.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "SimulatedDesktop/WorldDefaultApplications.hpp"
#include "SystemHandlersFixture.hpp"
#include "TolvaneDesktopApp/SystemHandlers/SystemPreferenceHandlers.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"

namespace tolvane::testing {
namespace {

// System Settings is registered for its own scheme and for "file", because a pane is opened either
// by a settings URL or as a file. Both kinds of opening need an application to go to.
constexpr std::string_view kPreferencesSeed = R"({
  "screens": [ { "frame": { "x": 0, "y": 0, "width": 1512, "height": 982 } } ],
  "applications": [ { "self": true, "name": "Tolvane", "bundleIdentifier": "com.tolvane.tests" },
    { "bundleIdentifier": "com.apple.systempreferences", "name": "System Settings" } ],
  "defaultApplications": [ { "scheme": "x-apple.systempreferences", "bundleIdentifier": "com.apple.systempreferences" },
                           { "scheme": "file", "bundleIdentifier": "com.apple.systempreferences" } ]
})";

// Each test builds its panes as real folders on disk, calls the handler with their path and then
// asks the simulated world what was opened or revealed.
class SystemPreferenceHandlersTest : public SystemHandlersFixture {
 protected:
  SystemPreferenceHandlersTest() : SystemHandlersFixture(kPreferencesSeed) {}

  // A bundle in the test's folder; `scheme` declares the settings URL
  // scheme, `identifier` its bundle identifier.
  std::string bundle(const std::string& name, std::optional<std::string> identifier, bool scheme) {
    auto contents = folder_.path() / name / "Contents";
    // The Contents folder with its Info.plist is what makes the directory a bundle; the failing
    // cases below leave it out. The stream is closed when the function returns, so the file is
    // complete before a handler reads it.
    std::filesystem::create_directories(contents);
    std::ofstream plist(contents / "Info.plist");
    plist << R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)";
    if (identifier) plist << "<key>CFBundleIdentifier</key><string>" << *identifier << "</string>";
    if (scheme) {
      // The flag sits two dictionaries deep. A bundle without it is opened as a file instead of
      // through the settings URL.
      plist << "<key>EXAppExtensionAttributes</key><dict><key>SettingsExtensionAttributes</key><dict>"
               "<key>allowsXAppleSystemPreferencesURLScheme</key><true/></dict></dict>";
    }
    plist << "</dict></plist>\n";
    return (folder_.path() / name).string();
  }
  // The world's list grows over the whole test and reading does not clear it. Tests that call the
  // handler repeatedly look at back() for the latest URL.
  std::vector<std::string> openedURLs() {
    auto opened =
        query("opened", [](SimulatedDesktop::World& world) { return world.defaultApplications().openedURLs(); });
    std::vector<std::string> urls;
    for (const auto& each : opened) urls.push_back(each.url);
    return urls;
  }
  // One inner list for each reveal request, holding the paths revealed by it.
  std::vector<std::vector<std::string>> revealed() {
    return query("revealed",
                 [](SimulatedDesktop::World& world) { return world.defaultApplications().revealedFiles(); });
  }
  static std::string input(const std::string& path, std::optional<std::string> query = std::nullopt) {
    // Serializing escapes whatever the path contains, which the case with a zero byte relies on.
    // An absent query leaves the key out altogether; an explicit null is a different input and is
    // written by hand where it is tested.
    auto object = boost::json::object{{"path", path}};
    if (query) object["query"] = *query;
    return boost::json::serialize(object);
  }

  TemporaryFolder folder_;
};

TEST_F(SystemPreferenceHandlersTest, ASettingsExtensionOpensItsSettingsURL) {
  auto path = bundle("Network.appex", "com.apple.Network-Settings.extension", true);
  struct Case {
    std::optional<std::string> query;
    std::string url;
  };
  // The query is trimmed first, so " q " becomes "?q" and one of nothing but white space adds no
  // question mark. A space inside it is kept and percent-encoded, as in "Wi-Fi%20details".
  const std::vector<Case> cases = {
      {" q ", "x-apple.systempreferences:com.apple.Network-Settings.extension?q"},
      {"  \n\t", "x-apple.systempreferences:com.apple.Network-Settings.extension"},
      {std::nullopt, "x-apple.systempreferences:com.apple.Network-Settings.extension"},
      {"Wi-Fi details", "x-apple.systempreferences:com.apple.Network-Settings.extension?Wi-Fi%20details"},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.url);
    EXPECT_EQ(call("system.openPreference", input(path, each.query)), success());
    EXPECT_EQ(openedURLs().back(), each.url);
  }
  // An explicit null is accepted just like a missing query.
  EXPECT_EQ(call("system.openPreference", R"({"path":")" + path + R"(","query":null})"), success());
}

TEST_F(SystemPreferenceHandlersTest, WithoutAnIdentifierTheLastPathComponentNamesIt) {
  auto path = bundle("Keyboard.appex", std::nullopt, true);
  EXPECT_EQ(call("system.openPreference", input(path, "x")), success());
  // The name is used with its extension, "Keyboard.appex" and not "Keyboard".
  EXPECT_EQ(openedURLs(), (std::vector<std::string>{"x-apple.systempreferences:Keyboard.appex?x"}));
}

TEST_F(SystemPreferenceHandlersTest, APaneWithoutTheSchemeOpensAsAFileTheQueryIgnored) {
  auto path = bundle("Old.prefPane", "com.example.old", false);
  EXPECT_EQ(call("system.openPreference", input(path, "page")), success());
  // The expected URL has no trace of "page": a file URL is opened without the query.
  EXPECT_EQ(openedURLs(), (std::vector<std::string>{Foundation::URL::fileURL(path).absoluteString()}));
}

TEST_F(SystemPreferenceHandlersTest, NoBundleIsInvalidURLAndNothingOpens) {
  // This folder exists but has no Info.plist, so existence alone does not make a bundle.
  std::filesystem::create_directories(folder_.path() / "Empty.prefPane");
  // The last path has a zero byte in its middle. It is appended as a string of length one, because
  // a literal holding it would end there when converted.
  for (const auto& path : {(folder_.path() / "Empty.prefPane").string(), (folder_.path() / "missing").string(),
                           (folder_.path() / "a").string() + std::string(1, '\0') + "b"}) {
    auto reply = call("system.openPreference", input(path));
    ASSERT_TRUE(reply.error);
    EXPECT_NE(reply.error->find("SystemOpenPreferenceHandler.Error"), std::string::npos) << *reply.error;
  }
  // Input that does not decode fails before the pane is looked up, hence the different error text.
  // A missing path and one of the wrong type are treated alike.
  EXPECT_EQ(call("system.openPreference", R"({"query":"x"})").error, "Failed to decode request");
  EXPECT_EQ(call("system.openPreference", R"({"path":7})").error, "Failed to decode request");
  EXPECT_TRUE(openedURLs().empty());
}

TEST_F(SystemPreferenceHandlersTest, RevealingByPathAndByFileURLAlike) {
  auto path = bundle("Old.prefPane", "com.example.old", false);
  EXPECT_EQ(call("system.revealPreference", input(path)), success());
  EXPECT_EQ(call("system.revealPreference", input(Foundation::URL::fileURL(path).absoluteString())), success());
  auto lists = revealed();
  // Checked before the lists are indexed. Both forms of input end up as the same plain path, so
  // the file URL is converted before the reveal.
  ASSERT_EQ(lists.size(), 2u);
  EXPECT_EQ(lists[0], (std::vector<std::string>{path}));
  EXPECT_EQ(lists[1], lists[0]);
}

TEST_F(SystemPreferenceHandlersTest, RevealingWhatDoesNotExistIsPrefPaneNotFound) {
  // The second path is relative, and it is refused with the same error as an absolute path that
  // does not exist.
  for (const auto& path : {(folder_.path() / "missing.prefPane").string(), std::string("relative/path")}) {
    auto reply = call("system.revealPreference", input(path));
    ASSERT_TRUE(reply.error);
    EXPECT_NE(reply.error->find("SystemRevealPreferenceHandler.Error"), std::string::npos) << *reply.error;
  }
  EXPECT_EQ(call("system.revealPreference", "{}").error, "Failed to decode request");
  EXPECT_TRUE(revealed().empty());
}

}  // namespace
}  // namespace tolvane::testing
