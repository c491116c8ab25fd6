#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CoreFoundation/PropertyList.hpp"
#include "CoreServices/Metadata.hpp"
#include "Foundation/Bundle.hpp"
#include "Foundation/Locale.hpp"
#include "PropertyListFixture.hpp"
#include "TolvaneFoundation/Bundle+Info.hpp"
#include "TolvaneFoundation/FileManager+Volume.hpp"

using namespace Foundation;
using CoreFoundation::Number;
using CoreFoundation::PropertyList;
using Dictionary = CoreFoundation::PropertyList::Dictionary;
using Array = CoreFoundation::PropertyList::Array;

namespace {

namespace fs = std::filesystem;

// Bundles written as property lists into a private folder; the user's languages
// are fixed for each test.
class BundleInfoTest : public ::testing::Test {
 protected:
  void SetUp() override { Locale::setPreferredLanguagesForTesting(std::vector<std::string>{"en-US"}); }
  void TearDown() override { Locale::setPreferredLanguagesForTesting(std::nullopt); }

  struct Contents {
    Dictionary info;
    std::optional<Dictionary> localized = std::nullopt;  // en.lproj/InfoPlist.strings
    std::optional<Dictionary> table = std::nullopt;      // Resources/InfoPlist.loctable
    bool binaryTable = false;
  };

  Bundle make(const fs::path& relativePath, Contents contents) {
    fs::path root = folder_.path() / relativePath;
    tolvane::test::writePropertyList(root / "Contents/Info.plist", PropertyList(contents.info));
    if (contents.localized) {
      tolvane::test::writePropertyList(root / "Contents/Resources/en.lproj/InfoPlist.strings",
                                       PropertyList(*contents.localized));
    }
    if (contents.table) {
      tolvane::test::writePropertyList(root / "Contents/Resources/InfoPlist.loctable", PropertyList(*contents.table),
                                       contents.binaryTable);
    }
    auto bundle = Bundle::at(root.string());
    if (!bundle) throw std::runtime_error("the fixture is no bundle");
    return *bundle;
  }

  tolvane::test::ScratchFolder folder_;
};

TEST_F(BundleInfoTest, ABundleWithoutNamesGoesByItsFolderNameEverywhere) {
  Bundle bundle = make("Foo.app", {.info = {{"CFBundleIdentifier", "com.example.foo"}}});
  EXPECT_EQ(displayName(bundle), std::nullopt);
  EXPECT_EQ(bundleName(bundle), "Foo");
  EXPECT_EQ(canonicalName(bundle), "Foo");
  EXPECT_EQ(localizedInfoPlistName(bundle), "Foo");
  EXPECT_EQ(preferredDisplayName(bundle), "Foo");
  EXPECT_EQ(enInfoPlistName(bundle), std::nullopt);
}

TEST_F(BundleInfoTest, AnEmptyDisplayNameIsSkipped) {
  Bundle bundle = make("Empty.app", {.info = {{"CFBundleDisplayName", ""}, {"CFBundleName", "Named"}}});
  EXPECT_EQ(displayName(bundle), std::nullopt);
  EXPECT_EQ(localizedInfoPlistName(bundle), "Named");
  EXPECT_EQ(enInfoPlistName(bundle), "Named");
  EXPECT_EQ(bundleName(bundle), "Named");
}

TEST_F(BundleInfoTest, TheLocalisedListComesBeforeThePlainOne) {
  Bundle bundle = make("Tool.app", {.info = {{"CFBundleDisplayName", "Plain Tool"}, {"CFBundleName", "Tool"}},
                                    .localized = Dictionary{{"CFBundleName", "Localised Tool"}}});
  // Display names of both lists before the names of either.
  EXPECT_EQ(localizedInfoPlistName(bundle), "Plain Tool");
  Bundle named = make(
      "Named.app", {.info = {{"CFBundleName", "Tool"}}, .localized = Dictionary{{"CFBundleName", "Localised Tool"}}});
  EXPECT_EQ(localizedInfoPlistName(named), "Localised Tool");
}

// A name that is no text counts as absent in either list.
TEST_F(BundleInfoTest, ANameThatIsNoTextIsSkippedInBothLists) {
  Bundle bundle = make(
      "Odd.app", {.info = {{"CFBundleDisplayName", Number::int64(1)}, {"CFBundleName", "Plain"}},
                  .localized = Dictionary{{"CFBundleDisplayName", Array{"Listed"}}, {"CFBundleName", "Localised"}}});
  EXPECT_EQ(localizedInfoPlistName(bundle), "Localised");
  Bundle plain = make("Other/Odd.app", {.info = {{"CFBundleDisplayName", true}, {"CFBundleName", Dictionary{}}}});
  EXPECT_EQ(localizedInfoPlistName(plain), "Odd");
}

TEST_F(BundleInfoTest, EnglishDisplayNameOfARegionBeatsTheLanguagesBundleName) {
  Dictionary table{{"en", Dictionary{{"CFBundleName", "Plain"}}},
                   {"en_US", Dictionary{{"CFBundleDisplayName", "Shown"}}},
                   {"de", Dictionary{{"CFBundleDisplayName", "Gezeigt"}}}};
  Bundle bundle = make("Table.app", {.info = {{"CFBundleName", "Table"}}, .table = table});
  EXPECT_EQ(enInfoPlistName(bundle), "Shown");
  EXPECT_EQ(localizedInfoPlistName(bundle), "Shown");
  Locale::setPreferredLanguagesForTesting(std::vector<std::string>{"de-DE", "en"});
  EXPECT_EQ(localizedInfoPlistName(bundle), "Gezeigt");
  // The English name does not follow the user's languages.
  EXPECT_EQ(enInfoPlistName(bundle), "Shown");
}

TEST_F(BundleInfoTest, ALoneEnglishRegionIsFoundByTheScan) {
  Dictionary table{{"de", Dictionary{{"CFBundleDisplayName", "Gezeigt"}}},
                   {"en_NZ", Dictionary{{"CFBundleDisplayName", "Kiwi"}}}};
  Bundle bundle = make("Kiwi.app", {.info = {{"CFBundleName", "Plain"}}, .table = table, .binaryTable = true});
  EXPECT_EQ(enInfoPlistName(bundle), "Kiwi");
}

TEST_F(BundleInfoTest, ATableWithoutTheLanguagesOrWithWrongValuesFallsBackToTheInformationList) {
  Locale::setPreferredLanguagesForTesting(std::vector<std::string>{"fr-FR"});
  Bundle foreign = make("Foreign.app", {.info = {{"CFBundleDisplayName", "Info Name"}},
                                        .table = Dictionary{{"de", Dictionary{{"CFBundleDisplayName", "Gezeigt"}}}}});
  EXPECT_EQ(localizedInfoPlistName(foreign), "Info Name");
  EXPECT_EQ(enInfoPlistName(foreign), "Info Name");

  // A number where a name belongs spoils the whole table, not just its entry.
  Bundle wrong = make("Wrong.app", {.info = {{"CFBundleName", "Info Name"}},
                                    .table = Dictionary{{"en", Dictionary{{"CFBundleDisplayName", Number::int64(5)}}},
                                                        {"en_US", Dictionary{{"CFBundleDisplayName", "Shown"}}}}});
  EXPECT_EQ(enInfoPlistName(wrong), "Info Name");
}

TEST_F(BundleInfoTest, AnEmptyTableNameStillServesAsTheFallback) {
  Bundle bundle = make("Blank.app", {.info = {{"CFBundleName", "Info Name"}},
                                     .table = Dictionary{{"en", Dictionary{{"CFBundleName", ""}}}}});
  EXPECT_EQ(enInfoPlistName(bundle), "");
}

TEST(BundleExtensionTest, RemovesOnlyExactBundleExtensionsInOrder) {
  struct Case {
    const char* name;
    const char* expected;
  };
  const Case cases[] = {
      {"Safari.app", "Safari"},
      {"Widget.appex", "Widget"},
      {"Tool.App", "Tool.App"},
      {"app", "app"},
      {".app", ".app"},
      {"Display.prefPane", "Display"},
      {"Nested.appex.app", "Nested"},
      {"Late.app.appex", "Late.app"},
      {"Plain Name", "Plain Name"},
      {"Version 1.2", "Version 1.2"},
  };
  for (const auto& c : cases) EXPECT_EQ(removingBundleExtensions(c.name), c.expected) << c.name;
}

TEST_F(BundleInfoTest, ThePreferredNameIsTheLocalisedOneOnlyWhenItDiffers) {
  Bundle localized =
      make("Launcher.app", {.info = {{"CFBundleName", "Launcher"}},
                            .table = Dictionary{{"en", Dictionary{{"CFBundleDisplayName", "Launcher Pro.app"}}}}});
  EXPECT_EQ(preferredDisplayName(localized), "Launcher Pro");
  // Same names: the folder's name is shown, even where the list says otherwise.
  Bundle same = make("Folder.app", {.info = {{"CFBundleName", "Listed"}}});
  EXPECT_EQ(preferredDisplayName(same), "Folder");
}

// The search index's name of the path comes first, once its extension is
// off; a missing, empty or non-text one leaves the bundle's own names.
TEST_F(BundleInfoTest, TheIndexDisplayNameComesFirst) {
  class Index final : public CoreServices::MetadataIndexService {
   public:
    std::vector<CoreServices::MDItemAttributes> items(std::string_view /*queryText*/) const override { return {}; }
    std::optional<CoreServices::MDItemAttributes> item(std::string_view path) const override {
      auto name = fs::path(path).parent_path().filename().string();
      if (name == "Text") return CoreServices::MDItemAttributes{{"kMDItemDisplayName", PropertyList("Indexed.app")}};
      if (name == "Empty") return CoreServices::MDItemAttributes{{"kMDItemDisplayName", PropertyList(std::string())}};
      if (name == "Number") return CoreServices::MDItemAttributes{{"kMDItemDisplayName", Number::int64(3)}};
      return std::nullopt;
    }
  };
  CoreServices::installMetadataIndexService(std::make_shared<Index>());
  struct Case {
    const char* folder;
    const char* shown;
  };
  for (const auto& [folder, shown] : {Case{"Text", "Indexed"}, Case{"Empty", "Launcher Pro"},
                                      Case{"Number", "Launcher Pro"}, Case{"Missing", "Launcher Pro"}}) {
    Bundle bundle = make(fs::path(folder) / "Launcher.app",
                         {.info = {{"CFBundleName", "Launcher"}, {"CFBundleDisplayName", "Launcher Pro"}}});
    EXPECT_EQ(preferredDisplayName(bundle), shown) << folder;
  }
  CoreServices::installMetadataIndexService(nullptr);
}

// The index's name handed over in the same order of preference; the index
// itself is not asked, even when it would answer otherwise.
TEST_F(BundleInfoTest, AnIndexNameAtHandIsTakenAsTheIndexWouldGiveIt) {
  class Index final : public CoreServices::MetadataIndexService {
   public:
    std::vector<CoreServices::MDItemAttributes> items(std::string_view /*queryText*/) const override { return {}; }
    std::optional<CoreServices::MDItemAttributes> item(std::string_view /*path*/) const override {
      ++asked;
      return CoreServices::MDItemAttributes{{"kMDItemDisplayName", PropertyList("Asked.app")}};
    }
    mutable int asked = 0;
  };
  auto index = std::make_shared<Index>();
  CoreServices::installMetadataIndexService(index);
  Bundle bundle =
      make("Launcher.app", {.info = {{"CFBundleName", "Launcher"}, {"CFBundleDisplayName", "Launcher Pro"}}});
  struct Case {
    std::optional<std::string> indexed;
    const char* shown;
  };
  for (const auto& [indexed, shown] : {Case{"Indexed.app", "Indexed"}, Case{"Plain", "Plain"},
                                       Case{std::string(), "Launcher Pro"}, Case{std::nullopt, "Launcher Pro"}}) {
    EXPECT_EQ(preferredDisplayName(bundle, indexed), shown) << indexed.value_or("(none)");
  }
  EXPECT_EQ(index->asked, 0);
  // The plain form asks the index for the same rule.
  EXPECT_EQ(preferredDisplayName(bundle), "Asked");
  EXPECT_EQ(index->asked, 1);
  CoreServices::installMetadataIndexService(nullptr);
}

TEST_F(BundleInfoTest, CreatorStudioTakesItsFirstAlternateName) {
  Bundle studio =
      make("Creator Studio.app",
           {.info = {{"CFBundleName", "Studio"}, {"CFBundleAlternateNames", Array{"Pro Studio.app", "X"}}}});
  EXPECT_EQ(preferredDisplayName(studio), "Pro Studio");
  // A list with anything but texts is ignored.
  Bundle mixed = make(
      "Other/Creator Studio.app",
      {.info = {{"CFBundleName", "Studio"}, {"CFBundleAlternateNames", Array{"Pro Studio.app", Number::int64(1)}}}});
  EXPECT_EQ(preferredDisplayName(mixed), "Creator Studio");
  Bundle empty =
      make("Empty/Creator Studio.app", {.info = {{"CFBundleName", "Studio"}, {"CFBundleAlternateNames", Array{}}}});
  EXPECT_EQ(preferredDisplayName(empty), "Creator Studio");
}

TEST_F(BundleInfoTest, VersionAndBuildTextsAndTheirValues) {
  Bundle twoParts =
      make("Two.app",
           {.info = {{"CFBundleShortVersionString", "1.2"}, {"CFBundleVersion", "42"}, {"DTSDKName", "macosx26.0"}}});
  EXPECT_EQ(versionString(twoParts), "1.2");
  EXPECT_EQ(version(twoParts), std::nullopt);
  EXPECT_EQ(buildNumberString(twoParts), "42");
  ASSERT_TRUE(buildNumber(twoParts));
  EXPECT_EQ(buildNumber(twoParts)->value(), 42);
  EXPECT_EQ(sdkName(twoParts), "macosx26.0");

  Bundle full = make("Full.app", {.info = {{"CFBundleShortVersionString", "0.71.5"}, {"CFBundleVersion", "build 7"}}});
  EXPECT_EQ(version(full), tolvane::Version(0, 71, 5));
  EXPECT_EQ(buildNumberString(full), "build 7");
  EXPECT_EQ(buildNumber(full), std::nullopt);

  // An empty text is returned as it is; a number is no text.
  Bundle odd = make("Odd.app", {.info = {{"CFBundleShortVersionString", ""}, {"CFBundleVersion", Number::int64(7)}}});
  EXPECT_EQ(versionString(odd), "");
  EXPECT_EQ(buildNumberString(odd), std::nullopt);
  EXPECT_EQ(sdkName(odd), std::nullopt);
}

TEST_F(BundleInfoTest, PathsAreNotEscapedAndTranslocationNeedsTheWholeComponent) {
  Bundle spaced = make("My Apps/Tool Box.app", {.info = {{"CFBundleName", "Tool Box"}}});
  EXPECT_EQ(sanitizedPath(spaced), (folder_.path() / "My Apps/Tool Box.app").string());
  EXPECT_FALSE(isRunningTranslocated(spaced));
  EXPECT_FALSE(isRunningOnReadOnlyVolume(spaced));

  // Characters a URL escapes or ends at come back as they are, as the
  // bundle's URL gives its path.
  for (std::string name : {"Per%20Cent.app", "Q?uery#Frag.app", "Caf\u00e9 \u0301.app", "a;b=c&d@e:f+g.app"}) {
    Bundle odd = make(name, {.info = {{"CFBundleName", "Odd"}}});
    EXPECT_EQ(sanitizedPath(odd), (folder_.path() / name).string());
    EXPECT_EQ(sanitizedPath(odd) + "/", odd.bundleURL().path());
  }

  Bundle moved = make("AppTranslocation/4F2A/d/Tool.app", {.info = {{"CFBundleName", "Tool"}}});
  EXPECT_TRUE(isRunningTranslocated(moved));
  Bundle lookalike = make("MyAppTranslocation/Tool.app", {.info = {{"CFBundleName", "Tool"}}});
  EXPECT_FALSE(isRunningTranslocated(lookalike));
}

TEST(TranslocationTest, OnlyAWholeComponentCounts) {
  struct Case {
    const char* path;
    bool translocated;
  };
  const Case cases[] = {
      {"/private/var/folders/x/AppTranslocation/ABC/d/Tolvane.app", true},
      {"AppTranslocation", true},
      {"/a/AppTranslocation/", true},
      {"/Applications/NotAppTranslocation/Tolvane.app", false},
      {"/Applications/AppTranslocations/Tolvane.app", false},
      {"/Applications/apptranslocation/Tolvane.app", false},
      {"/Applications/Tolvane.app", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(tolvane::FileManager::isTranslocatedPath(c.path), c.translocated) << c.path;
}

TEST(ReadOnlyVolumeTest, AWritableFolderAndAMissingPathAreNotReadOnly) {
  tolvane::test::ScratchFolder folder;
  EXPECT_FALSE(tolvane::FileManager::isOnReadOnlyVolume(folder.path().string()));
  EXPECT_FALSE(tolvane::FileManager::isOnReadOnlyVolume((folder.path() / "missing/deeper").string()));
  EXPECT_EQ(tolvane::FileManager::volumeIsReadOnly(folder.path().string()), false);
  EXPECT_EQ(tolvane::FileManager::volumeIsReadOnly((folder.path() / "missing/deeper").string()), std::nullopt);
}

TEST_F(BundleInfoTest, TheSettingsExtensionFlagNeedsEveryStepOfTheRightKind) {
  auto attributes = [](PropertyList flag) {
    return Dictionary{
        {"EXAppExtensionAttributes",
         Dictionary{{"SettingsExtensionAttributes", Dictionary{{"allowsXAppleSystemPreferencesURLScheme", flag}}}}}};
  };
  EXPECT_TRUE(allowsXAppleSystemPreferencesURLScheme(make("Yes.appex", {.info = attributes(true)})));
  EXPECT_FALSE(allowsXAppleSystemPreferencesURLScheme(make("No.appex", {.info = attributes(false)})));
  EXPECT_FALSE(allowsXAppleSystemPreferencesURLScheme(make("Text.appex", {.info = attributes("YES")})));
  EXPECT_FALSE(allowsXAppleSystemPreferencesURLScheme(make("None.appex", {.info = {{"CFBundleName", "None"}}})));
  EXPECT_FALSE(allowsXAppleSystemPreferencesURLScheme(
      make("Flat.appex", {.info = {{"EXAppExtensionAttributes", Dictionary{{"SettingsExtensionAttributes", true}}}}})));
  // The localised value, when there is one, is the one read.
  EXPECT_FALSE(allowsXAppleSystemPreferencesURLScheme(
      make("Local.appex", {.info = attributes(true), .localized = attributes(false)})));
}

}  // namespace
