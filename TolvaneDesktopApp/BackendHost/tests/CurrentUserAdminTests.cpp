/*
 * Checks the rule that decides whether a user is an administrator, first over made-up groups and
 * then over the machine's own. The scripted database takes the system's place, so a table of cases
 * can set the group names and the real, effective and supplementary group IDs freely. The last
 * test has no fixed answer to compare with: it copies the system's facts into a scripted database
 * and expects both to lead to the same result.
 */
#include "TolvaneDesktopApp/BackendHost/CurrentUserAdmin.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace tolvane {
namespace {

// A group database a test fills by hand.
class ScriptedGroups final : public GroupDatabase {
 public:
  std::map<std::string, gid_t> groups;
  gid_t real = 1000;
  gid_t effective = 1000;
  std::vector<gid_t> supplementary;

  std::optional<gid_t> groupID(const std::string& name) const override {
    auto found = groups.find(name);
    if (found == groups.end()) return std::nullopt;
    return found->second;
  }
  gid_t realGroupID() const override { return real; }
  gid_t effectiveGroupID() const override { return effective; }
  std::vector<gid_t> supplementaryGroups() const override { return supplementary; }
};

TEST(CurrentUserAdminTest, AnAdministratorIsInTheSudoOrWheelGroup) {
  struct Case {
    const char* name;
    std::map<std::string, gid_t> groups;
    gid_t real;
    gid_t effective;
    std::vector<gid_t> supplementary;
    bool admin;
  };
  // A user counts as an administrator when one of their IDs equals the ID that sudo or wheel maps
  // to. With sudo at 27, the supplementary list {24, 27, 100} matches and {24, 100} does not. In
  // the last case the user holds 27 everywhere, but there it belongs to staff, so the number alone
  // gives nothing.
  const std::vector<Case> cases{
      {"through a supplementary group only", {{"sudo", 27}}, 1000, 1000, {24, 27, 100}, true},
      {"wheel, through a supplementary group", {{"wheel", 10}}, 1000, 1000, {10}, true},
      {"the real group", {{"sudo", 27}}, 27, 1000, {}, true},
      {"the effective group", {{"sudo", 27}}, 1000, 27, {}, true},
      {"either group", {{"sudo", 27}, {"wheel", 10}}, 1000, 1000, {100, 10}, true},
      {"in neither group", {{"sudo", 27}, {"wheel", 10}}, 1000, 1000, {24, 100}, false},
      {"no supplementary groups", {{"sudo", 27}}, 1000, 1000, {}, false},
      {"no administrators' group at all", {{"staff", 27}}, 27, 27, {27}, false},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    ScriptedGroups groups;
    groups.groups = test.groups;
    groups.real = test.real;
    groups.effective = test.effective;
    groups.supplementary = test.supplementary;
    EXPECT_EQ(isCurrentUserAdmin(groups), test.admin);
  }
}

TEST(CurrentUserAdminTest, TheSystemDatabaseAnswersForTheRunningUser) {
  const auto& system = *GroupDatabase::system();
  EXPECT_EQ(system.groupID("root"), gid_t{0});
  EXPECT_EQ(system.groupID("no-such-group-here"), std::nullopt);
  EXPECT_EQ(system.realGroupID(), ::getgid());
  // The answer is the rule's over the process's own facts.
  ScriptedGroups copy;
  // A machine may lack one of these groups. Its name then stays out of the copy, which answers
  // nullopt for it just as the system's database did.
  for (const char* name : kAdministratorGroups) {
    if (auto id = system.groupID(name)) copy.groups.emplace(name, *id);
  }
  copy.real = system.realGroupID();
  copy.effective = system.effectiveGroupID();
  copy.supplementary = system.supplementaryGroups();
  EXPECT_EQ(isCurrentUserAdmin(), isCurrentUserAdmin(copy));
}

}  // namespace
}  // namespace tolvane
