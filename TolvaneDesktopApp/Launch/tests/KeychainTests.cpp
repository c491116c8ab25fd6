#include "TolvaneDesktopApp/Launch/Keychain.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "LaunchTestSupport.hpp"
#include "SecurityTesting/InMemoryKeychain.hpp"
#include "TolvaneLog/TolvaneError.hpp"
#include "TolvaneLogTesting/RecordingSystemLog.hpp"
#include "TolvaneMacOSUtils/OSError.hpp"

namespace tolvane {
namespace {

using Security::testing::InMemoryKeychain;
using Operation = Security::testing::InMemoryKeychain::Operation;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

constexpr const char* kGroup = "team.com.tolvane.shared";
const Security::GenericPasswordItem kShared{kGroup, "service", "account"};
const Security::GenericPasswordItem kLegacy{std::nullopt, "service", "account"};

class KeychainTest : public ::testing::Test {
 protected:
  void SetUp() override { Log::setBufferLogs(Log::BufferSettings{100}); }

  // Runs `operation` and returns the failure reason and status of the
  // error it throws (status 0 for an error that is not an `OSError`).
  template <class F>
  std::pair<std::string, int> failure(F operation) {
    try {
      operation();
    } catch (const OSError& error) {
      return {error.failureReasonMessage().unredacted(), error.status()};
    } catch (const TolvaneError& error) {
      return {error.failureReasonMessage().unredacted(), 0};
    }
    ADD_FAILURE() << "no error";
    return {};
  }

  ::tolvane::testing::LoggingScope logging_;
  std::shared_ptr<InMemoryKeychain> service_ = std::make_shared<InMemoryKeychain>();
  Keychain keychain_{service_, kGroup};
  Keychain withoutGroup_{service_, std::nullopt};
};

TEST_F(KeychainTest, WithoutASharedGroupReadsAreNotFoundAndSavesFail) {
  EXPECT_EQ(failure([&] { withoutGroup_.readSharedString("account", "service"); }),
            (std::pair<std::string, int>{"No shared keychain access group is available", -25300}));
  EXPECT_EQ(failure([&] { withoutGroup_.saveSharedString("v", "account", "service"); }),
            (std::pair<std::string, int>{"No shared keychain access group is available", 0}));
  EXPECT_TRUE(service_->calls().empty());
  EXPECT_THAT(::tolvane::testing::loggedLines(), IsEmpty());
}

TEST_F(KeychainTest, SharedSaveUpdatesOrAddsReadableAfterFirstUnlockAndNotSynchronised) {
  keychain_.saveSharedString("first", "account", "service");
  EXPECT_EQ(service_->attributes(kShared),
            (Security::ItemAttributes{Security::Accessibility::afterFirstUnlock, false}));
  keychain_.saveSharedString("second", "account", "service");
  EXPECT_EQ(keychain_.readSharedString("account", "service"), "second");
  std::vector<Operation> operations;
  for (const auto& call : service_->calls()) operations.push_back(call.operation);
  EXPECT_THAT(operations, ElementsAre(Operation::update, Operation::add, Operation::update, Operation::copyMatching));
  EXPECT_THAT(::tolvane::testing::loggedLines(), IsEmpty());
}

TEST_F(KeychainTest, FailedCallsThrowTheirStatusAndLogItButNotFoundIsSilent) {
  EXPECT_EQ(failure([&] { keychain_.readSharedString("account", "service"); }),
            (std::pair<std::string, int>{"Cannot find an item in the shared keychain", -25300}));
  EXPECT_EQ(failure([&] { keychain_.readString("account", "service"); }),
            (std::pair<std::string, int>{"Cannot find an item in the Keychain", -25300}));
  EXPECT_THAT(::tolvane::testing::loggedLines(), IsEmpty());

  service_->failNext(Operation::copyMatching, Security::errSecInteractionNotAllowed);
  EXPECT_EQ(failure([&] { keychain_.readSharedString("account", "service"); }),
            (std::pair<std::string, int>{"Cannot read an item from the shared keychain", -25308}));
  service_->failNext(Operation::update, Security::errSecAuthFailed);
  EXPECT_EQ(failure([&] { keychain_.saveSharedString("v", "account", "service"); }),
            (std::pair<std::string, int>{"Cannot update an item in the shared keychain", -25293}));
  auto records = ::tolvane::testing::loggedRecords();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].firstLine, "[macos-app] Cannot read an item from the shared keychain");
  EXPECT_THAT(records[0].text, HasSubstr("\tStatus: -25308"));
  EXPECT_EQ(records[1].firstLine, "[macos-app] Cannot update an item in the shared keychain");
}

TEST_F(KeychainTest, LegacySaveCreatesAMissingItemAndUpdatesAnExistingOne) {
  keychain_.saveString("first", "account", "service");
  keychain_.saveString("second", "account", "service");
  EXPECT_EQ(keychain_.readString("account", "service"), "second");
  std::vector<Operation> operations;
  for (const auto& call : service_->calls()) operations.push_back(call.operation);
  EXPECT_THAT(operations, ElementsAre(Operation::copyMatching, Operation::add, Operation::copyMatching,
                                      Operation::update, Operation::copyMatching));
  EXPECT_THAT(::tolvane::testing::loggedLines(), IsEmpty());

  service_->failNext(Operation::add, Security::errSecIO);
  EXPECT_EQ(failure([&] { keychain_.saveString("x", "other", "service"); }).first,
            "Cannot create a new item in the Keychain");
  EXPECT_THAT(::tolvane::testing::loggedLines(), ElementsAre("[macos-utils] Cannot create a new item in the Keychain"));
}

TEST_F(KeychainTest, BytesThatAreNotTextAreRefusedWithoutALogLine) {
  service_->setItem(kShared, Foundation::Data{0xC3, 0x28});
  service_->setItem(kLegacy, Foundation::Data{0xFF});
  EXPECT_EQ(failure([&] { keychain_.readSharedString("account", "service"); }).first,
            "Cannot present data as a string");
  EXPECT_EQ(failure([&] { keychain_.readString("account", "service"); }).first, "Cannot present data as a string");
  EXPECT_EQ(failure([&] { keychain_.saveSharedString("\xC3\x28", "account", "service"); }).first,
            "Cannot present a string as data");
  EXPECT_THAT(::tolvane::testing::loggedLines(), IsEmpty());
}

}  // namespace
}  // namespace tolvane
