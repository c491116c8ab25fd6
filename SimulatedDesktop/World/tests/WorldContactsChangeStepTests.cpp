// The "changeContacts" step's edits: an added or replaced contact and a
// deletion enter the contacts store's change history before the store's
// observers hear the change; a step that cannot be carried out changes
// nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldContacts.hpp"
#include "SimulatedDesktop/WorldPermissions.hpp"
#include "SimulatedDesktop/WorldStep.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"

namespace {

using SimulatedDesktop::World;

// Starts from a single contact, "wren", with access to contacts granted to the test process.
// Helpers turn a step, the history and the journal into plain strings and counts that can be
// compared.
class ContactsChangeStepTest : public SimulatedDesktop::testing::DesktopFixture {
 protected:
  ContactsChangeStepTest() {
    seed(R"({"contacts": [{"id": "wren", "card": {"givenName": "Wren"}}]})");
    query("grant", [](World& world) {
      world.permissions().setStatus({selfPid(), SimulatedDesktop::PermissionKind::contacts}, 3);
    });
  }
  // Returns an empty string when the step was carried out, otherwise the error's message. Decoding
  // and applying share the try block, so a refusal at either stage is reported in the same way.
  std::string apply(const std::string& json) {
    try {
      auto step = SimulatedDesktop::decodeWorldStep(json, "(t)");
      query("step", [&](World& world) {
        SimulatedDesktop::applyWorldStep(
            world, step, SimulatedDesktop::SelfProcess{selfPid(), std::string("com.tolvane.tests"), std::nullopt},
            "(t)");
      });
    } catch (const SimulatedDesktop::WorldStepError& error) {
      return error.message();
    }
    return {};
  }
  // The history's entries as "kind identifier".
  std::vector<std::string> history() {
    // Flattens the events into strings in their original order, so that a comparison covers kind,
    // contact and sequence at once.
    return query("history", [](World& world) {
      std::vector<std::string> entries;
      for (const auto& event : world.contacts().history(selfPid(), std::nullopt, {"givenName"}, false).events) {
        entries.push_back(event.kind + " " + event.identifier);
      }
      return entries;
    });
  }
  // Counts journal entries, which is separate from the history: a step without an edit is
  // journalled but adds nothing to the history.
  std::size_t notices() {
    return query("journal", [](World& world) {
      std::size_t count = 0;
      for (const auto& event : world.journal()) count += event.kind == "changeContacts" ? 1 : 0;
      return count;
    });
  }
};

TEST_F(ContactsChangeStepTest, EditsEnterTheHistoryAndEveryStepIsHeard) {
  // Earlier entries are set aside by count, so the test does not depend on whether seeding left
  // any in the history.
  auto before = history();
  EXPECT_EQ(apply(R"({"step":"changeContacts","contact":{"id":"bram","card":{"givenName":"Bram"}}})"), "");
  // The form is the same as for "bram", but "wren" is already in the store, so the identifier
  // decides that this is an update and not an addition.
  EXPECT_EQ(apply(R"({"step":"changeContacts","contact":{"id":"wren","card":{"givenName":"Wren B"}}})"), "");
  EXPECT_EQ(apply(R"({"step":"changeContacts","deleteContact":"bram"})"), "");
  // Without an edit the step is a notice only.
  EXPECT_EQ(apply(R"({"step":"changeContacts"})"), "");
  auto after = history();
  // Three edits make three new entries. The assertion also protects the iterator arithmetic below,
  // which skips the earlier ones.
  ASSERT_EQ(after.size(), before.size() + 3);
  EXPECT_EQ(std::vector<std::string>(after.begin() + static_cast<std::ptrdiff_t>(before.size()), after.end()),
            (std::vector<std::string>{"addContact bram", "updateContact wren", "deleteContact bram"}));
  // Four steps were applied, the bare one included, against three history entries.
  EXPECT_EQ(notices(), 4U);
}

TEST_F(ContactsChangeStepTest, AContactAddedAndDeletedInOneStepIsBothInTheHistory) {
  auto before = history().size();
  // The addition is carried out before the deletion; in the other order "kit" would not exist when
  // it is to be deleted.
  EXPECT_EQ(apply(R"({"step":"changeContacts","contact":{"id":"kit"},"deleteContact":"kit"})"), "");
  auto after = history();
  ASSERT_EQ(after.size(), before + 2);
  EXPECT_EQ(after[before], "addContact kit");
  EXPECT_EQ(after[before + 1], "deleteContact kit");
  // Just the seeded "wren" is left: the history remembers "kit", the store does not.
  EXPECT_EQ(query("count", [](World& world) { return world.contacts().contacts().size(); }), 1U);
}

TEST_F(ContactsChangeStepTest, BadStepsAreRefusedAndChangeNothing) {
  // The expected text is a fragment of the message, so a row can name the offending field alone
  // where the rest of the wording does not matter.
  struct Case {
    std::string json;
    std::string expected;
  };
  const std::vector<Case> cases{
      {R"({"step":"changeContacts","deleteContact":"nobody"})", "deleteContact: no contact of this identifier"},
      // The addition is not made when the deletion cannot be.
      {R"({"step":"changeContacts","contact":{"id":"kit"},"deleteContact":"nobody"})", "deleteContact:"},
      {R"({"step":"changeContacts","deleteContact":""})", "deleteContact: empty"},
      {R"({"step":"changeContacts","contact":{"id":""}})", "contact.id: empty"},
      {R"({"step":"changeContacts","contact":{"id":"kit","card":{"type":"robot"}}})", "contact.card.type:"},
      {R"({"step":"changeContacts","count":2})", "count: not a field of \"changeContacts\" steps"},
  };
  auto before = history();
  for (const auto& entry : cases) {
    auto error = apply(entry.json);
    EXPECT_NE(error.find(entry.expected), std::string::npos) << entry.json << ": " << error;
  }
  // Checked once after all rows: a single refused step that left a trace would make the history
  // differ or the journal count rise above zero.
  EXPECT_EQ(history(), before);
  EXPECT_EQ(notices(), 0U);
}

}  // namespace
