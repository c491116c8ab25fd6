/*
 * Tracks which processes hold secure input and tells registered callbacks when that changes. The
 * holders form a list without duplicates, and the one that turned it on last counts as the owner.
 * A real change is journaled first and then posted to the callbacks of its type on a separate
 * notification queue. The state itself is read and changed on the world's queue, which the entry
 * points check.
 */
#include "SimulatedDesktop/WorldSecureInput.hpp"

#include <unistd.h>

#include <algorithm>
#include <string>
#include <utility>

#include "ApplicationServices/CGSSymbolicHotKey.hpp"
#include "Foundation/FatalError.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldJournal.hpp"
#include "WorldAccess.hpp"

namespace SimulatedDesktop {

WorldSecureInput::WorldSecureInput(World& world)
    : world_(world), notifications_("com.tolvane.simulated-desktop.window-server-notifications") {}

std::optional<pid_t> WorldSecureInput::owner() const {
  World::Access(world_).checkOnQueue();
  if (owners_.empty()) return std::nullopt;
  return owners_.back();
}

void WorldSecureInput::set(bool on, pid_t pid) {
  World::Access(world_).checkOnQueue();
  auto it = std::find(owners_.begin(), owners_.end(), pid);
  // Covers both cases without a change: on for a holder and off for a process that holds nothing.
  // It also guarantees that `it` points at an entry when the erase below is reached. With 10 and
  // then 20 turned on, turning 20 off makes 10 the owner again.
  if (on == (it != owners_.end())) return;
  if (on) {
    owners_.push_back(pid);
  } else {
    owners_.erase(it);
  }
  World::Access(world_).record(pid, journal::kSecureInput, {{"enabled", on ? "true" : "false"}});
  notify(on ? kSecureInputEnabledNotifyType : kSecureInputDisabledNotifyType);
}

// A process that held nothing leaves no journal entry and causes no notification.
void WorldSecureInput::processEnded(pid_t pid) { set(false, pid); }

void WorldSecureInput::notify(std::uint32_t type) {
  for (const auto& [key, fire] : procs_) {
    if (key.type != type) continue;
    // The copied shared pointer keeps the function alive until the queued call has run, even if
    // its registration is removed or replaced meanwhile.
    notifications_.async([fire = fire, type] { (*fire)(type); });
  }
}

std::int32_t WorldSecureInput::registerNotifyProc(NotifyProcKey key, std::function<void(std::uint32_t)> fire) {
  World::Access(world_).checkOnQueue();
  if (!fire) Foundation::fatalError("A notification callback needs a function to run");
  auto failures = failures_.find(key.type);
  if (failures != failures_.end() && !failures->second.empty()) {
    // Scripted failures are used up in the order they were added, one per registration of that
    // type, and such a registration leaves procs_ untouched.
    auto status = failures->second.front();
    failures->second.pop_front();
    return status;
  }
  procs_.insert_or_assign(key, std::make_shared<const std::function<void(std::uint32_t)>>(std::move(fire)));
  return 0;
}

std::int32_t WorldSecureInput::removeNotifyProc(const NotifyProcKey& key) {
  World::Access(world_).checkOnQueue();
  return procs_.erase(key) == 1 ? 0 : ApplicationServices::kCGErrorIllegalArgument;
}

void WorldSecureInput::failNextRegistration(std::uint32_t type, std::int32_t status) {
  World::Access(world_).checkOnQueue();
  // A successful registration returns 0, so a scripted 0 could not be told from success.
  if (status == 0) Foundation::fatalError("A scripted registration failure needs a status other than 0");
  failures_[type].push_back(status);
}

std::size_t WorldSecureInput::registeredNotifyProcs(std::uint32_t type) const {
  World::Access(world_).checkOnQueue();
  return static_cast<std::size_t>(
      std::count_if(procs_.begin(), procs_.end(), [type](const auto& entry) { return entry.first.type == type; }));
}

CoreFoundation::PropertyList WorldSecureInput::consoleUsers() const {
  World::Access(world_).checkOnQueue();
  using CoreFoundation::Number;
  CoreFoundation::PropertyList::Dictionary session{
      {"kCGSSessionUserIDKey", Number::int64(static_cast<std::int64_t>(::getuid()))},
      {"kCGSSessionOnConsoleKey", true},
  };
  if (auto pid = owner()) session.emplace("kCGSSessionSecureInputPID", Number::int32(*pid));
  return CoreFoundation::PropertyList::Array{CoreFoundation::PropertyList(std::move(session))};
}

}  // namespace SimulatedDesktop
