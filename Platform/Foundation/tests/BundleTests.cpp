#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Foundation/Bundle.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"

using namespace Foundation;

namespace {

namespace fs = std::filesystem;

std::string plist(const std::string& entries) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
         "<plist version=\"1.0\"><dict>" +
         entries + "</dict></plist>\n";
}

void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

// A private folder of the test's own, removed afterwards.
class BundleTest : public testing::Test {
 protected:
  void SetUp() override {
    if (const char* lang = std::getenv("LANG")) savedLang_ = lang;
    setenv("LANG", "de_DE.UTF-8", 1);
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

  auto bundle = Bundle::containingExecutable((app / "Contents/MacOS/Tolvane").string());
  ASSERT_TRUE(bundle);
  EXPECT_EQ(bundle->bundlePath(), app.string());
  EXPECT_EQ(bundle->bundleIdentifier(), "com.example.app");
  EXPECT_EQ(bundle->stringForInfoDictionaryKey("CFBundleName"), "Example");
  // Only text values are kept.
  EXPECT_EQ(bundle->stringForInfoDictionaryKey("CFBundleVersion"), std::nullopt);
  // The user's language comes before English.
  EXPECT_EQ(bundle->localizedStringForInfoDictionaryKey("CFBundleDisplayName"), "Beispiel");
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
  fs::path helper = app / "Contents/XPCServices/helper.xpc";
  write(helper / "Contents/Info.plist", plist("<key>CFBundleIdentifier</key><string>com.example.helper</string>"));
  auto bundle = Bundle::containingExecutable((helper / "Contents/MacOS/helper").string());
  ASSERT_TRUE(bundle);
  EXPECT_EQ(bundle->bundleIdentifier(), "com.example.helper");
}

}  // namespace
