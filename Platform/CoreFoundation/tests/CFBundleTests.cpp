/*
 * Checks how a bundle's information list and its localised strings reach the CoreFoundation
 * accessors, using a bundle folder written afresh for the test.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "CoreFoundation/CFBundle.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"

using namespace CoreFoundation;

namespace {

namespace fs = std::filesystem;

// The entries go in unescaped, so callers pass finished XML elements.
std::string plist(const std::string& entries) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" + entries + "</dict></plist>\n";
}

void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // bundle is read.
  std::ofstream(path) << text;
}

class CFBundleTest : public ::testing::Test {
 protected:
  tolvane::testing::TemporaryFolder folder_{"cfbundle-test"};
  // Declared after folder_, whose path its initialiser reads.
  fs::path root_ = folder_.path();
};

TEST_F(CFBundleTest, TheInformationListHoldsValuesOfEveryKind) {
  write(root_ / "A.app/Contents/Info.plist",
        plist("<key>CFBundleName</key><string>A</string><key>LSUIElement</key><true/>"
              "<key>Count</key><integer>3</integer><key>Names</key><array><string>B</string></array>"
              "<key>Attributes</key><dict><key>Inner</key><false/></dict>"));
  // The localised list repeats one key of the main list and has no other, so the lookups below can
  // tell which list answered.
  write(root_ / "A.app/Contents/Resources/en.lproj/InfoPlist.strings",
        plist("<key>CFBundleName</key><string>A (en)</string>"));
  auto bundle = Foundation::Bundle::at((root_ / "A.app").string());
  ASSERT_TRUE(bundle);
  auto info = CFBundleGetInfoDictionary(*bundle);
  EXPECT_EQ(info.at("LSUIElement"), PropertyList(true));
  EXPECT_EQ(info.at("Count"), PropertyList(Number::int64(3)));
  EXPECT_EQ(info.at("Names"), PropertyList(PropertyList::Array{"B"}));
  EXPECT_EQ(info.at("Attributes"), PropertyList(PropertyList::Dictionary{{"Inner", false}}));
  // The extra parentheses keep the macro from splitting its arguments at the comma inside the
  // braces.
  EXPECT_EQ(CFBundleGetLocalInfoDictionary(*bundle), (PropertyList::Dictionary{{"CFBundleName", "A (en)"}}));
  // The localised value wins; others come from the information list.
  EXPECT_EQ(CFBundleGetValueForInfoDictionaryKey(*bundle, "CFBundleName"), PropertyList("A (en)"));
  EXPECT_EQ(CFBundleGetValueForInfoDictionaryKey(*bundle, "Count"), PropertyList(Number::int64(3)));
  EXPECT_EQ(CFBundleGetValueForInfoDictionaryKey(*bundle, "Missing"), std::nullopt);
}

}  // namespace
