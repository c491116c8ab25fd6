// Where the application index looks for bundles, which it takes and how it
// describes them, over a temporary tree of bundle folders.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "FileSystemTestSupport.hpp"
#include "TolvaneDesktopApp/BackendHost/FileSystemWatchdog.hpp"
#include "TolvaneDesktopApp/RequestDispatch/ApplicationContext.hpp"
#include "TolvaneHostSharedTesting/ScriptedCoordinator.hpp"
#include "TolvaneKitTesting/Blocking.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using FileSystem::RootEntry;
using testing::Dictionary;
using testing::makeApplication;
using testing::makeBundle;
using testing::writeFile;
using testing::writePropertyList;

constexpr const char* kOwnIdentifier = "com.tolvane-m.macos";

// The Info.plist of an extension, whose extension point decides whether it is taken as a settings
// page. It names no executable, so makeBundle writes none.
Dictionary settingsExtension(const std::string& name, const std::string& point) {
  return Dictionary{{"CFBundleIdentifier", "com.apple." + name},
                    {"CFBundleName", name},
                    {"EXAppExtensionAttributes", Dictionary{{"EXExtensionPointIdentifier", point}}}};
}

// Runs the index over a temporary root and catches what it sends. The scripted coordinator sits
// behind the application context as its backend, so the messages of an update can be read back
// from it once the update has finished.
class DiscoveryTest : public ::testing::Test {
 protected:
  DiscoveryTest() {
    fs::create_directories(root_ / "home");
    // The update sends its entries under this method, and the reply has to be there before the
    // first update runs.
    coordinator_->setReply("indexer.prepopulate", Foundation::Data::fromString("null"));
    testing::runBlocking([context = application_, backend = std::make_shared<testing::FixedBackend>(coordinator_)] {
      return context->backend().set(backend);
    });
  }

  // Every built-in folder is looked up below rootPrefix, so the machine's own applications do not
  // get into the results. The home folder lies inside the same tree, which lets one relative path
  // describe an entry of either.
  FileSystemWatchdog::Context context(BuildFlavor flavor = BuildFlavor::production, bool battery = false) const {
    FileSystemWatchdog::Context context;
    context.rootPrefix = root_.string();
    context.homeDirectory = (root_ / "home").string();
    context.ownBundleIdentifier = kOwnIdentifier;
    context.flavor = flavor;
    context.hasBattery = [battery] { return battery; };
    return context;
  }

  // Runs a full update over the built-in scopes and `userPaths` and returns
  // the entries it sent, as JSON objects.
  std::vector<boost::json::object> discover(const FileSystemWatchdog::Context& context,
                                            const std::vector<std::string>& userPaths = {}) {
    auto environment = std::make_shared<FileSystemWatchdog::Environment>();
    environment->context = context;
    environment->application = application_;
    auto scopes = FileSystemWatchdog::userRootScopes(context);
    auto system = FileSystemWatchdog::systemRootScopes(context);
    // The user's scopes are simply added to the built-in ones, with no check for overlaps here. A
    // test can thus name a built-in folder again and see what the update makes of it.
    auto user = FileSystemWatchdog::makeUserSearchScopes(userPaths, context);
    scopes.insert(scopes.end(), system.begin(), system.end());
    scopes.insert(scopes.end(), user.begin(), user.end());
    // Remembered because a test may run several updates against one coordinator. Each must add
    // exactly one message, and the last message is then the one to read.
    auto before = coordinator_->sends().size();
    testing::runBlocking([scopes, environment]() -> Async<void> {
      co_await FileSystemWatchdog::performFullUpdate(scopes, environment);
    });
    auto sends = coordinator_->sends();
    EXPECT_EQ(sends.size(), before + 1);
    EXPECT_EQ(sends.back().method, "indexer.prepopulate");
    auto text = sends.back().data.toString();
    std::vector<boost::json::object> entries;
    // The parsed value needs a name of its own: the loop below walks a reference into it, which
    // would dangle if it were a temporary.
    auto sent = boost::json::parse(text);
    for (const auto& item : sent.at("initialItems").as_array()) entries.push_back(item.as_object());
    return entries;
  }

  // The entries' paths relative to the root, as a set.
  std::set<std::string> relativePaths(const std::vector<boost::json::object>& entries) const {
    // A set hides duplicates, so tests that care about them also compare the number of entries.
    std::set<std::string> paths;
    for (const auto& entry : entries) {
      std::string path(entry.at("tolvaneAppId").as_string());
      EXPECT_EQ(path, std::string(entry.at("path").as_string()));
      paths.insert(fs::path(path).lexically_relative(root_).string());
    }
    return paths;
  }

  // Returns a pointer into the caller's vector, or null when no entry has the path. The vector
  // must outlive the pointer and stay unchanged while it is used.
  const boost::json::object* find(const std::vector<boost::json::object>& entries, const fs::path& path) const {
    for (const auto& entry : entries) {
      if (entry.at("tolvaneAppId").as_string() == path.string()) return &entry;
    }
    return nullptr;
  }

  testing::TemporaryFolder folder_{"discovery"};
  // Resolved once, because the tests compare paths as text. If the temporary folder were reached
  // through a link, as /var is on macOS, an entry with the resolved path would not match an
  // unresolved root.
  fs::path root_ = fs::canonical(folder_.path());
  std::shared_ptr<testing::ScriptedCoordinator> coordinator_ = std::make_shared<testing::ScriptedCoordinator>();
  std::shared_ptr<ApplicationContext> application_ = std::make_shared<ApplicationContext>();
};

// A tree with a bundle for each rule of the scopes.
void makeTree(const fs::path& root) {
  makeApplication(root / "Applications/Alpha.app", "com.example.alpha", "Alpha Name");
  // Carries the identifier that context() gives as the program's own, and is left out in every
  // flavor. The two editions below have identifiers of their own and are left out in production
  // only.
  makeApplication(root / "Applications/Tolvane.app", kOwnIdentifier);
  makeApplication(root / "Applications/Tolvane Internal.app", "com.tolvane-m.macos.internal");
  makeApplication(root / "Applications/Tolvane Development.app", "com.tolvane-m.macos.development");
  // This and the next two bundles test the depth limit of the applications folder. Level3.app, two
  // folders down, is still found; Level4.app, three folders down, is not.
  makeApplication(root / "Applications/Tools/Level2.app", "com.example.level2");
  makeApplication(root / "Applications/A/B/Level3.app", "com.example.level3");
  makeApplication(root / "Applications/A/B/C/Level4.app", "com.example.level4");
  // A freedesktop entry is no bundle.
  writeFile(root / "Applications/firefox.desktop", "[Desktop Entry]\nName=Firefox\n");
  makeApplication(root / "home/Applications/Mine.app", "com.example.mine");
  makeApplication(root / "home/Applications (Parallels)/Windows App.app", "com.parallels.app");
  makeBundle(root / "Library/PreferencePanes/Pane.prefPane", Dictionary{{"CFBundleIdentifier", "com.example.pane"}});
  // An empty Info.plist, without even an identifier, is enough for a preference pane to be listed.
  makeBundle(root / "home/Library/PreferencePanes/MyPane.prefPane", Dictionary{});
  // Preference panes are not taken from the applications folder.
  makeBundle(root / "Applications/Stray.prefPane", Dictionary{});
  makeApplication(root / "System/Applications/Utilities/Terminal.app", "com.apple.Terminal");
  // The limit is tighter here than in the other applications folder: Terminal.app, one folder
  // down, is found, but this one, two folders down, is not.
  makeApplication(root / "System/Applications/X/Y/Far.app", "com.apple.far");
  makeApplication(root / "System/Library/CoreServices/Finder.app", "com.apple.finder");
  // Lies beside Finder.app and is built the same way, yet only Finder.app is expected in the list.
  makeApplication(root / "System/Library/CoreServices/Dock.app", "com.apple.dock");
  makeApplication(root / "System/Library/CoreServices/Applications/Viewer.app", "com.apple.viewer");
  auto extensions = root / "System/Library/ExtensionKit/Extensions";
  // Has the same extension point as Display.appex below but is not expected in the list, so the
  // right extension point alone is not enough.
  makeBundle(extensions / "HomePrivacySettingsExtension.appex",
             settingsExtension("HomePrivacy", "com.apple.Settings.extension.ui"));
  makeBundle(extensions / "Display.appex", settingsExtension("Displays", "com.apple.Settings.extension.ui"));
  // Rejected for its extension point, which is not that of a settings page. Plain.appex below
  // names none at all and is rejected too.
  makeBundle(extensions / "Widget.appex", settingsExtension("Widget", "com.apple.widgetkit-extension"));
  makeBundle(extensions / "Plain.appex", Dictionary{{"CFBundleName", "Plain"}});
  // Lies inside an application bundle, which an ordinary search for applications would not enter.
  // The folder around it gets no Info.plist of its own, and only the extension is expected.
  makeBundle(root / "System/Applications/System Settings.app/Contents/PlugIns/Sound.appex",
             settingsExtension("Sound", "com.apple.Settings.extension.ui"));
  makeApplication(root / "System/Cryptexes/App/System/Applications/Safari.app", "com.apple.Safari");
  makeBundle(root / "System/Cryptexes/App/System/Library/CoreServices/Cryptex.appex",
             settingsExtension("Cryptex", "com.apple.Settings.extension.ui"));
  // A user search folder: only the applications directly inside it.
  makeApplication(root / "Extra/Direct.app", "com.example.direct");
  makeApplication(root / "Extra/Sub/Nested.app", "com.example.nested");
}

TEST_F(DiscoveryTest, EachScopeTakesTheBundlesItAcceptsWithinItsDepth) {
  makeTree(root_);
  const std::set<std::string> everywhere{
      "Applications/Alpha.app",
      "Applications/Tools/Level2.app",
      "Applications/A/B/Level3.app",
      "home/Applications/Mine.app",
      "home/Applications (Parallels)/Windows App.app",
      "Library/PreferencePanes/Pane.prefPane",
      "home/Library/PreferencePanes/MyPane.prefPane",
      "System/Applications/Utilities/Terminal.app",
      "System/Library/CoreServices/Finder.app",
      "System/Library/CoreServices/Applications/Viewer.app",
      "System/Library/ExtensionKit/Extensions/Display.appex",
      "System/Applications/System Settings.app/Contents/PlugIns/Sound.appex",
      "System/Cryptexes/App/System/Applications/Safari.app",
      "System/Cryptexes/App/System/Library/CoreServices/Cryptex.appex",
      "Extra/Direct.app",
  };
  // The editions are the bundles expected on top of the common set, so the table shows only what
  // the flavor changes.
  struct Case {
    BuildFlavor flavor;
    std::set<std::string> editions;
  };
  const std::vector<Case> cases{
      {BuildFlavor::production, {}},
      {BuildFlavor::staging, {"Applications/Tolvane Internal.app", "Applications/Tolvane Development.app"}},
      {BuildFlavor::internal, {"Applications/Tolvane Internal.app", "Applications/Tolvane Development.app"}},
      {BuildFlavor::development, {"Applications/Tolvane Internal.app", "Applications/Tolvane Development.app"}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(std::string(rawValue(test.flavor)));
    auto expected = everywhere;
    expected.insert(test.editions.begin(), test.editions.end());
    auto entries = discover(context(test.flavor), {(root_ / "Extra").string()});
    EXPECT_EQ(relativePaths(entries), expected);
    // Equal sets could still hide a bundle sent twice, for instance by two scopes that overlap;
    // the count rules that out.
    EXPECT_EQ(entries.size(), expected.size());
  }
}

TEST_F(DiscoveryTest, AUserFolderNamingABuiltInOneKeepsItsDepthAndFilter) {
  makeApplication(root_ / "Applications/A/B/Level3.app", "com.example.level3");
  makeApplication(root_ / "Applications/Tolvane.app", kOwnIdentifier);
  // A plain user folder gives only the bundles directly inside it, so Level3.app shows that the
  // built-in depth still holds. The absence of Tolvane.app shows the same for the filter. Naming
  // the folder twice on top of the built-in scope must still give a single entry.
  auto entries = discover(context(), {(root_ / "Applications").string(), (root_ / "Applications").string()});
  EXPECT_EQ(relativePaths(entries), (std::set<std::string>{"Applications/A/B/Level3.app"}));
  EXPECT_EQ(entries.size(), 1u);
}

// The check that a message went out at all is in discover(), which expects one more send than
// before even when there is nothing to list.
TEST_F(DiscoveryTest, AnEmptyTreeStillSendsTheEmptyList) { EXPECT_TRUE(discover(context()).empty()); }

TEST_F(DiscoveryTest, EntriesCarryTheirKindNamesIdentifierAndPath) {
  makeTree(root_);
  auto entries = discover(context());
  // The three kinds differ in where their name comes from. Alpha.app is named after its folder
  // although its bundle name is "Alpha Name", while Display.appex takes "Displays" from its
  // Info.plist. The pane has no bundle name, and its entry lacks that key instead of holding null.
  struct Case {
    const char* relative;
    const char* json;
  };
  // The expected entry with "<root>" for the tree's root.
  const std::vector<Case> cases{
      {"Applications/Alpha.app",
       R"({"name":"Alpha","path":"<root>/Applications/Alpha.app","contentType":{"field0":2},"localizedName":"Alpha",)"
       R"("bundleName":"Alpha Name","applicationId":"com.example.alpha","tolvaneAppId":"<root>/Applications/Alpha.app"})"},
      {"Library/PreferencePanes/Pane.prefPane",
       R"({"name":"Pane","path":"<root>/Library/PreferencePanes/Pane.prefPane","contentType":{"field0":4},)"
       R"("localizedName":"Pane","applicationId":"com.example.pane",)"
       R"("tolvaneAppId":"<root>/Library/PreferencePanes/Pane.prefPane"})"},
      {"System/Library/ExtensionKit/Extensions/Display.appex",
       R"({"name":"Displays","path":"<root>/System/Library/ExtensionKit/Extensions/Display.appex",)"
       R"("contentType":{"field0":4},"localizedName":"Displays","bundleName":"Displays",)"
       R"("applicationId":"com.apple.Displays",)"
       R"("tolvaneAppId":"<root>/System/Library/ExtensionKit/Extensions/Display.appex"})"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.relative);
    const auto* entry = find(entries, root_ / test.relative);
    // Has to stop the test here, since the entry is dereferenced below.
    ASSERT_NE(entry, nullptr);
    std::string expected = test.json;
    // Each text holds the marker twice, in the path and in the identifier. The 6 is the marker's
    // length, and the search starts over until none is left.
    for (auto at = expected.find("<root>"); at != std::string::npos; at = expected.find("<root>")) {
      expected.replace(at, 6, root_.string());
    }
    // Compares parsed values and not text, so the order of the keys does not matter, but a missing
    // or extra key fails.
    EXPECT_EQ(boost::json::value(*entry), boost::json::parse(expected));
  }
}

TEST_F(DiscoveryTest, AnEntryFoundThroughALinkIsNamedAfterTheLink) {
  makeApplication(root_ / "Real/Editor.app", "com.example.editor", "Editor");
  fs::create_directories(root_ / "Links");
  fs::create_directory_symlink(root_ / "Real/Editor.app", root_ / "Links/My Editor.app");
  auto bundle = Foundation::Bundle::at((root_ / "Real/Editor.app").string());
  ASSERT_TRUE(bundle);
  // The URL is the link's while the bundle is the one it leads to, so the two disagree about the
  // name. "My Editor" can only come from the URL, as the bundle calls itself "Editor".
  auto linked = FileSystemWatchdog::makeIndexEntry(Foundation::URL::fileURL((root_ / "Links/My Editor.app").string()),
                                                   *bundle, RootEntry::application, std::nullopt, context());
  EXPECT_EQ(linked.name, "My Editor");
  EXPECT_EQ(linked.localizedName, "My Editor");
  EXPECT_EQ(linked.tolvaneAppId, (root_ / "Links/My Editor.app").string());
  // The same bundle at its own URL, with or without the trailing "/", keeps
  // its own name; a given path loses one trailing "/".
  for (bool directory : {true, false}) {
    auto own = FileSystemWatchdog::makeIndexEntry(
        Foundation::URL::fileURL((root_ / "Real/Editor.app").string(), directory), *bundle, RootEntry::application,
        (root_ / "Real/Editor.app/").string(), context());
    EXPECT_EQ(own.localizedName, "Editor");
    EXPECT_EQ(own.path, (root_ / "Real/Editor.app").string());
  }
}

TEST_F(DiscoveryTest, ThePowerSettingsAreNamedByTheMachinesPowerSupply) {
  auto power = root_ / "System/Library/ExtensionKit/Extensions/Power.appex";
  // The bundle's own name differs from all the titles expected below, so a result that fell back
  // to it would be noticed.
  makeBundle(power, settingsExtension("PowerPreferences", "com.apple.Settings.extension.ui"));
  auto center = root_ / "System/Library/ExtensionKit/Extensions/ControlCenter.appex";
  makeBundle(center, settingsExtension("Control Center", "com.apple.Settings.extension.ui"));
  auto follow = root_ / "System/Library/ExtensionKit/Extensions/FollowUp.appex";
  makeBundle(follow, settingsExtension("FollowUps", "com.apple.Settings.extension.ui"));
  // Opens the bundle again on each call, because the strings tables are written between the calls
  // and the later results have to reflect them.
  auto name = [&](const fs::path& path, bool battery) {
    auto bundle = Foundation::Bundle::at(path.string());
    return FileSystemWatchdog::makeIndexEntry(Foundation::URL::fileURL(path.string(), true), *bundle,
                                              RootEntry::applicationExtension, std::nullopt,
                                              context(BuildFlavor::production, battery));
  };
  // Without the strings table: the fixed defaults.
  EXPECT_EQ(name(power, true).name, "Energy");
  EXPECT_EQ(name(center, false).localizedName, "Control Center");
  // The bundle calls itself "FollowUps", so the name with the space can only be the fixed default.
  EXPECT_EQ(name(follow, false).name, "Follow Ups");

  // The table holds both titles, and the battery flag picks between them: "Battery" with one,
  // "Energy Saver" without. The same file thus serves both checks below.
  writePropertyList(power / "Contents/Resources/en.lproj/Localizable.strings",
                    Dictionary{{"BATTERY_PREF_TITLE", "Battery"}, {"ENERGY_SAVER_PREF_TITLE", "Energy Saver"}});
  writePropertyList(center / "Contents/Resources/en.lproj/Localizable.strings",
                    Dictionary{{"MENUBAR_SIDEBAR_TITLE", "Control Centre"}});
  EXPECT_EQ(name(power, true).name, "Battery");
  EXPECT_EQ(name(power, true).localizedName, "Battery");
  EXPECT_EQ(name(power, false).name, "Energy Saver");
  EXPECT_EQ(name(center, false).name, "Control Centre");
}

TEST_F(DiscoveryTest, ABundleIsCompleteOnceItsInfoExecutableAndIconAreThere) {
  struct Case {
    const char* name;
    // With nullopt no Info.plist is written at all, which is not the same case as one that lacks a
    // key.
    std::optional<Dictionary> info;
    bool executable;
    std::map<std::string, std::string> resources;  // file name → content
    bool complete;
  };
  const Dictionary base{{"CFBundleIdentifier", "com.example.app"}, {"CFBundleExecutable", "App"}};
  // Works on a copy, so the base stays the same for the other cases. A key that is already there
  // is replaced: "../App" takes the place of "App", while an icon key is added to the two others.
  auto with = [&base](const char* key, const char* value) {
    auto info = base;
    info.insert_or_assign(key, value);
    return info;
  };
  // Whatever the Info.plist names must exist, and a named icon or asset catalogue must also have
  // content: an empty Assets.car counts as not there yet. An icon name without extension is looked
  // up both as it stands and with ".icns", and one of the two is enough. An icon key with an empty
  // value asks for nothing.
  const std::vector<Case> cases{
      {"no Info.plist", std::nullopt, true, {}, false},
      {"no executable key", Dictionary{{"CFBundleIdentifier", "com.example.app"}}, false, {}, false},
      {"no identifier", Dictionary{{"CFBundleExecutable", "App"}}, true, {}, false},
      {"the executable missing", base, false, {}, false},
      {"an executable name that is not one file name", with("CFBundleExecutable", "../App"), true, {}, false},
      {"no icon named", base, true, {}, true},
      {"an icon name with no asset catalogue", with("CFBundleIconName", "AppIcon"), true, {}, false},
      {"an icon name with an empty asset catalogue",
       with("CFBundleIconName", "AppIcon"),
       true,
       {{"Assets.car", ""}},
       false},
      {"an icon name with its asset catalogue",
       with("CFBundleIconName", "AppIcon"),
       true,
       {{"Assets.car", "car"}},
       true},
      {"an icon file without extension, present",
       with("CFBundleIconFile", "AppIcon"),
       true,
       {{"AppIcon", "icon"}},
       true},
      {"an icon file without extension, present with it",
       with("CFBundleIconFile", "AppIcon"),
       true,
       {{"AppIcon.icns", "icon"}},
       true},
      {"an icon file without extension, both empty",
       with("CFBundleIconFile", "AppIcon"),
       true,
       {{"AppIcon", ""}, {"AppIcon.icns", ""}},
       false},
      {"an icon file without extension, missing", with("CFBundleIconFile", "AppIcon"), true, {}, false},
      {"an icon file with its extension",
       with("CFBundleIconFile", "AppIcon.icns"),
       true,
       {{"AppIcon.icns", "icon"}},
       true},
      {"an empty icon file name counts as none", with("CFBundleIconFile", ""), true, {}, true},
      {"an empty preference pane icon", with("NSPrefPaneIconFile", ""), true, {}, true},
      {"a preference pane icon, missing", with("NSPrefPaneIconFile", "Pane.tiff"), true, {}, false},
      {"a preference pane icon, present", with("NSPrefPaneIconFile", "Pane.tiff"), true, {{"Pane.tiff", "tiff"}}, true},
  };
  int index = 0;
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    // Each case gets a folder of its own, Bundle0.app, Bundle1.app and so on, so files left by one
    // case cannot complete the bundle of the next.
    auto bundle = root_ / ("Bundle" + std::to_string(index++) + ".app");
    fs::create_directories(bundle);
    // Written directly and not through makeBundle, which would add the named executable by itself
    // and spoil the case where it is missing.
    if (test.info) writePropertyList(bundle / "Contents/Info.plist", *test.info);
    if (test.executable) writeFile(bundle / "Contents/MacOS/App", "#!");
    for (const auto& [file, content] : test.resources) writeFile(bundle / "Contents/Resources" / file, content);
    EXPECT_EQ(FileSystemWatchdog::isCompleteBundle(Foundation::URL::fileURL(bundle.string(), true)), test.complete);
  }
}

}  // namespace
}  // namespace tolvane
