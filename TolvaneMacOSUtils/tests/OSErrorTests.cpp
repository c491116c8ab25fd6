#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "TolvaneLog/CommonError.hpp"
#include "TolvaneLog/ErrorReports.hpp"
#include "TolvaneLog/MetadataSerializable.hpp"
#include "TolvaneLog/SensitiveDataRedactor.hpp"
#include "TolvaneMacOSUtils/Log+DesktopUtils.hpp"
#include "TolvaneMacOSUtils/OSError.hpp"

using namespace tolvane;
using CoreFoundation::PropertyList;

namespace {

class OSErrorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SensitiveDataRedactor::setSharedForTesting(
        std::make_shared<SensitiveDataRedactor>(SensitiveDataRedactor::makeSystemLabels("alice", "studio", {})));
  }
  void TearDown() override { SensitiveDataRedactor::setSharedForTesting(nullptr); }

  // The report of a module error (the overload for the error protocol).
  static PropertyList::Dictionary report(const TolvaneError& error, bool redact) {
    return Log::serializeForLogMetadata(error, redact);
  }
  static const PropertyList::Dictionary& dictionary(const PropertyList& value) {
    return std::get<PropertyList::Dictionary>(value.storage);
  }
};

TEST(DesktopUtilsDomainTest, FilesRecordsUnderMacosUtils) {
  Log::Domains::DesktopUtils domain;
  const Log::Domain& asDomain = domain;
  EXPECT_EQ(asDomain.id(), "macos-utils");
  EXPECT_EQ(Log::Domains::DesktopUtils::staticId(), "macos-utils");
  EXPECT_EQ(asDomain.baseCode(), 100000);
  EXPECT_EQ(asDomain.emoji(), "\U0001F9F0");
  EXPECT_EQ(asDomain.logger().category, "macos-utils");
  EXPECT_EQ(asDomain.logger().subsystem, Log::currentBundleIdentifier());
  EXPECT_EQ(&asDomain.logger(), &Log::Domains::DesktopUtils().logger());
}

TEST_F(OSErrorTest, BridgesWithTheModulesDomainAndCode) {
  OSError error(-25300, "Unable to read the keychain item");
  EXPECT_EQ(error.status(), -25300);
  EXPECT_EQ(error.errorDomain(), Log::currentBundleIdentifier() + ".macos-utils.error");
  EXPECT_EQ(error.errorCode(), 100000);
  EXPECT_TRUE(error.attachments().empty());
  ASSERT_TRUE(error.helpAnchorMessage());
  EXPECT_EQ(error.helpAnchorMessage()->unredacted(), "The item could not be found in the keychain.");
}

TEST_F(OSErrorTest, MetadataKeepsTheStatusCodeWhenRedacting) {
  OSError error(-25300, "Unable to read alice's item");
  auto report = OSErrorTest::report(error, true);
  EXPECT_EQ(report.at("Status code"), PropertyList(CoreFoundation::Number::int32(-25300)));
  EXPECT_EQ(report.at("Reason"), PropertyList(std::string("Unable to read <redacted_username>'s item")));
  EXPECT_TRUE(report.contains("Help"));
  EXPECT_FALSE(report.contains("Domain"));
  EXPECT_FALSE(report.contains("Code location"));

  auto unredacted = OSErrorTest::report(error, false);
  EXPECT_EQ(unredacted.at("Domain"), PropertyList(std::string("macos-utils")));
  EXPECT_TRUE(unredacted.contains("Code location"));
  EXPECT_EQ(unredacted.at("Status code"), PropertyList(CoreFoundation::Number::int32(-25300)));
}

TEST_F(OSErrorTest, AStatusWithoutTextHasNoHelp) {
  OSError error(-9999, "Unable to select input source");
  EXPECT_FALSE(error.helpAnchorMessage());
  auto report = OSErrorTest::report(error, false);
  EXPECT_FALSE(report.contains("Help"));
  EXPECT_EQ(report.at("Status code"), PropertyList(CoreFoundation::Number::int32(-9999)));
}

TEST_F(OSErrorTest, TheStatusCodeTravelsWhereverTheReportIsMade) {
  auto osError = std::make_shared<OSError>(-50, "Unable to set the volume");
  // As a metadata value.
  EXPECT_TRUE(dictionary(Log::errorMetadataForm(*osError, true)).contains("Status code"));
  // Nested under another error.
  CommonError<Log::Domains::DesktopUtils> outer(Log::Domains::DesktopUtils{}, "Unable to change the device",
                                                std::nullopt, std::nullopt, std::nullopt, osError);
  auto report = OSErrorTest::report(outer, true);
  EXPECT_EQ(dictionary(report.at("Underlying")).at("Status code"), PropertyList(CoreFoundation::Number::int32(-50)));
  EXPECT_FALSE(report.contains("Status code"));
}

}  // namespace
