// The world's contacts store: the seed's contacts, fetched with the keys
// asked for and the contacts permission, their pictures read from files.
#include "SimulatedDesktop/WorldContacts.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldPermissions.hpp"
#include "SimulatedDesktop/WorldSeed.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"

using namespace SimulatedDesktop;

namespace {

// The default keys of a fetch: the picture's bytes and the flag that says whether there is one.
// They are asked for separately, and tests pass their own list to leave one out.
const std::vector<std::string> kPictureKeys{"thumbnailImageData", "imageDataAvailable"};

// Seeds three contacts that differ in their picture: "ada" has a file, "grace" names none, and
// "missing" names a file that does not exist. Access is not granted here, so a test sets the
// status it needs.
class WorldContactsTest : public SimulatedDesktop::testing::DesktopFixture {
 protected:
  WorldContactsTest() {
    // The temporary stream is closed at the end of the statement, so the bytes are on disk before
    // the seed refers to the file.
    std::ofstream(folder_.path() / "ada.png", std::ios::binary) << "picture bytes";
    seed(R"({"contacts":[{"id":"ada","picture":")" + (folder_.path() / "ada.png").string() +
         R"("},{"id":"grace"},{"id":"missing","picture":")" + (folder_.path() / "absent.png").string() + R"("}]})");
  }

  // An empty result means no contact at all, through lack of access or an unknown identifier. A
  // contact without a picture still comes back, with the flag false.
  std::optional<FetchedContact> fetch(const std::string& identifier,
                                      const std::vector<std::string>& keys = kPictureKeys) {
    return query("fetch", [&](World& world) { return FetchContact{selfPid(), identifier, keys}.handle(world); });
  }
  void setContactsStatus(std::int64_t status) {
    query("permission", [status](World& world) {
      world.permissions().setStatus(PermissionKey{selfPid(), PermissionKind::contacts}, status);
    });
  }

  // Kept as a member so that the files outlive the constructor: pictures are read when a contact
  // is fetched, not when it is seeded.
  tolvane::testing::TemporaryFolder folder_;
};

TEST_F(WorldContactsTest, AContactComesWithThePictureAndTheKeysAskedFor) {
  setContactsStatus(3);
  EXPECT_EQ(fetch("ada"), (FetchedContact{"ada", true, Foundation::Data::fromString("picture bytes"), {}}));
  // The flag can be asked for without the bytes, which then stay empty although the picture
  // exists.
  EXPECT_EQ(fetch("ada", {"imageDataAvailable"}), (FetchedContact{"ada", true, std::nullopt, {}}));
  // With no keys the flag is false even for "ada", so false also stands for "not asked for".
  EXPECT_EQ(fetch("ada", {}), (FetchedContact{"ada", false, std::nullopt, {}}));
  // Without a picture, or with one whose file is not there.
  EXPECT_EQ(fetch("grace"), (FetchedContact{"grace", false, std::nullopt, {}}));
  EXPECT_EQ(fetch("missing"), (FetchedContact{"missing", false, std::nullopt, {}}));
  EXPECT_EQ(fetch("nobody"), std::nullopt);
}

TEST_F(WorldContactsTest, OnlyAProcessWithAccessToContactsFetches) {
  struct Case {
    const char* name;
    std::int64_t status;
    bool fetches;
  };
  // Statuses 3 and 4 let the fetch through and 0 to 2 do not, so a plain comparison with 3 for
  // equality would wrongly shut out limited access.
  for (const auto& [name, status, fetches] :
       {Case{"neverDecided", 0, false}, Case{"restricted", 1, false}, Case{"denied", 2, false},
        Case{"authorized", 3, true}, Case{"limited", 4, true}}) {
    setContactsStatus(status);
    EXPECT_EQ(fetch("ada").has_value(), fetches) << name;
  }
}

TEST_F(WorldContactsTest, APictureThatIsALinkOrTooLargeIsNoPicture) {
  setContactsStatus(3);
  std::filesystem::create_symlink(folder_.path() / "ada.png", folder_.path() / "link.png");
  // One byte over the limit is enough. The file is enlarged after seeding, yet the fetch below
  // finds no picture, because the size is checked at fetch time.
  std::filesystem::resize_file(folder_.path() / "ada.png", WorldContacts::kMaximumPictureBytes + 1);
  query("add", [this](World& world) {
    // Added directly to the store, since the link is made in this test and the seed was applied in
    // the constructor.
    world.contacts().add(ContactRecord{"linked", folder_.path() / "link.png", {}});
  });
  EXPECT_EQ(fetch("linked"), (FetchedContact{"linked", false, std::nullopt, {}}));
  EXPECT_EQ(fetch("ada"), (FetchedContact{"ada", false, std::nullopt, {}}));
}

TEST_F(WorldContactsTest, TheDefaultWorldsContactsHaveTheirPictures) {
  // A second world, apart from the fixture's, so that the default seed is tested without the three
  // contacts above. It shares the fixture's clocks.
  auto fresh = World::make(time().clocks());
  LocalWorldLink link(fresh);
  SelfProcess self{selfPid(), std::string("com.tolvane.tests"), std::nullopt};
  auto contacts = link.query("default world", [&self](World& world) {
    applySeed(world, decodeWorldSeed(defaultWorldSeedText(), "default.json"), self, "default.json");
    // Permissions belong to a world, so access has to be granted again here before the fetches.
    world.permissions().setStatus(PermissionKey{self.pid, PermissionKind::contacts}, 3);
    std::vector<std::optional<FetchedContact>> fetched;
    for (const auto& [identifier, contact] : world.contacts().contacts()) {
      fetched.push_back(world.contacts().fetch(self.pid, identifier, kPictureKeys));
    }
    return fetched;
  });
  // Guards the call to front() below, which needs a non-empty vector.
  ASSERT_FALSE(contacts.empty());
  // The first operand checks that the fetch returned a contact before the others dereference it.
  EXPECT_TRUE(contacts.front() && contacts.front()->imageDataAvailable && contacts.front()->thumbnailImageData);
}

}  // namespace
