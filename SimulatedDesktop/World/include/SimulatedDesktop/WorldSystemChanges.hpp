#pragma once

// The system's changes that applications only observe: the network path,
// and the calendar and contacts stores' changes; with their requests of the
// world (see `WorldRequest.hpp`). Handlers are in
// `src/WorldSystemChanges.cpp`.

#include <boost/describe/class.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "SimulatedDesktop/WorldRequest.hpp"
#include "TolvaneKit/Coding/Decoder.hpp"
#include "TolvaneKit/Coding/TypeName.hpp"

namespace SimulatedDesktop {

class World;

// The network path as the world keeps it and a seed or a step gives it:
// "status" ("satisfied", "unsatisfied" or "requiresConnection"), the kinds
// of its "interfaces" ("wifi", "cellular", "wiredEthernet", "loopback",
// "other"), and whether it "isExpensive" or "isConstrained".
struct NetworkPathRecord {
  std::string status = "satisfied";
  std::vector<std::string> interfaces{"wifi"};
  bool isExpensive = false;
  bool isConstrained = false;
  bool operator==(const NetworkPathRecord&) const = default;
};
BOOST_DESCRIBE_STRUCT(NetworkPathRecord, (), (status, interfaces, isExpensive, isConstrained))
// Reads a path's JSON object: "status" is required, the rest optional (no
// interfaces, neither expensive nor constrained); any other field is an
// error naming it.
NetworkPathRecord decode(tolvane::Decoder& decoder, tolvane::Tag<NetworkPathRecord>);
constexpr tolvane::TypeNameDeclaration codingTypeName(tolvane::Tag<NetworkPathRecord>) {
  return {"SimulatedDesktop", "NetworkPathRecord"};
}

// What is wrong with a path record: the field and why; nothing when sound.
struct NetworkPathFault {
  std::string where;
  std::string what;
};
std::optional<NetworkPathFault> networkPathFault(const NetworkPathRecord& path);

// The network and the stores' changes on the world. Part of the `World`,
// on its queue (checked); reached through `World::systemChanges`, made at
// first use with a satisfied Wi-Fi path.
class WorldSystemChanges {
 public:
  explicit WorldSystemChanges(World& world) : world_(world) {}
  WorldSystemChanges(const WorldSystemChanges&) = delete;
  WorldSystemChanges& operator=(const WorldSystemChanges&) = delete;

  const NetworkPathRecord& networkPath() const;
  // The seed's path: kept, not journaled, told to nobody.
  void seedNetworkPath(NetworkPathRecord path);
  // A new path: journaled "setNetwork" with its status; every observer
  // hears it, an unchanged path too (the step stands for one update).
  void setNetworkPath(NetworkPathRecord path);
  // The calendar store changed ("changeCalendars") or the contacts store
  // ("changeContacts"): journaled; every store observer hears it.
  void changeCalendars();
  void changeContacts();

 private:
  World& world_;
  NetworkPathRecord path_;
};

// The path now. Observers follow the journal's "setNetwork",
// "changeCalendars" and "changeContacts" (`WorldLink::subscribeToKinds`).
struct CurrentNetworkPath {
  static constexpr std::string_view kName = "currentNetworkPath";
  using Reply = NetworkPathRecord;
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(CurrentNetworkPath, (), ())

// Adds every request above to `table`.
void addSystemChangeRequests(WorldRequestTable& table);

}  // namespace SimulatedDesktop
