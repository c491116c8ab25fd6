/*
 * Checks two shims on a simulated desktop: reading the contacts store's change history from a
 * token, and making an image from an input source's icon reference. The contacts tests change the
 * world through queries and then read the history through the store, so each expectation follows
 * from the order of the changes. The icon test registers two input sources, finds them again
 * through the Carbon listing and turns their references into images.
 */
#include "TolvaneMacOSUtils/Wrappers/Shims.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Carbon/IconRef.hpp"
#include "Carbon/TextInputSources.hpp"
#include "Contacts/CNContactStore.hpp"
#include "Foundation/Error.hpp"
#include "SimulatedDesktop/SimulatedCarbon.hpp"
#include "SimulatedDesktop/SimulatedPrivacy.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldContacts.hpp"
#include "SimulatedDesktop/WorldInputSources.hpp"
#include "SimulatedDesktop/WorldPermissions.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"

using namespace tolvane;
using SimulatedDesktop::ContactRecord;
using SimulatedDesktop::PermissionKey;
using SimulatedDesktop::PermissionKind;
using SimulatedDesktop::World;

namespace {

class ContactsChangeHistoryTest : public SimulatedDesktop::testing::DesktopFixture {
 protected:
  // The permission is granted to this very process id, the one the privacy services were installed
  // for; the last contacts test takes it away again to get the denial.
  ContactsChangeHistoryTest() {
    SimulatedDesktop::installPrivacy(sharedLink(), ::getpid());
    query("grant", [](World& world) {
      world.permissions().grant(PermissionKey{::getpid(), PermissionKind::contacts});
    });
  }
  ~ContactsChangeHistoryTest() override { Contacts::installContactsService(nullptr); }

  // Carries out one change of the store's history: "add", "update",
  // "delete", "drop" or "group", of `identifier`.
  void change(const std::string& what, const std::string& identifier = {}) {
    // The strings are captured by value, so the query does not depend on the caller's arguments. A
    // word that matches none of the cases changes nothing.
    query("change", [what, identifier](World& world) {
      auto& contacts = world.contacts();
      // One call serves both words: adding a record under an identifier that is already there acts
      // as the update.
      if (what == "add" || what == "update") contacts.add(ContactRecord{identifier, std::nullopt, {}});
      if (what == "delete") contacts.remove(identifier);
      if (what == "drop") contacts.dropEverything();
      if (what == "group") contacts.changeGroup(identifier);
    });
  }

  // Keeps order and repeats, which the rows below rely on.
  static std::vector<std::string> identifiers(const ContactsChangeHistoryResult& result) {
    std::vector<std::string> upserted;
    for (const auto& contact : result.upsertedContacts) upserted.push_back(contact.identifier);
    return upserted;
  }

  // One store serves all rows of a test, so a token taken in one row stays meaningful for the
  // next.
  Contacts::CNContactStore store_;
};

TEST_F(ContactsChangeHistoryTest, EachEventIsFoldedInOrderUntilADropAndTheTokenResumesAfterIt) {
  struct Row {
    std::string name;
    std::vector<std::pair<std::string, std::string>> changes;
    std::vector<std::string> upserted;
    std::vector<std::string> deleted;
    bool dropped;
  };
  // In the first row bob is both upserted and deleted: the later delete adds to the second list
  // and does not take bob out of the first.
  const std::vector<Row> rows{
      {"adds, updates and deletes",
       {{"add", "ada"}, {"add", "bob"}, {"update", "ada"}, {"delete", "bob"}},
       {"ada", "bob", "ada"},
       {"bob"},
       false},
      // Two updates of one contact are two entries: nothing is de-duplicated.
      {"two updates of one contact",
       {{"add", "ada"}, {"update", "ada"}, {"update", "ada"}},
       {"ada", "ada", "ada"},
       {},
       false},
      {"group changes are left out", {{"group", "friends"}, {"add", "cy"}, {"group", "work"}}, {"cy"}, {}, false},
      // The changes before a drop stay; none after it is read.
      {"a drop in the middle",
       {{"add", "ada"}, {"delete", "ada"}, {"drop", ""}, {"add", "bob"}, {"delete", "bob"}},
       {"ada"},
       {"ada"},
       true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The history grows from row to row, so each row first takes the current token and reads from
    // there. The second row, for example, starts with ada still present from the first.
    auto start = CNContactStore::changesSinceToken(store_, std::nullopt, {}).currentHistoryToken;
    for (const auto& [what, identifier] : row.changes) change(what, identifier);
    auto result = CNContactStore::changesSinceToken(store_, start, {Contacts::CNContactImageDataAvailableKey});
    EXPECT_EQ(identifiers(result), row.upserted);
    EXPECT_EQ(result.deletedContactIdentifiers, row.deleted);
    EXPECT_EQ(result.didDropEverything, row.dropped);
    // From the returned token on, nothing is new.
    auto later = CNContactStore::changesSinceToken(store_, result.currentHistoryToken, {});
    // In the drop row this also shows that the token lies past the add and delete of bob, although
    // neither was reported.
    EXPECT_TRUE(later.upsertedContacts.empty());
    EXPECT_TRUE(later.deletedContactIdentifiers.empty());
    EXPECT_FALSE(later.didDropEverything);
  }
}

TEST_F(ContactsChangeHistoryTest, AnUnreadableHistoryIsTheStoresError) {
  // Gives the code of the store's error, or 0 if nothing was thrown. An exception of another type
  // is not caught and fails the test.
  auto codeOf = [this](std::optional<std::vector<std::uint8_t>> token) -> std::int64_t {
    try {
      (void)CNContactStore::changesSinceToken(store_, std::move(token), {});
    } catch (const Foundation::Error& error) {
      EXPECT_EQ(error.nsError().domain(), Contacts::CNErrorDomain);
      return error.nsError().code();
    }
    return 0;
  };
  // A token the store never gave.
  EXPECT_EQ(codeOf(std::vector<std::uint8_t>{1, 2, 3}), Contacts::CNErrorCodeChangeHistoryInvalidAnchor);
  // Three bytes or eight, an unknown token must end in the same code.
  EXPECT_EQ(codeOf(std::vector<std::uint8_t>{0, 0, 0, 0, 0, 0, 0, 99}),
            Contacts::CNErrorCodeChangeHistoryInvalidAnchor);
  // Comes last because the denial lasts for the rest of the test. The next read passes no token,
  // so the token cannot be the cause of its error.
  query("deny", [](World& world) { world.permissions().deny(PermissionKey{::getpid(), PermissionKind::contacts}); });
  EXPECT_EQ(codeOf(std::nullopt), Contacts::CNErrorCodeAuthorizationDenied);
}

class IconRefImageTest : public SimulatedDesktop::testing::DesktopFixture {
 protected:
  IconRefImageTest() { SimulatedDesktop::installCarbon(sharedLink(), ::getpid()); }
};

TEST_F(IconRefImageTest, AnInputSourcesIconIsAnImageOfItsFileAndANullReferenceNone) {
  EXPECT_EQ(NSImage::imageWithIconRef(nullptr), nullptr);
  SimulatedDesktop::InputSourceDescription withIcon;
  withIcon.identifier = "com.example.inputmethod.Kana";
  withIcon.localizedName = "Kana";
  withIcon.iconURL = "file:///usr/share/icons/kana.png";
  keyboard().addInputSource(withIcon);
  // Copied from the first source so that the two differ just in identifier and icon.
  auto without = withIcon;
  without.identifier = "com.example.inputmethod.Plain";
  without.iconURL = std::nullopt;
  keyboard().addInputSource(without);
  std::shared_ptr<AppKit::NSImage> image;
  Carbon::IconRef none = Carbon::IconRef();
  // The null filter and the true ask for all installed sources, enabled or not. Others may be
  // listed too, so the loop picks its two by identifier.
  for (const auto& source : Carbon::TISCreateInputSourceList(nullptr, true)) {
    auto icon = Carbon::TISGetInputSourceIconRef(source);
    if (source->identifier == withIcon.identifier) {
      ASSERT_TRUE(icon);
      image = onMain([icon] { return NSImage::imageWithIconRef(icon); });
    } else if (source->identifier == without.identifier) {
      none = icon;
      EXPECT_FALSE(icon);
    }
  }
  // Also fails if the listing did not contain the source with the icon, since the image is then
  // still null.
  ASSERT_TRUE(image);
  ASSERT_EQ(image->representations().size(), 1U);
  // The representation holds a plain file path, without the URL's scheme.
  EXPECT_EQ(image->representations().front().path, "/usr/share/icons/kana.png");
  EXPECT_EQ(onMain([none] { return NSImage::imageWithIconRef(none); }), nullptr);
}

}  // namespace
