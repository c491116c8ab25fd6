/*
 * Answers pasteboard requests by passing their fields to the world's pasteboard and returning what
 * it says. The handlers keep no state and check nothing themselves, so whatever rules govern
 * owners, change counts and pending reads apply in the pasteboard alone. addPasteboardRequests
 * enters the request types in the table that worldRequestHandlers builds.
 */
#include "SimulatedDesktop/WorldPasteboardRequests.hpp"

#include <utility>

#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldPasteboard.hpp"

namespace SimulatedDesktop {

std::int64_t PasteboardChangeCount::handle(World& world) const { return world.pasteboard().changeCount(pasteboard); }

std::int64_t ClearPasteboard::handle(World& world) const { return world.pasteboard().clearContents(pid, pasteboard); }

std::int64_t DeclarePasteboardTypes::handle(World& world) const {
  return world.pasteboard().declareTypes(pid, pasteboard, types);
}

bool WritePasteboardItems::handle(World& world) const { return world.pasteboard().writeItems(pid, pasteboard, items); }

bool SetPasteboardData::handle(World& world) const {
  return world.pasteboard().setData(pid, pasteboard, changeCount, index, type, data);
}

PasteboardListing ListPasteboard::handle(World& world) const { return world.pasteboard().listing(pasteboard); }

PasteboardReadAnswer ReadPasteboardData::handle(World& world) const {
  return world.pasteboard().read(pid, pasteboard, changeCount, index, type);
}

ReadPasteboardTypes::Reply ReadPasteboardTypes::handle(World& world) const {
  Reply answers;
  answers.reserve(types.size());
  // Each type is read on its own, under the same change count and index. Answers keep the order of
  // the types asked, duplicates included, so the caller can match them by position; an empty list
  // gives an empty reply.
  for (const auto& type : types) answers.push_back(world.pasteboard().read(pid, pasteboard, changeCount, index, type));
  return answers;
}

PasteboardTakenRead TakePasteboardRead::handle(World& world) const { return world.pasteboard().takeRead(pid, read); }

void ProvidePasteboardData::handle(World& world) const { world.pasteboard().provide(pid, read, data); }

void SetPasteboardProviderHost::handle(World& world) const { world.pasteboard().setProviderHost(pid, present); }

// Request names must be unique across all groups in the table, since adding a name twice is a
// fatal error.
void addPasteboardRequests(WorldRequestTable& table) {
  table.add<PasteboardChangeCount>();
  table.add<ClearPasteboard>();
  table.add<DeclarePasteboardTypes>();
  table.add<WritePasteboardItems>();
  table.add<SetPasteboardData>();
  table.add<ListPasteboard>();
  table.add<ReadPasteboardData>();
  table.add<ReadPasteboardTypes>();
  table.add<TakePasteboardRead>();
  table.add<ProvidePasteboardData>();
  table.add<SetPasteboardProviderHost>();
}

}  // namespace SimulatedDesktop
