// "applications.getAllInstalled", "applications.getAllForPath" and
// "applications.getDefaultSearchScopes": the index's results, ordered and
// filtered; the item a path text names and the applications that open it;
// the default scopes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ApplicationCatalogFixture.hpp"
#include "CoreServices/Metadata.hpp"
#include "Foundation/Date.hpp"
#include "TolvaneDesktopApp/ApplicationHandlers/ApplicationsGetAllForPathHandler.hpp"
#include "TolvaneDesktopApp/ApplicationHandlers/ApplicationsGetAllInstalledHandler.hpp"
#include "TolvaneKitTesting/ScopedEnvironment.hpp"

namespace tolvane::testing {
namespace {

using CoreFoundation::PropertyList;
using CoreServices::MDItemAttributes;
using Handler = ApplicationHandlers::ApplicationsGetAllInstalledHandler;

Foundation::Date installedAt(double seconds1970) { return Foundation::Date::fromTimeIntervalSince1970(seconds1970); }

// An index that answers the application query with fixed items.
class FixedIndex final : public CoreServices::MetadataIndexService {
 public:
  explicit FixedIndex(std::vector<MDItemAttributes> items) : items_(std::move(items)) {}
  std::vector<MDItemAttributes> items(std::string_view queryText) const override {
    if (queryText != ApplicationHandlers::kApplicationBundleQueryText) return {};
    return items_;
  }
  std::optional<MDItemAttributes> item(std::string_view /*path*/) const override { return std::nullopt; }

 private:
  std::vector<MDItemAttributes> items_;
};

// An index that answers the query with fixed items and a path's item with
// its own display name, counting both kinds of question.
class CountingIndex final : public CoreServices::MetadataIndexService {
 public:
  explicit CountingIndex(std::vector<MDItemAttributes> items) : items_(std::move(items)) {}
  std::vector<MDItemAttributes> items(std::string_view queryText) const override {
    ++queries;
    if (queryText != ApplicationHandlers::kApplicationBundleQueryText) return {};
    return items_;
  }
  std::optional<MDItemAttributes> item(std::string_view /*path*/) const override {
    ++itemQuestions;
    return MDItemAttributes{{"kMDItemDisplayName", PropertyList("Asked.app")}};
  }
  mutable int queries = 0;
  mutable int itemQuestions = 0;

 private:
  std::vector<MDItemAttributes> items_;
};

MDItemAttributes indexed(std::string path, std::optional<double> lastUsed) {
  MDItemAttributes item{{"kMDItemPath", PropertyList(std::move(path))}};
  if (lastUsed) item.emplace("kMDItemLastUsedDate", PropertyList(installedAt(*lastUsed)));
  return item;
}

class InstalledApplicationsTest : public ApplicationCatalogTest {
 protected:
  void useIndex(std::vector<MDItemAttributes> items) {
    CoreServices::installMetadataIndexService(std::make_shared<FixedIndex>(std::move(items)));
  }
};

// Never used, not a path, not a date: left out; newest first, equal dates
// in the index's order; "/System/Library/" left out before any bundle is
// read, "/System/Applications" kept.
TEST_F(InstalledApplicationsTest, TheIndexResultsAreOrderedAndFilteredBeforeBundlesAreRead) {
  auto notAPath = indexed("", 500);
  notAPath.insert_or_assign("kMDItemPath", PropertyList(CoreFoundation::Number::int64(3)));
  auto notADate = indexed("/Applications/Text.app", std::nullopt);
  notADate.emplace("kMDItemLastUsedDate", PropertyList("2024-05-01T12:00:00Z"));
  useIndex({indexed("/Applications/Never.app", std::nullopt), indexed("/Applications/Early.app", 100),
            indexed("/System/Library/CoreServices/Finder.app", 900), indexed("/System/Applications/Maps.app", 300),
            indexed("/Applications/Same.app", 100), notAPath, notADate, indexed("/Applications/Early.app", 100)});
  EXPECT_EQ(Handler::indexedUses(),
            (std::vector<Handler::IndexedUse>{{"/System/Applications/Maps.app", installedAt(300)},
                                              {"/Applications/Early.app", installedAt(100)},
                                              {"/Applications/Same.app", installedAt(100)},
                                              {"/Applications/Early.app", installedAt(100)}}));
}

// A bundle gone from disk is dropped; one indexed twice is listed twice;
// the record's fields, the localised bundle name first.
TEST_F(InstalledApplicationsTest, TheRecordsComeFromTheBundlesOnDisk) {
  auto notes = writeBundle("Applications/Notes.app",
                           "<key>CFBundleIdentifier</key><string>com.example.Notes</string>"
                           "<key>CFBundleName</key><string>Notes</string>");
  std::filesystem::create_directories(rootFolder() / "Applications/Notes.app/Contents/Resources/en.lproj");
  std::ofstream(rootFolder() / "Applications/Notes.app/Contents/Resources/en.lproj/InfoPlist.strings")
      << R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)"
         R"(<key>CFBundleName</key><string>Notizen</string></dict></plist>)";
  auto bare = writeBundle("Applications/Bare.app", "");
  useIndex({indexed(notes, 1714564800), indexed(under("Applications/Gone.app"), 1714564900),
            indexed(bare + "/", 1714564700), indexed(notes, 1714564600)});
  auto reply = call("applications.getAllInstalled");
  ASSERT_TRUE(reply.json) << reply.error.value_or("");
  auto output = JSON::decoder().decode<Handler::Output>(*reply.json);
  ASSERT_EQ(output.applications.size(), 3U);
  EXPECT_EQ(output.applications[0], (Handler::InstalledApplication{notes, notes, "Notes", "Notizen", "Notizen",
                                                                   "com.example.Notes", "2024-05-01T12:00:00Z"}));
  EXPECT_EQ(output.applications[1], (Handler::InstalledApplication{bare, bare, "Bare", "Bare", std::nullopt,
                                                                   std::nullopt, "2024-05-01T11:58:20Z"}));
  EXPECT_EQ(output.applications[2].lastUsedAt, "2024-05-01T11:56:40Z");
  EXPECT_EQ(output.applications[2].path, notes);
}

// Over the world's own index: the seeded last use is the one used; the
// never-used applications are absent.
TEST_F(InstalledApplicationsTest, TheWorldsIndexListsTheUsedApplicationsOnly) {
  auto reply = call("applications.getAllInstalled");
  ASSERT_TRUE(reply.json) << reply.error.value_or("");
  auto output = JSON::decoder().decode<Handler::Output>(*reply.json);
  ASSERT_EQ(output.applications.size(), 1U);
  EXPECT_EQ(output.applications[0].path, under("Applications/Editor.app"));
  EXPECT_EQ(output.applications[0].lastUsedAt, "2024-05-01T12:00:00Z");
}

// The display name comes from the query's own results: the index's name
// first, an empty or non-text one (or none) leaves the bundle's own rule;
// the index is asked once for the query and never per bundle, except for a
// bundle listed at a path other than its own.
TEST_F(InstalledApplicationsTest, TheQuerysDisplayNamesNameTheRecords) {
  struct Case {
    const char* folder;
    std::optional<PropertyList> indexedName;
    const char* shown;
  };
  std::vector<Case> cases{{"Applications/Shown.app", PropertyList("Shown Pro.app"), "Shown Pro"},
                          {"Applications/Blank.app", PropertyList(std::string()), "Blank Display"},
                          {"Applications/Number.app", PropertyList(CoreFoundation::Number::int64(4)), "Number Display"},
                          {"Applications/Absent.app", std::nullopt, "Absent Display"}};
  std::vector<MDItemAttributes> items;
  double used = 1714564800;
  for (const auto& test : cases) {
    auto name = std::filesystem::path(test.folder).stem().string();
    auto path =
        writeBundle(test.folder, "<key>CFBundleName</key><string>" + name +
                                     "</string><key>CFBundleDisplayName</key><string>" + name + " Display</string>");
    auto item = indexed(path, used--);
    if (test.indexedName) item.emplace("kMDItemDisplayName", *test.indexedName);
    items.push_back(std::move(item));
  }
  // Listed with a trailing "/": the bundle's own path is asked about.
  auto slashed = indexed(writeBundle("Applications/Slashed.app", "") + "/", used--);
  slashed.emplace("kMDItemDisplayName", PropertyList("Listed.app"));
  items.push_back(std::move(slashed));
  auto index = std::make_shared<CountingIndex>(std::move(items));
  CoreServices::installMetadataIndexService(index);
  auto records = Handler::fetchInstalledApplications();
  ASSERT_EQ(records.size(), cases.size() + 1);
  for (std::size_t at = 0; at < cases.size(); ++at) EXPECT_EQ(records[at].localizedName, cases[at].shown) << at;
  EXPECT_EQ(records.back().localizedName, "Asked");
  EXPECT_EQ(index->queries, 1);
  EXPECT_EQ(index->itemQuestions, 1);
}

// Over the world's index: its display name reaches the record, and the
// whole list costs the world one request, however many bundles it holds.
TEST_F(InstalledApplicationsTest, TheWorldIsAskedOnceForTheWholeList) {
  std::vector<std::string> paths;
  for (int index = 0; index < 5; ++index) {
    paths.push_back(writeBundle("Applications/More" + std::to_string(index) + ".app",
                                "<key>CFBundleName</key><string>More</string>"));
  }
  auto editor = under("Applications/Editor.app");
  query("index", [&paths, &editor](SimulatedDesktop::World& world) {
    double used = 700000000;
    for (const auto& path : paths) {
      auto name = std::filesystem::path(path).stem().string();
      world.install(SimulatedDesktop::InstalledApplication{"com.example." + name, path, name,
                                                           SimulatedDesktop::ActivationPolicy::regular});
      world.launchServices().setIndexEntry(path, {used++, std::nullopt});
    }
    world.launchServices().setIndexEntry(editor, {used, "Editor Pro.app"});
  });
  auto before = sharedLink()->handedJobs();
  auto records = Handler::fetchInstalledApplications();
  auto asked = sharedLink()->handedJobs() - before;
  ASSERT_EQ(records.size(), paths.size() + 1);
  EXPECT_EQ(records[0].path, editor);
  EXPECT_EQ(records[0].localizedName, "Editor Pro");
  EXPECT_EQ(records[1].localizedName, "More4");
  EXPECT_EQ(asked, 1U);
}

class ApplicationTargetTest : public ApplicationCatalogTest {
 protected:
  ApplicationTargetTest() {
    using SimulatedDesktop::DeclaredDocumentType;
    using SimulatedDesktop::DocumentRole;
    declare("com.apple.Safari", {{}, {"https", "http"}});
    declare("com.apple.mail", {{}, {"mailto"}});
    declare("com.example.Reader", {{DeclaredDocumentType{{"com.adobe.pdf"}, {}, DocumentRole::viewer}}, {}});
    declare("com.example.Editor", {{DeclaredDocumentType{{"public.plain-text"}, {}, DocumentRole::editor}}, {}});
    declare("com.apple.Terminal", {{DeclaredDocumentType{{"public.folder"}, {}, DocumentRole::shell}}, {}});
    std::filesystem::create_directories(home_ / "Folder");
    std::ofstream(home_ / "x.pdf") << "%PDF";
  }

  std::vector<std::string> names(std::string_view path) {
    std::vector<std::string> found;
    for (const auto& app : ApplicationHandlers::ApplicationsGetAllForPathHandler::applications(path)) {
      found.push_back(app.name);
    }
    return found;
  }

  std::filesystem::path home_ = rootFolder() / "home";
  ScopedEnvironment homeVariable_{"HOME", home_.c_str()};
};

TEST_F(ApplicationTargetTest, EachKindOfPathTextGetsItsApplications) {
  struct Case {
    std::string path;
    std::vector<std::string> names;
  };
  const std::vector<Case> cases{
      {"~/x.pdf", {"Reader"}},
      {(home_ / "x.pdf").string(), {"Reader"}},
      {"__tolvane_remote_url__", {"Safari"}},
      {"mailto:a@b", {"Mail"}},
      {"foo", {}},
      {"~/missing.pdf", {}},
      // A folder: what opens folders (Terminal), then the plain-text
      // editors and Terminal, each when not listed yet.
      {"~/Folder", {"Terminal", "Editor"}},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(names(path), expected) << path;
}

TEST_F(ApplicationTargetTest, TheRecordsNameTheBundles) {
  const auto path = under("Applications/Reader.app");
  auto reply = call("applications.getAllForPath", R"({"path":"~/x.pdf"})");
  ASSERT_TRUE(reply.json) << reply.error.value_or("");
  auto output = JSON::decoder().decode<ApplicationHandlers::ApplicationsGetAllForPathHandler::Output>(*reply.json);
  EXPECT_EQ(output.value, (std::vector<ApplicationHandlers::ApplicationsGetAllForPathHandler::App>{
                              {path, "Reader", path, "Reader", "com.example.Reader"}}));
  EXPECT_TRUE(call("applications.getAllForPath", "{}").error);
}

TEST_F(ApplicationTargetTest, TheTargetOfEachText) {
  struct Case {
    std::string text;
    bool needsScheme;
    std::optional<std::string> target;
  };
  const std::vector<Case> cases{
      {"__tolvane_remote_url__", true, "https://example.com/"},
      {"~/x.pdf", true, "file://" + (home_ / "x.pdf").string()},
      {"~/Folder/", true, "file://" + (home_ / "Folder").string() + "/"},
      {"mailto:a@b", true, "mailto:a@b"},
      {"foo", true, std::nullopt},
      {"foo", false, "foo"},
  };
  for (const auto& [text, needsScheme, target] : cases) {
    auto url = ApplicationHandlers::applicationTarget(text, needsScheme);
    EXPECT_EQ(url ? std::optional(url->absoluteString()) : std::nullopt, target) << text << " " << needsScheme;
  }
}

TEST_F(ApplicationCatalogTest, TheDefaultSearchScopesAreTwelveDistinctFolders) {
  ScopedEnvironment home("HOME", "/home/me");
  ScopedEnvironment root("TOLVANE_SEARCH_ROOT", nullptr);
  auto reply = call("applications.getDefaultSearchScopes");
  ASSERT_TRUE(reply.json) << reply.error.value_or("");
  auto paths = JSON::decoder().decode<std::vector<std::string>>(*reply.json);
  EXPECT_EQ(std::set<std::string>(paths.begin(), paths.end()),
            (std::set<std::string>{
                "/home/me/Applications", "/home/me/Applications (Parallels)", "/home/me/Library/PreferencePanes",
                "/Applications", "/Library/PreferencePanes", "/System/Applications",
                "/System/Applications/System Settings.app/Contents/PlugIns", "/System/Library/CoreServices",
                "/System/Library/CoreServices/Applications", "/System/Library/ExtensionKit/Extensions",
                "/System/Cryptexes/App/System/Applications", "/System/Cryptexes/App/System/Library/CoreServices"}));
  EXPECT_EQ(paths.size(), 12U);
}

}  // namespace
}  // namespace tolvane::testing
