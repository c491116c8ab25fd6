// The device tag fallback seed over the scripted keychain and user
// defaults in a temporary folder.
#include "TolvaneDesktopApp/BackendHost/DeviceTagFallbackSeed.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "BackendHostTesting.hpp"
#include "SecurityTesting/InMemoryKeychain.hpp"
#include "TolvaneKitTesting/ScopedEnvironment.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"

namespace tolvane {
namespace {

using Security::testing::InMemoryKeychain;
using Operation = InMemoryKeychain::Operation;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr const char* kGroup = "team.com.tolvane.shared";
constexpr const char* kLegacyService = "Tolvane";
// The service here is the one for production, the flavor that seed() passes. A test that goes by
// the running program's flavor has to build its own item instead.
const Security::GenericPasswordItem kShared{kGroup, "com.tolvane.macos", "device_tag_fallback_seed"};
// The legacy item has no access group, which keeps it apart from the shared one although both use
// the same account name.
const Security::GenericPasswordItem kLegacy{std::nullopt, kLegacyService, "device_tag_fallback_seed"};
constexpr const char* kNewSeed = "0b4c3a4e-5d1f-4e2a-9c3b-7a8d6e5f4c3b";

// Holds a scripted keychain and a defaults suite that outlive the seed objects made over them.
// What one read stores is therefore there for the next, even when each read goes through a new
// object.
class DeviceTagFallbackSeedTest : public ::testing::Test {
 protected:
  // Takes keychain_ and defaults_ as they are at the moment of the call, so a test that replaces
  // the keychain must do so first. Passing nullopt gives a keychain without the shared access
  // group. The generator returns a constant, which lets tests compare a new seed exactly.
  DeviceTagFallbackSeed seed(std::optional<std::string> group = std::string(kGroup)) {
    return DeviceTagFallbackSeed(DeviceTagFallbackSeed::Environment{Keychain(keychain_, std::move(group)), defaults_,
                                                                    BuildFlavor::production, kLegacyService,
                                                                    [] { return std::string(kNewSeed); }});
  }

  // Gives nullopt both for an absent key and for a value that is not a string; an empty string is
  // returned as it is.
  std::optional<std::string> storedDefault() const {
    auto value = defaults_->objectForKey("tolvane_DeviceTagFallbackSeed");
    if (!value || !value->get<std::string>()) return std::nullopt;
    return *value->get<std::string>();
  }
  std::optional<std::string> storedShared() const {
    auto value = keychain_->item(kShared);
    return value ? std::optional<std::string>(value->toString()) : std::nullopt;
  }
  // Lists the lookups since the keychain was made, over all reads so far and in order, found or
  // not. Other operations, such as storing an item, are left out.
  std::vector<Security::GenericPasswordItem> readItems() const {
    std::vector<Security::GenericPasswordItem> items;
    for (const auto& call : keychain_->calls()) {
      if (call.operation == Operation::copyMatching) items.push_back(call.item);
    }
    return items;
  }

  testing::RecordedLog log_;
  testing::TemporaryFolder folder_{"seed"};
  testing::ScopedEnvironment config_{"XDG_CONFIG_HOME", folder_.path().c_str()};
  // Opened after config_ has pointed XDG_CONFIG_HOME at the temporary folder. Declared any
  // earlier, the suite would be opened under the user's real configuration.
  std::shared_ptr<Foundation::NSUserDefaults> defaults_ =
      Foundation::NSUserDefaults::suite("com.tolvane-m.macos.tests", "seed");
  std::shared_ptr<InMemoryKeychain> keychain_ = std::make_shared<InMemoryKeychain>();
};

TEST_F(DeviceTagFallbackSeedTest, TheSharedItemComesFirst) {
  keychain_->setItem(kShared, Foundation::Data::fromString("shared-seed"));
  keychain_->setItem(kLegacy, Foundation::Data::fromString("legacy-seed"));
  defaults_->setObject(CoreFoundation::PropertyList("defaults-seed"), "tolvane_DeviceTagFallbackSeed");
  EXPECT_EQ(seed().read(), "shared-seed");
  // One lookup is enough: once the shared item gives a seed, the legacy item is not even asked
  // for.
  EXPECT_THAT(readItems(), ElementsAre(kShared));
  EXPECT_THAT(log_.lines(), IsEmpty());
}

TEST_F(DeviceTagFallbackSeedTest, ALegacyItemIsMigratedOnceAndKept) {
  keychain_->setItem(kLegacy, Foundation::Data::fromString("legacy-seed"));
  EXPECT_EQ(seed().read(), "legacy-seed");
  EXPECT_EQ(storedShared(), "legacy-seed");
  EXPECT_EQ(keychain_->item(kLegacy), Foundation::Data::fromString("legacy-seed"));
  EXPECT_THAT(log_.lines(),
              ElementsAre("[macos-app] Migrated device tag fallback seed into the shared keychain access group"));
  EXPECT_EQ(log_.entries("macos-app", Log::Level::info).size(), 1u);

  EXPECT_EQ(seed().read(), "legacy-seed");
  // The first read misses the shared item and goes on to the legacy one; the second finds the
  // migrated copy and stops there. That makes three lookups for two reads, and only one log line.
  EXPECT_THAT(readItems(), ElementsAre(kShared, kLegacy, kShared));
  // A seed found in the keychain is not copied into the defaults.
  EXPECT_EQ(storedDefault(), std::nullopt);
}

TEST_F(DeviceTagFallbackSeedTest, WithoutTheSharedGroupEveryReadTakesTheLegacyItemAndSaysTheMigrationFailed) {
  keychain_->setItem(kLegacy, Foundation::Data::fromString("legacy-seed"));
  auto withoutGroup = seed(std::nullopt);
  // The failed migration does not fail the read. Nothing records the failure either, so the second
  // read tries again and logs the same line again.
  EXPECT_EQ(withoutGroup.read(), "legacy-seed");
  EXPECT_EQ(withoutGroup.read(), "legacy-seed");
  EXPECT_THAT(
      log_.lines(),
      ElementsAre("[macos-app] Failed to migrate device tag fallback seed into the shared keychain access group",
                  "[macos-app] Failed to migrate device tag fallback seed into the shared keychain access "
                  "group"));
  // The one item is the legacy seed itself: neither attempt left a second item behind.
  EXPECT_EQ(keychain_->count(), 1u);
}

TEST_F(DeviceTagFallbackSeedTest, WithoutAKeychainSeedTheDefaultsCopyOrANewSeedIsStoredBack) {
  struct Case {
    const char* name;
    std::optional<std::string> shared;
    std::optional<std::string> defaults;
    std::string expected;
  };
  // An empty string and the deletion marker count as no seed, in the same way as a missing item.
  // With the marker in the keychain and "defaults-seed" in the defaults, the read gives
  // "defaults-seed" and writes it over the marker.
  const std::vector<Case> cases{
      {"nothing anywhere", std::nullopt, std::nullopt, kNewSeed},
      {"only the defaults copy", std::nullopt, "defaults-seed", "defaults-seed"},
      {"the deletion marker", "com.tolvane-m.deleted", "defaults-seed", "defaults-seed"},
      {"the deletion marker, no copy", "com.tolvane-m.deleted", std::nullopt, kNewSeed},
      {"an empty shared item", "", "defaults-seed", "defaults-seed"},
      {"an empty defaults copy", std::nullopt, "", kNewSeed},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    // The fixture is built once for the whole table, so each case clears both stores by hand;
    // otherwise the seed stored back by one case would be found by the next.
    keychain_ = std::make_shared<InMemoryKeychain>();
    defaults_->removeObjectForKey("tolvane_DeviceTagFallbackSeed");
    if (test.shared) keychain_->setItem(kShared, Foundation::Data::fromString(*test.shared));
    if (test.defaults)
      defaults_->setObject(CoreFoundation::PropertyList(*test.defaults), "tolvane_DeviceTagFallbackSeed");
    Log::setBufferLogs(Log::BufferSettings{100});

    EXPECT_EQ(seed().read(), test.expected);
    EXPECT_EQ(storedShared(), test.expected);
    // Only a new seed is copied into the defaults.
    EXPECT_EQ(storedDefault(), test.expected == kNewSeed ? std::optional<std::string>(kNewSeed) : test.defaults);
    EXPECT_THAT(log_.lines(), IsEmpty());
  }
}

TEST_F(DeviceTagFallbackSeedTest, AnUnreadableKeychainIsLoggedAndTheDefaultsServe) {
  defaults_->setObject(CoreFoundation::PropertyList("defaults-seed"), "tolvane_DeviceTagFallbackSeed");
  // Only the next lookup fails. The failure is not passed to the caller: the read goes on to the
  // defaults copy and leaves two log lines, one from the keychain and one from the seed.
  keychain_->failNext(Operation::copyMatching, Security::errSecInteractionNotAllowed);
  EXPECT_EQ(seed().read(), "defaults-seed");
  EXPECT_THAT(log_.lines(), ElementsAre("[macos-app] Cannot read an item from the shared keychain",
                                        "[macos-app] Failed to read device tag fallback seed"));
  // Bytes that are not text fail the same way, without the keychain's line.
  keychain_->setItem(kShared, Foundation::Data{0xFF, 0xFE});
  // Starts the log afresh, so that the lines of the first read are not counted with those of the
  // second.
  Log::setBufferLogs(Log::BufferSettings{100});
  EXPECT_EQ(seed().read(), "defaults-seed");
  EXPECT_THAT(log_.lines(), ElementsAre("[macos-app] Failed to read device tag fallback seed"));
}

TEST_F(DeviceTagFallbackSeedTest, ANewSeedOfTheRunningProgramIsALowerCaseUUIDInBothPlaces) {
  auto program = DeviceTagFallbackSeed::current(Keychain(keychain_, std::string(kGroup)));
  auto made = program.makeDeviceTagFallbackSeed();
  EXPECT_TRUE(std::regex_match(made, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}")))
      << made;
  // The service is worked out from the flavor this test was built with, because current() uses the
  // running program's settings and not the fixture's.
  Security::GenericPasswordItem shared{kGroup, std::string(DeviceTagFallbackSeed::sharedService(currentBuildFlavor())),
                                       "device_tag_fallback_seed"};
  EXPECT_EQ(keychain_->item(shared), Foundation::Data::fromString(made));
  // Each call makes another seed, even though the first is already stored; reusing a stored one is
  // left to read().
  EXPECT_NE(program.makeDeviceTagFallbackSeed(), made);
}

TEST_F(DeviceTagFallbackSeedTest, TheSharedServiceDependsOnTheFlavor) {
  EXPECT_EQ(DeviceTagFallbackSeed::sharedService(BuildFlavor::production), "com.tolvane.macos");
  EXPECT_EQ(DeviceTagFallbackSeed::sharedService(BuildFlavor::staging), "com.tolvane.macos");
  EXPECT_EQ(DeviceTagFallbackSeed::sharedService(BuildFlavor::internal), "com.tolvane.macos.internal");
  EXPECT_EQ(DeviceTagFallbackSeed::sharedService(BuildFlavor::development), "com.tolvane.macos.development");
}

}  // namespace
}  // namespace tolvane
