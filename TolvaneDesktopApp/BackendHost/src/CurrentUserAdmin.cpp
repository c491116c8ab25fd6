/*
 * Decides whether the current user belongs to an administrator group. The check resolves the known
 * group names to IDs and compares them with the process's real, effective and supplementary
 * groups. It reaches the system through an interface, so another group database can be passed in.
 */
#include "TolvaneDesktopApp/BackendHost/CurrentUserAdmin.hpp"

#include <grp.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "Foundation/NoDestructor.hpp"

namespace tolvane {

namespace {

class SystemGroupDatabase final : public GroupDatabase {
 public:
  std::optional<gid_t> groupID(const std::string& name) const override {
    // The reentrant look-up: the shared result of `getgrnam` is not safe
    // from several threads. The buffer grows while the entry does not fit.
    std::vector<char> buffer(4096);
    // The buffer starts at 4096 bytes and doubles after each ERANGE, so the eighth and last
    // attempt has 524288 bytes. An entry that still does not fit counts as not found.
    for (int attempt = 0; attempt < 8; ++attempt) {
      group entry{};
      group* result = nullptr;
      int error = ::getgrnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &result);
      if (error == ERANGE) {
        buffer.resize(buffer.size() * 2);
        continue;
      }
      // getgrnam_r reports an unknown name as error 0 with a null result, so both must be checked.
      if (error != 0 || result == nullptr) return std::nullopt;
      return result->gr_gid;
    }
    return std::nullopt;
  }
  gid_t realGroupID() const override { return ::getgid(); }
  gid_t effectiveGroupID() const override { return ::getegid(); }
  std::vector<gid_t> supplementaryGroups() const override {
    // With a size of 0, getgroups writes nothing and returns just the number of groups.
    int count = ::getgroups(0, nullptr);
    if (count <= 0) return {};
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    int filled = ::getgroups(count, groups.data());
    if (filled <= 0) return {};
    // The second call may fill fewer entries than were counted; the unused zeros must go, as 0 is
    // itself a valid group ID.
    groups.resize(static_cast<std::size_t>(std::min(filled, count)));
    return groups;
  }
};

}  // namespace

const std::shared_ptr<const GroupDatabase>& GroupDatabase::system() {
  // Never destroyed: callers on other threads may still ask during exit.
  static const Foundation::NoDestructor<std::shared_ptr<const GroupDatabase>> database(
      std::make_shared<const SystemGroupDatabase>());
  return *database;
}

bool isCurrentUserAdmin(const GroupDatabase& groups) {
  std::vector<gid_t> administrators;
  for (const char* name : kAdministratorGroups) {
    if (auto id = groups.groupID(name)) administrators.push_back(*id);
  }
  // Names the system does not know were skipped above. If none is known, nobody counts as an
  // administrator.
  if (administrators.empty()) return false;
  auto isAdministrator = [&administrators](gid_t id) {
    return std::find(administrators.begin(), administrators.end(), id) != administrators.end();
  };
  // Checked separately because POSIX leaves open whether getgroups includes the effective group.
  if (isAdministrator(groups.realGroupID()) || isAdministrator(groups.effectiveGroupID())) return true;
  auto supplementary = groups.supplementaryGroups();
  return std::any_of(supplementary.begin(), supplementary.end(), isAdministrator);
}

}  // namespace tolvane
