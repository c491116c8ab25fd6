/*
 * Answers the requests about spaces, displays and symbolic hot keys by handing each to the world's
 * spaces() or symbolicHotKeys(). A handler adds little beyond the form of the reply, and
 * addSpacesRequests enters the request types in the table.
 */
#include "SimulatedDesktop/WorldSpacesRequests.hpp"

#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldSpaces.hpp"
#include "SimulatedDesktop/WorldSymbolicHotKeys.hpp"

namespace SimulatedDesktop {

// No active space is reported as 0.
std::uint64_t ActiveSpace::handle(World& world) const { return world.spaces().activeSpace().value_or(0); }

std::int32_t SpaceType::handle(World& world) const { return world.spaces().spaceType(space); }

ManagedDisplaySpaces::Reply ManagedDisplaySpaces::handle(World& world) const {
  // A world without screens answers with no value, which a caller can tell from an empty list.
  if (world.screens().empty()) return std::nullopt;
  return world.spaces().managedDisplaySpaces();
}

SpacesForWindows::Reply SpacesForWindows::handle(World& world) const {
  if (world.screens().empty()) return std::nullopt;
  return world.spaces().spacesForWindows(windows);
}

ManagedDisplayForSpace::Reply ManagedDisplayForSpace::handle(World& world) const {
  return world.spaces().managedDisplayForSpace(space);
}

DisplayUUID::Reply DisplayUUID::handle(World& world) const { return world.spaces().displayUUID(display); }

SymbolicHotKeyAnswer SymbolicHotKeyValue::handle(World& world) const {
  SymbolicHotKeyAnswer answer;
  // The value comes back through the second argument while the error is returned, so the reply
  // carries both.
  answer.error = world.symbolicHotKeys().value(hotKey, answer.value);
  return answer;
}

bool IsSymbolicHotKeyEnabled::handle(World& world) const { return world.symbolicHotKeys().isEnabled(hotKey); }

ApplicationServices::CGError SetSymbolicHotKeyEnabled::handle(World& world) const {
  return world.symbolicHotKeys().setEnabled(hotKey, enabled);
}

void addSpacesRequests(WorldRequestTable& table) {
  // A request type left out here is not added to the table by this function, even if it has a
  // handler.
  table.add<ActiveSpace>();
  table.add<SpaceType>();
  table.add<ManagedDisplaySpaces>();
  table.add<SpacesForWindows>();
  table.add<ManagedDisplayForSpace>();
  table.add<DisplayUUID>();
  table.add<SymbolicHotKeyValue>();
  table.add<IsSymbolicHotKeyEnabled>();
  table.add<SetSymbolicHotKeyEnabled>();
}

}  // namespace SimulatedDesktop
