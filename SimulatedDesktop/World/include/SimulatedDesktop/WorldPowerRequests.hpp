#pragma once

#include <sys/types.h>

#include <string_view>

#include "SimulatedDesktop/WorldJournal.hpp"
#include "TolvaneKit/Coding/Codable.hpp"

namespace SimulatedDesktop {

class World;
class WorldRequestTable;

namespace journal {
// The power management tool put the displays to sleep.
inline constexpr JournalKind kDisplaysSlept{"displaysSlept", {}};
// The power management tool put the machine to sleep.
inline constexpr JournalKind kSystemSlept{"systemSlept", {}};
}  // namespace journal

// The power management tool's stand-in asked for sleep: the displays' or
// the machine's, journaled for the process `pid` named. Nothing else
// changes: the world's time goes on.
struct RecordSleep {
  static constexpr std::string_view kName = "recordSleep";
  using Reply = void;
  pid_t pid = 0;
  bool displaysOnly = false;
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(RecordSleep, (), (pid, displaysOnly))

// Registers the power requests.
void addPowerRequests(WorldRequestTable& table);

}  // namespace SimulatedDesktop
