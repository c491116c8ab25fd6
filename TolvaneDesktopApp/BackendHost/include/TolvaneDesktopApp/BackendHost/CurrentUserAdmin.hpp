#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tolvane {

// What the administrator test asks of the group database and the process's
// credentials: the system's (`getgrnam_r`, `getgid`, `getegid`,
// `getgroups`) or a scripted one in tests. Safe from any thread.
class GroupDatabase {
 public:
  virtual ~GroupDatabase() = default;
  // The id of the group named `name`; nothing when there is none.
  virtual std::optional<gid_t> groupID(const std::string& name) const = 0;
  virtual gid_t realGroupID() const = 0;
  virtual gid_t effectiveGroupID() const = 0;
  // The process's supplementary groups; empty when they cannot be read.
  virtual std::vector<gid_t> supplementaryGroups() const = 0;

  // The system's database and credentials (never destroyed).
  static const std::shared_ptr<const GroupDatabase>& system();
};

// The groups whose members administer this platform ("sudo" on Debian and
// its relatives, "wheel" elsewhere).
inline constexpr const char* kAdministratorGroups[] = {"sudo", "wheel"};

// Whether the user running the application administers the machine: its
// real or effective group, or one of its supplementary groups, is one of
// the administrators' groups. A system without such a group has no
// administrators. Reads the database at each call; never fails.
bool isCurrentUserAdmin(const GroupDatabase& groups = *GroupDatabase::system());

}  // namespace tolvane
