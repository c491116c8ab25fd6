/*
 * Journals that the displays or the whole system went to sleep, depending on displaysOnly. The
 * handler changes nothing else in the world and must run on its queue.
 */
#include "SimulatedDesktop/WorldPowerRequests.hpp"

#include "SimulatedDesktop/WorldRequests.hpp"
#include "WorldAccess.hpp"

namespace SimulatedDesktop {

void RecordSleep::handle(World& world) const {
  World::Access access(world);
  access.checkOnQueue();
  access.record(pid, displaysOnly ? journal::kDisplaysSlept : journal::kSystemSlept);
}

void addPowerRequests(WorldRequestTable& table) { table.add<RecordSleep>(); }

}  // namespace SimulatedDesktop
