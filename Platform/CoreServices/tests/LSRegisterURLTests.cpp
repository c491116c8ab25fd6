/*
 * Checks the status LSRegisterURL returns for complete, incomplete and malformed bundles, and for
 * URLs it cannot take. Each test works on real files in a fresh temporary folder, which the
 * fixture removes afterwards. The helpers wrap plist entries in a document, write them into a
 * bundle and turn its path into a file URL.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "CoreServices/LaunchServices.hpp"

namespace {

// A bundle folder below a folder of the test's own in the temporary folder.
class LSRegisterURLTest : public ::testing::Test {
 protected:
  LSRegisterURLTest() {
    std::string pattern = (std::filesystem::temp_directory_path() / "lsregister-XXXXXX").string();
    // mkdtemp replaces the X characters inside pattern itself, so pattern then holds the created
    // folder's name. On failure folder_ stays empty.
    folder_ = ::mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
  }
  ~LSRegisterURLTest() override {
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
  }

  std::filesystem::path bundle(const std::string& info) const {
    auto path = folder_ / "Example.app";
    std::filesystem::create_directories(path / "Contents");
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // caller reads it. Opening truncates, which lets the table test reuse one bundle for every
    // row.
    std::ofstream(path / "Contents" / "Info.plist") << info;
    return path;
  }
  static std::string plist(const std::string& entries) {
    return R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)" + entries + "</dict></plist>";
  }
  static Foundation::URL url(const std::filesystem::path& path) {
    return Foundation::URL::fileURL(path.string(), true);
  }

  std::filesystem::path folder_;
};

TEST_F(LSRegisterURLTest, ABundleWithIdentifierAndExecutableRegisters) {
  auto path =
      bundle(plist("<key>CFBundleIdentifier</key><string>com.example</string>"
                   "<key>CFBundleExecutable</key><string>Example</string>"));
  EXPECT_EQ(CoreServices::LSRegisterURL(url(path), true), 0);
}

TEST_F(LSRegisterURLTest, MissingInformationAndMalformedListsGetTheirOwnResults) {
  struct Row {
    std::string info;
    std::int32_t result;
  };
  // The first three rows are readable dictionaries that lack a usable entry; an integer identifier
  // counts as missing because it is not a string. The last two yield no dictionary, one through
  // broken markup and one through an array at the root, while the file itself exists.
  for (const auto& row :
       {Row{plist("<key>CFBundleExecutable</key><string>Example</string>"), CoreServices::kLSNoRegistrationInfoErr},
        Row{plist("<key>CFBundleIdentifier</key><string>com.example</string>"), CoreServices::kLSNoRegistrationInfoErr},
        Row{plist("<key>CFBundleIdentifier</key><integer>3</integer>"
                  "<key>CFBundleExecutable</key><string>Example</string>"),
            CoreServices::kLSNoRegistrationInfoErr},
        Row{"<plist><dict><key>broken", CoreServices::kLSDataErr},
        Row{R"(<?xml version="1.0"?><plist version="1.0"><array/></plist>)", CoreServices::kLSDataErr}}) {
    SCOPED_TRACE(row.info);
    EXPECT_EQ(CoreServices::LSRegisterURL(url(bundle(row.info)), true), row.result);
  }
}

TEST_F(LSRegisterURLTest, ABundleWithoutInfoAndURLsThatAreNoFilesAreRefused) {
  // There is not even a Contents folder here, so the result is missing information, not malformed
  // data.
  std::filesystem::create_directories(folder_ / "Empty.app");
  EXPECT_EQ(CoreServices::LSRegisterURL(url(folder_ / "Empty.app"), true), CoreServices::kLSNoRegistrationInfoErr);
  EXPECT_EQ(CoreServices::LSRegisterURL(*Foundation::URL::fromString("https://example.com/Example.app"), true),
            CoreServices::kParamErr);
}

}  // namespace
