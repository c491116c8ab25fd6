/*
 * Keeps a world's table of symbolic hot keys by identifier and matches posted key presses against
 * it. A press that matches an enabled entry goes to the performed list and to the journal, and two
 * of the identifiers also move the active display to a neighbouring space. Failures scripted
 * beforehand are used up by later attempts to enable or disable a key. Apart from the constructor,
 * each method first checks that it runs on the world's queue; the methods take no lock.
 */
#include "SimulatedDesktop/WorldSymbolicHotKeys.hpp"

#include <string>

#include "Foundation/FatalError.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldJournal.hpp"
#include "SimulatedDesktop/WorldSpaces.hpp"
#include "WorldAccess.hpp"

namespace SimulatedDesktop {

namespace {

// Command, option, control and shift: the bits that tell combinations apart.
constexpr std::uint64_t kComparedFlags = 0x100000 | 0x80000 | 0x40000 | 0x20000;
// The table's entries that move the active display by one space.
constexpr ApplicationServices::CGSSymbolicHotKey kMoveLeftASpace = 79;
constexpr ApplicationServices::CGSSymbolicHotKey kMoveRightASpace = 81;

}  // namespace

WorldSymbolicHotKeys::WorldSymbolicHotKeys(World& world) : world_(world) {}

// Replaces the whole entry of a known identifier, its enabled state included, and leaves no
// journal record, unlike setEnabled.
void WorldSymbolicHotKeys::set(CGSSymbolicHotKey identifier, SymbolicHotKeyEntry entry) {
  World::Access(world_).checkOnQueue();
  entries_.insert_or_assign(identifier, entry);
}

void WorldSymbolicHotKeys::remove(CGSSymbolicHotKey identifier) {
  World::Access(world_).checkOnQueue();
  entries_.erase(identifier);
}

std::optional<SymbolicHotKeyEntry> WorldSymbolicHotKeys::entry(CGSSymbolicHotKey identifier) const {
  World::Access(world_).checkOnQueue();
  auto it = entries_.find(identifier);
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

void WorldSymbolicHotKeys::failNextSetEnabled(CGSSymbolicHotKey identifier, CGError status) {
  World::Access(world_).checkOnQueue();
  if (status == ApplicationServices::kCGErrorSuccess) {
    Foundation::fatalError("A scripted failure needs a status other than success");
  }
  // Statuses wait per identifier and are handed out in the order they were scripted, one for each
  // call of setEnabled.
  failures_[identifier].push_back(status);
}

WorldSymbolicHotKeys::CGError WorldSymbolicHotKeys::value(CGSSymbolicHotKey identifier,
                                                          ApplicationServices::CGSSymbolicHotKeyValue& value) const {
  World::Access(world_).checkOnQueue();
  auto it = entries_.find(identifier);
  if (it == entries_.end()) return ApplicationServices::kCGErrorIllegalArgument;
  value = {it->second.keyEquivalent, it->second.keyCode, it->second.modifierFlags};
  return ApplicationServices::kCGErrorSuccess;
}

bool WorldSymbolicHotKeys::isEnabled(CGSSymbolicHotKey identifier) const {
  World::Access(world_).checkOnQueue();
  auto it = entries_.find(identifier);
  return it != entries_.end() && it->second.enabled;
}

WorldSymbolicHotKeys::CGError WorldSymbolicHotKeys::setEnabled(CGSSymbolicHotKey identifier, bool enabled) {
  World::Access(world_).checkOnQueue();
  auto failures = failures_.find(identifier);
  // A scripted failure comes before the lookup, so it is returned even for an identifier without
  // an entry. It changes no entry and records nothing: with two statuses waiting for 79, two calls
  // return them and the third reaches the table.
  if (failures != failures_.end() && !failures->second.empty()) {
    auto status = failures->second.front();
    failures->second.pop_front();
    return status;
  }
  auto it = entries_.find(identifier);
  if (it == entries_.end()) return ApplicationServices::kCGErrorIllegalArgument;
  it->second.enabled = enabled;
  World::Access(world_).record(0, journal::kSymbolicHotKeyEnabled,
                               {{"identifier", std::to_string(identifier)}, {"enabled", enabled ? "true" : "false"}});
  return ApplicationServices::kCGErrorSuccess;
}

std::optional<WorldSymbolicHotKeys::CGSSymbolicHotKey> WorldSymbolicHotKeys::keyPosted(
    pid_t poster, ApplicationServices::CGKeyCode keyCode, ApplicationServices::CGEventFlags flags) {
  World::Access(world_).checkOnQueue();
  for (const auto& [identifier, entry] : entries_) {
    if (!entry.enabled || entry.keyCode != keyCode) continue;
    // Bits outside the mask 0x1E0000 are ignored on both sides. An entry with 0x40000 matches an
    // event with 0x40100, but not one with 0x60000, where shift is held as well.
    if ((entry.modifierFlags & kComparedFlags) != (flags.rawValue & kComparedFlags)) continue;
    performed_.push_back({identifier, poster});
    World::Access(world_).record(poster, journal::kSymbolicHotKeyPerformed,
                                 {{"identifier", std::to_string(identifier)}});
    // The window server's own hot keys that move between spaces.
    if (identifier == kMoveLeftASpace) world_.spaces().stepActiveDisplay(-1);
    if (identifier == kMoveRightASpace) world_.spaces().stepActiveDisplay(1);
    // The first match ends the search, so one press performs at most one hot key.
    return identifier;
  }
  return std::nullopt;
}

const std::vector<PerformedSymbolicHotKey>& WorldSymbolicHotKeys::performed() const {
  World::Access(world_).checkOnQueue();
  return performed_;
}

}  // namespace SimulatedDesktop
