/*
 * Drives the keychain wrapper against an in-memory service and checks, call by call, the value or
 * error it gives, the operations it sent to the service and the lines it logged. The fixture's two
 * wrappers share one service, so a test can seed an item, queue a failure for the next operation
 * of one kind, and read the calls back afterwards. Shared items carry an access group and legacy
 * ones none, under the same account and service. The last tests cover how that group is picked
 * from the entitlement list and that the lookup runs late and only once.
 */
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

constexpr const char* kKeychainGroup = "team.com.tolvane.shared";
// The fields run group, service, account, while the keychain methods take the account before the
// service. Only the group tells this item from `kLegacy`, so a shared call that dropped its group
// would reach the wrong item.
const Security::GenericPasswordItem kShared{kKeychainGroup, "service", "account"};
const Security::GenericPasswordItem kLegacy{std::nullopt, "service", "account"};

class KeychainTest : public ::testing::Test {
 protected:
  void SetUp() override { Log::setBufferLogs(Log::BufferSettings{100}); }

  // Runs `operation` and returns the failure reason and status of the
  // error it throws (status 0 for an error that is not an `OSError`).
  template <class F>
  std::pair<std::string, int> failure(F operation) {
    // Handlers are tried in order, so the one that can report a status stands ahead of the general
    // one. An exception of another type passes through to the test framework.
    try {
      operation();
    } catch (const OSError& error) {
      return {error.failureReasonMessage().unredacted(), error.status()};
    } catch (const TolvaneError& error) {
      return {error.failureReasonMessage().unredacted(), 0};
    }
    // Reached only when `operation` returns normally. The failure is recorded but the test runs
    // on, and the empty pair then fails the caller's comparison too.
    ADD_FAILURE() << "no error";
    return {};
  }

  ::tolvane::testing::LoggingScope logging_;
  // Declared ahead of the keychains because members are initialised in declaration order and both
  // take this pointer.
  std::shared_ptr<InMemoryKeychain> service_ = std::make_shared<InMemoryKeychain>();
  Keychain keychain_{service_, kKeychainGroup};
  Keychain withoutGroup_{service_, std::nullopt};
};

// Without a group a read reports the same status as a missing item, while a save throws an error
// that carries no status, which `failure` turns into 0.
TEST_F(KeychainTest, WithoutASharedGroupReadsAreNotFoundAndSavesFail) {
  EXPECT_EQ(failure([&] { withoutGroup_.readSharedString("account", "service"); }),
            (std::pair<std::string, int>{"No shared keychain access group is available", -25300}));
  EXPECT_EQ(failure([&] { withoutGroup_.saveSharedString("v", "account", "service"); }),
            (std::pair<std::string, int>{"No shared keychain access group is available", 0}));
  // The missing group is noticed before the service is asked for anything.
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
  // The first save tries an update, finds nothing and adds. The second save's update succeeds, so
  // no add follows. The last entry is the read.
  EXPECT_THAT(operations, ElementsAre(Operation::update, Operation::add, Operation::update, Operation::copyMatching));
  EXPECT_THAT(::tolvane::testing::loggedLines(), IsEmpty());
}

TEST_F(KeychainTest, FailedCallsThrowTheirStatusAndLogItButNotFoundIsSilent) {
  EXPECT_EQ(failure([&] { keychain_.readSharedString("account", "service"); }),
            (std::pair<std::string, int>{"Cannot find an item in the shared keychain", -25300}));
  EXPECT_EQ(failure([&] { keychain_.readString("account", "service"); }),
            (std::pair<std::string, int>{"Cannot find an item in the Keychain", -25300}));
  // Checked before the forced failures, so that the two records counted below can come only from
  // them.
  EXPECT_THAT(::tolvane::testing::loggedLines(), IsEmpty());

  // The item is still absent, yet the forced status replaces the natural "not found", which turns
  // a silent error into a logged one.
  service_->failNext(Operation::copyMatching, Security::errSecInteractionNotAllowed);
  EXPECT_EQ(failure([&] { keychain_.readSharedString("account", "service"); }),
            (std::pair<std::string, int>{"Cannot read an item from the shared keychain", -25308}));
  service_->failNext(Operation::update, Security::errSecAuthFailed);
  EXPECT_EQ(failure([&] { keychain_.saveSharedString("v", "account", "service"); }),
            (std::pair<std::string, int>{"Cannot update an item in the shared keychain", -25293}));
  auto records = ::tolvane::testing::loggedRecords();
  // An assertion that stops the test, since the lines below index both records.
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
  // Unlike a shared save, a legacy save reads first and then chooses: read and add for "first",
  // read and update for "second". The fifth entry is the test's own read.
  EXPECT_THAT(operations, ElementsAre(Operation::copyMatching, Operation::add, Operation::copyMatching,
                                      Operation::update, Operation::copyMatching));
  EXPECT_THAT(::tolvane::testing::loggedLines(), IsEmpty());

  // The account "other" has no item yet, so the save gets as far as the add. With "account" it
  // would update, and the queued failure would stay unused.
  service_->failNext(Operation::add, Security::errSecIO);
  EXPECT_EQ(failure([&] { keychain_.saveString("x", "other", "service"); }).first,
            "Cannot create a new item in the Keychain");
  EXPECT_THAT(::tolvane::testing::loggedLines(), ElementsAre("[macos-utils] Cannot create a new item in the Keychain"));
}

TEST_F(KeychainTest, BytesThatAreNotTextAreRefusedWithoutALogLine) {
  // 0xC3 opens a two-byte UTF-8 sequence, but 0x28 is not a continuation byte. The 0xFF below
  // cannot occur in UTF-8 at all.
  service_->setItem(kShared, Foundation::Data{0xC3, 0x28});
  service_->setItem(kLegacy, Foundation::Data{0xFF});
  EXPECT_EQ(failure([&] { keychain_.readSharedString("account", "service"); }).first,
            "Cannot present data as a string");
  EXPECT_EQ(failure([&] { keychain_.readString("account", "service"); }).first, "Cannot present data as a string");
  // The same bad bytes in the other direction: the string is refused on its way in, with a message
  // of its own.
  EXPECT_EQ(failure([&] { keychain_.saveSharedString("\xC3\x28", "account", "service"); }).first,
            "Cannot present a string as data");
  EXPECT_THAT(::tolvane::testing::loggedLines(), IsEmpty());
}

TEST_F(KeychainTest, ALegacyCreateThatFindsTheItemMadeMeanwhileUpdatesIt) {
  // Another writer makes the item between the read and the create.
  service_->setItem(kLegacy, Foundation::Data::fromString("theirs"));
  // The read is made to miss an item that does exist, so the save goes on to an add that collides
  // with it.
  service_->failNext(Operation::copyMatching, Security::errSecItemNotFound);
  keychain_.saveString("ours", "account", "service");
  EXPECT_EQ(service_->item(kLegacy), Foundation::Data::fromString("ours"));
  std::vector<Operation> operations;
  for (const auto& call : service_->calls()) operations.push_back(call.operation);
  // The collision is not reported as an error: the save falls back to an update, which overwrites
  // "theirs".
  EXPECT_THAT(operations, ElementsAre(Operation::copyMatching, Operation::add, Operation::update));
  EXPECT_THAT(::tolvane::testing::loggedLines(), IsEmpty());

  // A duplicate whose update fails too reports the update's failure.
  service_->failNext(Operation::add, Security::errSecDuplicateItem);
  service_->failNext(Operation::update, Security::errSecAuthFailed);
  // `createItem` is called directly and so skips the read. The error names the update and its
  // status, not the duplicate that led to it.
  EXPECT_EQ(failure([&] { keychain_.createItem(Foundation::Data::fromString("x"), "account", "service"); }),
            (std::pair<std::string, int>{"Cannot update an item in the Keychain", -25293}));
  EXPECT_EQ(service_->item(kLegacy), Foundation::Data::fromString("ours"));
}

TEST_F(KeychainTest, TheSharedGroupIsTheFirstEntitlementEntryOfTheSharedSuffix) {
  struct Case {
    const char* name;
    // An empty optional means that the entitlement is absent, which logs a different line from a
    // list without a match.
    SharedKeychainAccessGroup::Entitlement entitlement;
    std::optional<std::string> group;
    std::vector<std::string> logged;
  };
  // In the last case one entry has the shared name in its middle and the other lacks a team
  // prefix. Neither matches: an entry must end in the name and have a prefix before it.
  const std::vector<Case> cases{
      {"one group", std::vector<std::string>{"TEAM1.com.tolvane.shared"}, "TEAM1.com.tolvane.shared", {}},
      {"several groups, the first match wins",
       std::vector<std::string>{"TEAM1.com.tolvane.other", "TEAM1.com.tolvane.shared", "TEAM2.com.tolvane.shared"},
       "TEAM1.com.tolvane.shared",
       {}},
      {"no entitlement",
       std::nullopt,
       std::nullopt,
       {"[macos-app] The app has no keychain-access-groups entitlement, cannot resolve the shared access group"}},
      {"no entry of the suffix",
       std::vector<std::string>{"TEAM1.com.tolvane.shared.extra", "com.tolvane.shared"},
       std::nullopt,
       {"[macos-app] The shared keychain access group is missing from the app's keychain-access-groups "
        "entitlement"}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    // Starts the buffer afresh for each case; otherwise the fourth case would also see the line
    // logged by the third.
    Log::setBufferLogs(Log::BufferSettings{100});
    EXPECT_EQ(SharedKeychainAccessGroup::resolve(test.entitlement), test.group);
    EXPECT_EQ(::tolvane::testing::loggedLines(), test.logged);
  }
  Log::setBufferLogs(Log::BufferSettings{100});
  SharedKeychainAccessGroup::resolve(std::vector<std::string>{"A.one", "B.two"});
  auto records = ::tolvane::testing::loggedRecords();
  ASSERT_EQ(records.size(), 1u);
  // The record lists the entries that were looked through, so a wrong entitlement can be diagnosed
  // from the log.
  EXPECT_THAT(records[0].text, HasSubstr("Groups"));
  EXPECT_THAT(records[0].text, HasSubstr("B.two"));
}

TEST_F(KeychainTest, AProcessWithoutTheEntitlementResolvesOnceAndFindsNothingShared) {
  int resolved = 0;
  // Counts its calls, to show when and how often the group is resolved.
  auto group = std::make_shared<SharedKeychainAccessGroup>([&resolved]() -> SharedKeychainAccessGroup::Entitlement {
    ++resolved;
    return std::nullopt;
  });
  Keychain keychain(service_, group);
  // Building the keychain does not resolve the group; the first shared call does.
  EXPECT_EQ(resolved, 0);
  EXPECT_EQ(failure([&] { keychain.readSharedString("account", "service"); }),
            (std::pair<std::string, int>{"No shared keychain access group is available", -25300}));
  EXPECT_THAT(
      ::tolvane::testing::loggedLines(),
      ElementsAre(
          "[macos-app] The app has no keychain-access-groups entitlement, cannot resolve the shared access group"));
  EXPECT_EQ(failure([&] { keychain.saveSharedString("v", "account", "service"); }),
            (std::pair<std::string, int>{"No shared keychain access group is available", 0}));
  EXPECT_EQ(failure([&] { keychain.readSharedString("account", "service"); }).second, -25300);
  // Three shared calls leave one line and one resolution, so an outcome of "no group" is
  // remembered just as a found group would be.
  EXPECT_EQ(::tolvane::testing::loggedLines().size(), 1u);
  EXPECT_EQ(resolved, 1);
  EXPECT_TRUE(service_->calls().empty());
}

TEST_F(KeychainTest, AResolvedGroupNamesTheSharedItems) {
  auto group = std::make_shared<SharedKeychainAccessGroup>(
      []() -> SharedKeychainAccessGroup::Entitlement { return std::vector<std::string>{kKeychainGroup}; });
  Keychain keychain(service_, group);
  keychain.saveSharedString("value", "account", "service");
  // Read through the service under the full item key, which proves that the resolved group was
  // part of the save.
  EXPECT_EQ(service_->item(kShared), Foundation::Data::fromString("value"));
  EXPECT_EQ(keychain.sharedAccessGroup(), kKeychainGroup);
}

}  // namespace
}  // namespace tolvane
