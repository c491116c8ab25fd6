/*
 * Runs DatabasePassphrase against an in-memory keychain, a manual clock and a replaceable random
 * source. A read looks in the shared store, then in the legacy one, and creates a key when neither
 * holds a usable one; the tests pin what is written, what is logged and which failures are
 * retried. The rule behind most of them is that a failed or unusable read must not lead to a new
 * key, because a database encrypted under the old key could then no longer be opened. Failures are
 * scripted with failNext, and each is used up by one later call of the same operation.
 */
#include "TolvaneDesktopApp/Launch/DatabasePassphrase.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "Foundation/Error.hpp"
#include "LaunchTestSupport.hpp"
#include "Security/SecRandom.hpp"
#include "SecurityTesting/InMemoryKeychain.hpp"
#include "TolvaneKitTesting/Blocking.hpp"
#include "TolvaneKitTesting/ManualClock.hpp"
#include "TolvaneLog/CommonError.hpp"
#include "TolvaneLog/TolvaneError.hpp"
#include "TolvaneLogTesting/RecordingSystemLog.hpp"
#include "TolvaneMacOSUtils/OSError.hpp"

namespace tolvane {
namespace {

using namespace std::chrono_literals;
using Security::testing::InMemoryKeychain;
using Operation = Security::testing::InMemoryKeychain::Operation;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

constexpr const char* kGroup = "team.com.tolvane.shared";
// Must agree with services() for the production flavor, which the fixture uses; otherwise the
// tests would look at an item the code does not touch.
const Security::GenericPasswordItem kSharedItem{kGroup, "com.tolvane.macos", "database_key"};
// Has no access group, matching what Keychain builds for its unshared items.
const Security::GenericPasswordItem kLegacyItem{std::nullopt, "Tolvane Beta", "database_key"};

// Sixty-four hex digits stand for 32 bytes. Uppercase digits are refused because the key is used
// as text, where a change of case would give a different passphrase.
bool isLowercaseHex64(const std::string& text) {
  return text.size() == 64 &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The placeholder cannot pass for a hex key, so a missing item fails the comparisons with readable
// output.
std::string textOf(const std::optional<Foundation::Data>& data) { return data ? data->toString() : "<none>"; }

class DatabasePassphraseTest : public ::testing::Test {
 protected:
  void SetUp() override { Log::setBufferLogs(Log::BufferSettings{100}); }

  // The default bundle identifier is the edition that also writes the legacy store. The random
  // source is copied here, so a test that replaces random_ must do so before calling this.
  DatabasePassphrase passphrase(std::optional<std::string> group = kGroup,
                                std::optional<std::string> bundleIdentifier = "com.tolvane-m.macos") {
    return DatabasePassphrase(Keychain(keychain_, std::move(group)), BuildFlavor::production,
                              std::move(bundleIdentifier), clock_, random_);
  }

  // Reads on the shared pool, moving the clock on each time the read
  // sleeps, until it ends.
  std::string read(const DatabasePassphrase& subject) {
    // The lambda holds its own copy of the subject, so the task does not depend on the caller's
    // reference.
    auto task = startTask([subject]() { return subject.read(); });
    while (!task.isFinished()) {
      // Time moves only while a read is asleep. Advancing it at other moments would inflate the
      // elapsed time that the retry test compares with exactly 1000 ms.
      if (clock_->sleeperCount() > 0) clock_->advance(500ms);
      std::this_thread::yield();
    }
    // Rethrows the error of a failed read, which is what the failure tests catch.
    return ::tolvane::testing::waitForValue(task);
  }

  std::vector<std::string> lines() const { return ::tolvane::testing::loggedLines(); }

  // No record may carry a key or a passphrase.
  void expectNoSecretLogged(const std::vector<std::string>& secrets) const {
    // Searches the whole record text, not just its first line, because metadata is part of the
    // text and could carry a key as well.
    for (const auto& record : ::tolvane::testing::loggedRecords()) {
      for (const auto& secret : secrets) EXPECT_THAT(record.text, ::testing::Not(HasSubstr(secret)));
    }
  }

  ::tolvane::testing::LoggingScope logging_;
  // Shared with the Keychain under test, so a test can plant items beforehand and inspect the
  // stores and calls afterwards.
  std::shared_ptr<InMemoryKeychain> keychain_ = std::make_shared<InMemoryKeychain>();
  std::shared_ptr<::tolvane::testing::ManualClock> clock_ = std::make_shared<::tolvane::testing::ManualClock>();
  DatabasePassphrase::RandomSource random_ = Security::SecRandomCopyBytes;
};

TEST_F(DatabasePassphraseTest, PassphraseIsTheDigestOfKeyAndApplicationConstant) {
  // Fixed vectors: they change only if the application constant does, which
  // would change every user's passphrase.
  EXPECT_EQ(DatabasePassphrase::passphrase(std::string(63, '0') + "1"),
            "a37b4f46b8f2400f2e41626fb17daca4e471cb55e78f6d3261fd60260af31b26");
  EXPECT_EQ(DatabasePassphrase::passphrase("9f8f60264a92a01d2fe69c38d4d41e0760795e47a187fcc9762d21e1f6ef75f2"),
            "884971d1d786319d8682150bd86579735ddb704c52ffbe3d2d10b9f0c32ad6a7");
}

TEST_F(DatabasePassphraseTest, FirstStartCreatesOneKeyInBothStoresAndTheSecondStartReadsIt) {
  auto subject = passphrase();
  std::string first = read(subject);

  auto key = textOf(keychain_->item(kSharedItem));
  EXPECT_TRUE(isLowercaseHex64(key)) << "a 64-digit key";
  // Both stores must hold the same key, so that a later start derives the same passphrase
  // whichever one it reads.
  EXPECT_EQ(textOf(keychain_->item(kLegacyItem)), key);
  EXPECT_EQ(keychain_->attributes(kSharedItem),
            (Security::ItemAttributes{Security::Accessibility::afterFirstUnlock, false}));
  EXPECT_TRUE(isLowercaseHex64(first));
  EXPECT_EQ(first, DatabasePassphrase::passphrase(key));
  EXPECT_THAT(lines(), ElementsAre("[macos-app] Creating database key..."));

  // The same passphrase and an unchanged log show that the second read found the stored key and
  // did not create another.
  EXPECT_EQ(read(subject), first);
  EXPECT_THAT(lines(), ElementsAre("[macos-app] Creating database key..."));
  expectNoSecretLogged({key, first});
}

TEST_F(DatabasePassphraseTest, AnEditionWithoutTheLegacyNameWritesOnlyTheSharedStore) {
  // The passphrase is ignored, since only the writes matter here. This bundle identifier is the
  // one without a legacy name.
  read(passphrase(kGroup, "com.tolvane.macos"));
  EXPECT_TRUE(keychain_->item(kSharedItem));
  EXPECT_FALSE(keychain_->item(kLegacyItem));
}

TEST_F(DatabasePassphraseTest, LegacyKeyIsCopiedIntoTheSharedStoreAndKept) {
  // Deliberately not 64 hex digits: an existing key is used as it stands, whatever its length or
  // form.
  std::string legacy = "legacy-key-of-an-earlier-build";
  keychain_->setItem(kLegacyItem, Foundation::Data::fromString(legacy));

  std::string result = read(passphrase());

  EXPECT_EQ(result, DatabasePassphrase::passphrase(legacy));
  EXPECT_EQ(textOf(keychain_->item(kSharedItem)), legacy);
  // The legacy copy stays after the migration, so a build that reads only that store still finds
  // its key.
  EXPECT_EQ(textOf(keychain_->item(kLegacyItem)), legacy);
  EXPECT_THAT(lines(), ElementsAre("[macos-app] Migrated database key into the shared keychain access group"));
  expectNoSecretLogged({legacy, result});
}

TEST_F(DatabasePassphraseTest, WithoutASharedGroupTheLegacyKeyIsUsedAndTheFailedMigrationLogged) {
  keychain_->setItem(kLegacyItem, Foundation::Data::fromString("legacy"));
  // Keychain reports the missing group as a missing item, so the read moves on to the legacy
  // store. Saving to the shared store then throws, but that is only logged, because the key in
  // hand is good.
  EXPECT_EQ(read(passphrase(std::nullopt)), DatabasePassphrase::passphrase("legacy"));
  EXPECT_THAT(lines(), ElementsAre("[macos-app] Failed to migrate database key into the shared keychain access group"));
}

// Says which store starts with the tombstone; the other starts empty. The name becomes part of the
// test's name, so it may hold only letters, digits and underscores.
struct TombstoneCase {
  const char* name;
  bool inShared;
};

class DatabasePassphraseTombstoneTest : public DatabasePassphraseTest,
                                        public ::testing::WithParamInterface<TombstoneCase> {};

TEST_P(DatabasePassphraseTombstoneTest, ATombstoneGivesANewKeyWrittenOverIt) {
  const auto& item = GetParam().inShared ? kSharedItem : kLegacyItem;
  // A tombstone is ordinary readable text, so it has to be recognized by its value. Treated as a
  // key, it would give a passphrase that anyone knowing the marker could compute.
  keychain_->setItem(item, Foundation::Data::fromString("com.tolvane-m.deleted"));

  std::string result = read(passphrase());

  auto key = textOf(keychain_->item(kSharedItem));
  EXPECT_TRUE(isLowercaseHex64(key));
  EXPECT_EQ(result, DatabasePassphrase::passphrase(key));
  // Both stores end up with the new key, whichever one held the tombstone, so no marker is left
  // for a later read to find.
  EXPECT_EQ(textOf(keychain_->item(kLegacyItem)), key);
  // The tombstone is never migrated and no line announces a first start.
  EXPECT_THAT(lines(), ::testing::IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Stores, DatabasePassphraseTombstoneTest,
                         ::testing::Values(TombstoneCase{"shared", true}, TombstoneCase{"legacy", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DatabasePassphraseTest, ASharedKeyThatIsNotTextSignalsKeyLossWithoutANewKey) {
  // FF and FE do not occur in UTF-8, so the conversion to a string fails although the keychain
  // read itself succeeds.
  keychain_->setItem(kSharedItem, Foundation::Data{0xFF, 0xFE, 0x41});
  EXPECT_EQ(read(passphrase()), "");
  EXPECT_EQ(keychain_->count(), 1u);
  EXPECT_EQ(keychain_->item(kSharedItem), (Foundation::Data{0xFF, 0xFE, 0x41}));
  // Only lookups are allowed: an update or an add here would destroy bytes that might still be
  // recovered.
  for (const auto& call : keychain_->calls()) EXPECT_EQ(call.operation, Operation::copyMatching);
  EXPECT_THAT(lines(), ElementsAre("[macos-app] Database key is unusable, signalling key loss"));
}

// The timeline is a failure at 0 ms, a second failure at 500 ms and success at 1000 ms, so the
// third attempt is the last that can still save the start.
TEST_F(DatabasePassphraseTest, TransientFailuresAreRetriedTwiceHalfASecondApart) {
  keychain_->setItem(kSharedItem, Foundation::Data::fromString("stored-key"));
  keychain_->failNext(Operation::copyMatching, Security::errSecInteractionNotAllowed);
  keychain_->failNext(Operation::copyMatching, Security::errSecInteractionNotAllowed);
  auto start = clock_->now();

  EXPECT_EQ(read(passphrase()), DatabasePassphrase::passphrase("stored-key"));

  EXPECT_EQ(clock_->now() - start, 1000ms);
  // Each failed read is the keychain's error record, then the retry's
  // warning.
  auto records = ::tolvane::testing::loggedRecords();
  std::vector<std::string> warnings;
  for (const auto& record : records) {
    // The keychain logs its own error for each failed read, so records at other levels are checked
    // against that message and only the warnings are counted.
    if (record.level != Log::Level::warning) {
      EXPECT_EQ(record.firstLine, "[macos-app] Cannot read an item from the shared keychain");
      continue;
    }
    EXPECT_EQ(record.firstLine, "[macos-app] Failed to read database key, retrying...");
    warnings.push_back(record.text);
  }
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_THAT(warnings[0], HasSubstr("\tAttempt: 1"));
  EXPECT_THAT(warnings[1], HasSubstr("\tAttempt: 2"));
}

TEST_F(DatabasePassphraseTest, TheThirdTransientFailureFailsTheStartWithoutANewKey) {
  // Three failures match the three attempts; a fourth attempt would find an empty store and could
  // create a key.
  for (int i = 0; i < 3; ++i) keychain_->failNext(Operation::copyMatching, Security::errSecInteractionNotAllowed);
  try {
    read(passphrase());
    FAIL() << "the read must fail";
  } catch (const OSError& error) {
    EXPECT_EQ(error.status(), Security::errSecInteractionNotAllowed);
  }
  // The store was empty from the start and must stay so: an unreadable keychain does not prove
  // that no key exists.
  EXPECT_EQ(keychain_->count(), 0u);
  EXPECT_THAT(lines(), ElementsAre("[macos-app] Cannot read an item from the shared keychain",
                                   "[macos-app] Failed to read database key, retrying...",
                                   "[macos-app] Cannot read an item from the shared keychain",
                                   "[macos-app] Failed to read database key, retrying...",
                                   "[macos-app] Cannot read an item from the shared keychain",
                                   "[macos-app] Failed to read database key, failing startup to protect the database"));
}

// The parameter is a status that waiting would not change, unlike the transient one in the tests
// above.
class DatabasePassphraseFinalStatusTest : public DatabasePassphraseTest,
                                          public ::testing::WithParamInterface<Security::OSStatus> {};

TEST_P(DatabasePassphraseFinalStatusTest, IsNotRetriedAndFailsTheStart) {
  keychain_->failNext(Operation::copyMatching, GetParam());
  try {
    read(passphrase());
    FAIL() << "the read must fail";
  } catch (const OSError& error) {
    EXPECT_EQ(error.status(), GetParam());
  }
  // A single call shows that there was no retry and also no fallback to the legacy store.
  EXPECT_EQ(keychain_->calls().size(), 1u);
  EXPECT_EQ(keychain_->count(), 0u);
  EXPECT_THAT(lines(), ElementsAre("[macos-app] Cannot read an item from the shared keychain",
                                   "[macos-app] Failed to read database key, failing startup to protect the database"));
}

INSTANTIATE_TEST_SUITE_P(UserCancelledAndAuthenticationFailed, DatabasePassphraseFinalStatusTest,
                         ::testing::Values(Security::errSecUserCanceled, Security::errSecAuthFailed));

TEST_F(DatabasePassphraseTest, CancellationDuringARetryEndsTheRead) {
  keychain_->failNext(Operation::copyMatching, Security::errSecInteractionNotAllowed);
  auto subject = passphrase();
  auto task = startTask([subject]() { return subject.read(); });
  // Waits until the read is in its retry pause, so that the cancellation lands there and not
  // before the first attempt. The clock is not advanced, so the pause cannot end by itself.
  ASSERT_TRUE(clock_->waitForSleepers(1));
  task.cancel();
  EXPECT_THROW(::tolvane::testing::waitForValue(task), Foundation::CancellationError);
  EXPECT_EQ(keychain_->count(), 0u);
}

TEST_F(DatabasePassphraseTest, RandomBytesUnavailableFailsTheStart) {
  // Set before passphrase() is called, because the subject takes its copy of the source at that
  // point.
  random_ = [](std::size_t, std::uint8_t*) -> Security::OSStatus { return Security::errSecIO; };
  try {
    read(passphrase());
    FAIL() << "the read must fail";
  } catch (const TolvaneError& error) {
    EXPECT_EQ(error.failureReasonMessage().unredacted(), "Could not generate database key");
    // The outer error says which step failed and the inner one keeps the system status. The cast
    // gives null for another type, and the assertion then stops the test before the pointer is
    // used.
    const auto* underlying = dynamic_cast<const OSError*>(error.underlyingError().get());
    ASSERT_NE(underlying, nullptr);
    EXPECT_EQ(underlying->failureReasonMessage().unredacted(), "Could not generate secure password");
    EXPECT_EQ(underlying->status(), Security::errSecIO);
  }
  EXPECT_EQ(keychain_->count(), 0u);
}

// The failures are used in call order. Both reads find nothing, so a key is made; the shared save
// stops at its failed update, and the legacy save stops at the read it makes to see whether the
// item exists. With neither copy stored, going on would encrypt the database under a key that is
// lost at exit.
TEST_F(DatabasePassphraseTest, ANewKeyThatNoStoreAcceptsFailsTheStart) {
  keychain_->failNext(Operation::update, Security::errSecIO);
  keychain_->failNext(Operation::copyMatching, Security::errSecItemNotFound);  // shared read
  keychain_->failNext(Operation::copyMatching, Security::errSecItemNotFound);  // legacy read
  keychain_->failNext(Operation::copyMatching, Security::errSecIO);            // legacy save's read
  try {
    read(passphrase());
    FAIL() << "the read must fail";
  } catch (const TolvaneError& error) {
    EXPECT_EQ(error.failureReasonMessage().unredacted(), "Could not persist a new database key to the keychain");
  }
  auto logged = lines();
  // Searches for the line instead of matching the whole log, because the keychain's own error
  // records are mixed in.
  EXPECT_NE(std::find(logged.begin(), logged.end(),
                      "[macos-app] Failed to persist new database key to the shared keychain access group"),
            logged.end());
  EXPECT_NE(
      std::find(logged.begin(), logged.end(), "[macos-app] Failed to persist new database key to the legacy keychain"),
      logged.end());
}

// Staging has the same legacy name that the fixture uses for production, while internal and
// development have names of their own in both stores.
TEST_F(DatabasePassphraseTest, ServicesFollowTheBuildFlavor) {
  EXPECT_EQ(DatabasePassphrase::services(BuildFlavor::production).shared, "com.tolvane.macos");
  EXPECT_EQ(DatabasePassphrase::services(BuildFlavor::staging).legacy, "Tolvane Beta");
  EXPECT_EQ(DatabasePassphrase::services(BuildFlavor::internal).shared, "com.tolvane.macos.internal");
  EXPECT_EQ(DatabasePassphrase::services(BuildFlavor::internal).legacy, "Tolvane M Internal");
  EXPECT_EQ(DatabasePassphrase::services(BuildFlavor::development).shared, "com.tolvane.macos.development");
  EXPECT_EQ(DatabasePassphrase::services(BuildFlavor::development).legacy, "Tolvane M Development");
}

// The subject is destroyed at the end of the inner block, before the provider is first called, so
// a provider that kept a reference to it would read a dead object.
TEST_F(DatabasePassphraseTest, TheProviderReadsThroughACopy) {
  std::function<Async<std::string>()> provider;
  {
    auto subject = passphrase();
    provider = subject.provider();
  }
  auto task = startTask([provider]() { return provider(); });
  EXPECT_TRUE(isLowercaseHex64(::tolvane::testing::waitForValue(task)));
}

}  // namespace
}  // namespace tolvane
