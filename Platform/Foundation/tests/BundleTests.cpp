/*
 * Tests how a bundle is found and read, using small bundle folders that each test writes to disk.
 * The fixture gives a test its own temporary root and a known language, then plist() and write()
 * build the information lists and string files in it. Bundles are opened from their folder or from
 * the path of an executable inside, and then asked for texts, raw lists and resource paths. Lists
 * that are malformed, nested too deeply, oversized or not regular files must give no bundle. The
 * choice among localizations is also tested by itself, without files.
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Foundation/Bundle.hpp"
#include "Foundation/Data.hpp"
#include "TolvaneKitTesting/OutsideFiles.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"

using namespace Foundation;

namespace {

namespace fs = std::filesystem;

// The entries go into the top dictionary as they are, without escaping, so callers pass finished
// XML elements.
std::string plist(const std::string& entries) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
         "<plist version=\"1.0\"><dict>" +
         entries + "</dict></plist>\n";
}

void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  // The stream is a temporary, so the file is flushed and closed when this statement ends and a
  // bundle opened next sees the whole text.
  std::ofstream(path) << text;
}

// A private folder of the test's own, removed afterwards.
class BundleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The value is copied because the pointer from getenv may no longer be valid after the setenv
    // below.
    if (const char* lang = std::getenv("LANG")) savedLang_ = lang;
    setenv("LANG", "de_DE.UTF-8", 1);
    // LC_ALL and LC_MESSAGES take precedence over LANG by convention, so they have to go for the
    // German setting to count.
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
  }
  void TearDown() override {
    if (savedLang_) {
      setenv("LANG", savedLang_->c_str(), 1);
    } else {
      unsetenv("LANG");
    }
  }

  tolvane::testing::TemporaryFolder root_{"bundle-test"};
  // Empty if LANG was not set at all, so that TearDown removes the variable again instead of
  // leaving it set to an empty text.
  std::optional<std::string> savedLang_;
};

TEST_F(BundleTest, FindsTheBundleOfAnExecutableInsideIt) {
  fs::path app = root_ / "Tolvane.app";
  write(app / "Contents/Info.plist", plist("<key>CFBundleIdentifier</key><string>com.example.app</string>"
                                           "<key>CFBundleName</key><string>Example</string>"
                                           "<key>CFBundleVersion</key><integer>7</integer>"));
  write(app / "Contents/Resources/de.lproj/InfoPlist.strings",
        plist("<key>CFBundleDisplayName</key><string>Beispiel</string>"));
  write(app / "Contents/Resources/en.lproj/InfoPlist.strings",
        plist("<key>CFBundleDisplayName</key><string>Sample</string>"));

  // No file is written at this path: the bundle is found from the path alone, by its enclosing
  // folders.
  auto bundle = Bundle::containingExecutable((app / "Contents/MacOS/Tolvane").string());
  ASSERT_TRUE(bundle);
  EXPECT_EQ(bundle->bundlePath(), app.string());
  EXPECT_EQ(bundle->bundleIdentifier(), "com.example.app");
  EXPECT_EQ(bundle->stringForInfoDictionaryKey("CFBundleName"), "Example");
  // Only text values are kept.
  EXPECT_EQ(bundle->stringForInfoDictionaryKey("CFBundleVersion"), std::nullopt);
  // The user's language comes before English.
  EXPECT_EQ(bundle->localizedStringForInfoDictionaryKey("CFBundleDisplayName"), "Beispiel");
  // The localized lookup does not fall back on the information list: CFBundleName is "Example"
  // there, but no strings file names it.
  EXPECT_EQ(bundle->localizedStringForInfoDictionaryKey("CFBundleName"), std::nullopt);
}

TEST_F(BundleTest, AnExecutableOutsideABundleHasNone) {
  write(root_ / "bin/tool", "");
  EXPECT_FALSE(Bundle::containingExecutable((root_ / "bin/tool").string()));
  // A "Contents" folder without a readable dictionary is no bundle either.
  write(root_ / "X.app/Contents/Info.plist", "not a property list");
  EXPECT_FALSE(Bundle::containingExecutable((root_ / "X.app/Contents/MacOS/x").string()));
}

TEST_F(BundleTest, TheNearestBundleWins) {
  fs::path app = root_ / "Tolvane.app";
  write(app / "Contents/Info.plist", plist("<key>CFBundleIdentifier</key><string>com.example.app</string>"));
  // The helper lies inside the application, so both bundles enclose its executable and only the
  // search order decides between them.
  fs::path helper = app / "Contents/XPCServices/helper.xpc";
  write(helper / "Contents/Info.plist", plist("<key>CFBundleIdentifier</key><string>com.example.helper</string>"));
  auto bundle = Bundle::containingExecutable((helper / "Contents/MacOS/helper").string());
  ASSERT_TRUE(bundle);
  EXPECT_EQ(bundle->bundleIdentifier(), "com.example.helper");
}

}  // namespace

namespace {

TEST_F(BundleTest, KeepsTheListsAsReadAndFindsResources) {
  fs::path app = root_ / "Kept.app";
  std::string info = plist("<key>CFBundleName</key><string>Kept</string><key>LSUIElement</key><true/>");
  write(app / "Contents/Info.plist", info);
  write(app / "Contents/Resources/en.lproj/InfoPlist.strings",
        plist("<key>CFBundleDisplayName</key><string>Kept Localised</string>"));
  write(app / "Contents/Resources/InfoPlist.loctable", plist(""));
  auto bundle = Bundle::at(app.string());
  ASSERT_TRUE(bundle);
  // The data must equal the file's bytes, including the LSUIElement entry, which is not a text.
  EXPECT_EQ(bundle->infoPlistData(), Data::fromString(info));
  ASSERT_TRUE(bundle->localizedInfoPlistData());
  EXPECT_NE(bundle->localizedInfoPlistData()->toString().find("Kept Localised"), std::string::npos);
  EXPECT_EQ(bundle->pathForResource("InfoPlist", "loctable"), (app / "Contents/Resources/InfoPlist.loctable").string());
  EXPECT_EQ(bundle->pathForResource("Missing", "loctable"), std::nullopt);
  EXPECT_EQ(bundle->pathForResource("en", "lproj"), std::nullopt);  // a folder, not a file
  // Joined to the resources folder, this name would lead to Contents/Info.plist, which does exist.
  // The empty result therefore shows that a name may not climb out of that folder.
  EXPECT_EQ(bundle->pathForResource("../Info", "plist"), std::nullopt);
}

// Where the localised strings lie, and which language's are taken.
TEST_F(BundleTest, FindsTheLocalisedStringsWhereverResourcesLeads) {
  struct Case {
    const char* name;
    std::string language;
    // Files by their path from the bundle folder, beside its Info.plist;
    // "Contents/Resources" may instead be a link to `resourcesLink`.
    std::vector<std::pair<std::string, std::string>> files;
    // The link's target, or nullptr if no link is made.
    const char* resourcesLink;
    // Empty if no localized strings may be found. The loop then expects the localized list to be
    // missing as well.
    std::optional<std::string> expected;
  };
  auto strings = [](const std::string& name) {
    return plist("<key>CFBundleDisplayName</key><string>" + name + "</string>");
  };
  // In the last case LANG is the absolute path of "Evil" in the test's root. With ".lproj" added
  // it names exactly the folder written there, and joining an absolute path to a std::filesystem
  // path replaces the left side, so a careless join would find the wrong strings.
  std::vector<Case> cases = {
      {"OnlyBase",
       "de_DE.UTF-8",
       {{"Contents/Resources/Base.lproj/InfoPlist.strings", strings("Base")}},
       nullptr,
       "Base"},
      {"EnglishBeforeBase",
       "fr_FR.UTF-8",
       {{"Contents/Resources/Base.lproj/InfoPlist.strings", strings("Base")},
        {"Contents/Resources/en.lproj/InfoPlist.strings", strings("English")}},
       nullptr,
       "English"},
      {"LinkedResources",
       "de_DE.UTF-8",
       {{"Shared/de.lproj/InfoPlist.strings", strings("Verknüpft")}},
       "../Shared",
       "Verknüpft"},
      {"NoResources", "de_DE.UTF-8", {}, nullptr, std::nullopt},
      {"ResourcesIsAFile", "de_DE.UTF-8", {{"Contents/Resources", "not a folder"}}, nullptr, std::nullopt},
      {"DanglingLink", "de_DE.UTF-8", {}, "../Missing", std::nullopt},
      // A language that spells a path is none: English is taken, not a file
      // outside the resources (here the folder's "Evil.lproj").
      {"LanguageWithASlash",
       (root_ / "Evil").string(),
       {{"../Evil.lproj/InfoPlist.strings", strings("Evil")},
        {"Contents/Resources/en.lproj/InfoPlist.strings", strings("English")}},
       nullptr,
       "English"},
  };
  for (const auto& c : cases) {
    fs::path app = root_ / (std::string(c.name) + ".app");
    write(app / "Contents/Info.plist", plist("<key>CFBundleName</key><string>Plain</string>"));
    // Normalizing resolves the "../" of the last case, so its file lands beside the bundle folder,
    // in the test's root.
    for (const auto& [file, text] : c.files) write((app / file).lexically_normal(), text);
    // A relative target counts from the folder that holds the link, so "../Shared" seen from
    // Contents is the bundle's own Shared folder. Contents already exists here, since the
    // information list was written first.
    if (c.resourcesLink) fs::create_directory_symlink(c.resourcesLink, app / "Contents/Resources");
    // Set before the bundle is opened, and for each case anew. TearDown puts the value from before
    // the test back.
    setenv("LANG", c.language.c_str(), 1);
    auto bundle = Bundle::at(app.string());
    // Missing, dangling or odd resources do not stop the bundle itself from opening; only the
    // localized strings are absent.
    ASSERT_TRUE(bundle) << c.name;
    EXPECT_EQ(bundle->localizedStringForInfoDictionaryKey("CFBundleDisplayName"), c.expected) << c.name;
    EXPECT_EQ(bundle->localizedInfoPlistData().has_value(), c.expected.has_value()) << c.name;
    EXPECT_EQ(bundle->stringForInfoDictionaryKey("CFBundleName"), "Plain") << c.name;
  }
}

TEST_F(BundleTest, AnInformationListNestedTooDeeplyIsNoBundle) {
  std::string deep;
  // Each array is closed again below, so the XML is well formed and the depth is what makes the
  // list unacceptable.
  for (int i = 0; i < 300; ++i) deep += "<array>";
  for (int i = 0; i < 300; ++i) deep += "</array>";
  write(root_ / "Deep.app/Contents/Info.plist", plist("<key>Nested</key>" + deep));
  EXPECT_FALSE(Bundle::at((root_ / "Deep.app").string()));
}

// A binary information list: a dictionary of "CFBundleName" (UTF-16 "a",
// U+0000, "b"), "Nested" (a dictionary holding "Inner" → "x") and
// "CFBundleIdentifier" ("id", then again as the integer 5).
std::string binaryInfoList() {
  std::string bytes = "bplist00";
  // Where each object starts, in the order written. An object's place in this list is the number
  // by which dictionaries refer to it, so an object inserted in the middle renumbers those after
  // it.
  std::vector<std::size_t> offsets;
  auto object = [&](std::initializer_list<int> content) {
    offsets.push_back(bytes.size());
    for (int byte : content) bytes.push_back(static_cast<char>(byte));
  };
  auto ascii = [&](const std::string& text) {
    offsets.push_back(bytes.size());
    bytes.push_back(static_cast<char>(0x50 | text.size()));
    bytes += text;
  };
  object({0xD4, 1, 2, 3, 3, 4, 5, 6, 10});  // 0: keys 1 2 3 3, values 4 5 6 10
  ascii("CFBundleName");                    // 1
  ascii("Nested");                          // 2
  ascii("CFBundleIdentifier");              // 3
  object({0x63, 0, 'a', 0, 0, 0, 'b'});     // 4
  object({0xD1, 7, 8});                     // 5
  ascii("id");                              // 6
  ascii("Inner");                           // 7
  ascii("x");                               // 8
  object({0x09});                           // 9 (unused)
  object({0x10, 5});                        // 10
  std::size_t table = bytes.size();
  // One byte per offset, as the trailer states, so the objects must end below 256. They take 80
  // bytes here, header included.
  for (auto offset : offsets) bytes.push_back(static_cast<char>(offset));
  // The trailer begins here and must be 32 bytes long: six zero bytes, the two widths and three
  // numbers of eight bytes each.
  bytes.append(6, '\0');
  bytes.push_back(1);  // offset width
  bytes.push_back(1);  // reference width
  // Big-endian, with the value in the last byte only, so it holds up to 255.
  auto appendEight = [&](std::size_t value) {
    bytes.append(7, '\0');
    bytes.push_back(static_cast<char>(value));
  };
  // The order is fixed by the format: the number of objects (11), the number of the top object (0)
  // and the position of the offset table (80).
  appendEight(offsets.size());
  appendEight(0);
  appendEight(table);
  return bytes;
}

TEST_F(BundleTest, ReadsTheTextsOfABinaryInformationList) {
  write(root_ / "Binary.app/Contents/Info.plist", binaryInfoList());
  auto bundle = Bundle::at((root_ / "Binary.app").string());
  ASSERT_TRUE(bundle);
  // U+0000 is a character of the text; a later value of another kind
  // replaces a key's text; nested values are not the top dictionary's.
  EXPECT_EQ(bundle->stringForInfoDictionaryKey("CFBundleName"), std::string("a\0b", 3));
  EXPECT_EQ(bundle->stringForInfoDictionaryKey("CFBundleIdentifier"), std::nullopt);
  // "Inner" has the text "x", but only in the nested dictionary.
  EXPECT_EQ(bundle->stringForInfoDictionaryKey("Inner"), std::nullopt);
  EXPECT_EQ(bundle->stringForInfoDictionaryKey("Nested"), std::nullopt);
  // A top-level array is no information dictionary.
  write(root_ / "Array.app/Contents/Info.plist",
        "<?xml version=\"1.0\"?><plist><array><string>x</string></array></plist>");
  EXPECT_FALSE(Bundle::at((root_ / "Array.app").string()));
}

// Any folder on disk may be a bundle: an information list that is (or links
// to) a device, a FIFO or a file past the limit makes no bundle, at once;
// one that links to a regular list is read.
TEST_F(BundleTest, AnInformationListThatIsNoRegularFileWithinTheLimitIsNoBundle) {
  tolvane::testing::OutsideFiles files(std::size_t{16} * 1024 * 1024,
                                       plist("<key>CFBundleIdentifier</key><string>com.example.linked</string>"));
  using Kind = tolvane::testing::OutsideFiles::Kind;
  // Gives each case a folder of its own, so no link collides with the one before.
  int index = 0;
  for (const auto& file : files.cases()) {
    SCOPED_TRACE(file.name);
    fs::path app = root_ / ("Outside" + std::to_string(index++) + ".app");
    fs::create_directories(app / "Contents");
    // Even the plain regular file is reached through a link here, and linkToRegular through two,
    // so links have to be followed.
    fs::create_symlink(file.path, app / "Contents/Info.plist");
    auto bundle = Bundle::at(app.string());
    if (file.kind == Kind::regular || file.kind == Kind::linkToRegular) {
      ASSERT_TRUE(bundle);
      EXPECT_EQ(bundle->stringForInfoDictionaryKey("CFBundleIdentifier"), "com.example.linked");
    } else {
      EXPECT_FALSE(bundle);
    }
  }
  // The FIFO itself in the list's place.
  fs::path app = root_ / "Pipe.app";
  fs::create_directories(app / "Contents");
  // Opening a FIFO to read normally waits for a writer, and none ever comes here. A plain blocking
  // open would hang the test instead of failing it.
  ASSERT_EQ(::mkfifo((app / "Contents/Info.plist").c_str(), 0600), 0);
  EXPECT_FALSE(Bundle::at(app.string()));
}

TEST(BundleLocalizationTest, PicksTheMatchesOfTheFirstPreferenceThatHasAny) {
  // Underscores and hyphens are mixed on purpose: matching ignores the difference and letter case,
  // but results keep the spelling of this list.
  const std::vector<std::string> available{"de", "en", "en_GB", "en_US", "pt_BR", "zh_Hans", "zh-Hant"};
  struct Case {
    std::vector<std::string> preferences;
    std::vector<std::string> expected;
  };
  // The closest match comes first, followed by others of the same language: "en-GB" gives "en_GB",
  // then "en", then "en_US". Later preferences add nothing once one has matched, so "de" is absent
  // from the second result although it is available.
  const Case cases[] = {
      {{"en-GB"}, {"en_GB", "en", "en_US"}},
      {{"EN_us", "de"}, {"en_US", "en", "en_GB"}},
      {{"fr-FR", "de-AT"}, {"de"}},
      {{"zh-Hans-CN"}, {"zh_Hans", "zh-Hant"}},
      {{"pt"}, {"pt_BR"}},
      // No preference matches: English stands in.
      {{"fr", "it"}, {"en", "en_GB", "en_US"}},
      {{}, {"en", "en_GB", "en_US"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Bundle::preferredLocalizations(available, c.preferences), c.expected)
        << (c.preferences.empty() ? "" : c.preferences.front());
  }
  // With no match and no English to stand in, nothing is chosen.
  EXPECT_TRUE(Bundle::preferredLocalizations({"de", "fr"}, {"it"}).empty());
}

}  // namespace
