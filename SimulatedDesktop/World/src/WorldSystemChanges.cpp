/*
 * Holds the world's network path and journals changes to the path, the calendars and the contacts.
 * The state object is made on first access through the world, and a request handler reads the path
 * back through the same accessor. Decoding a path checks only its shape, while a separate check
 * looks at the values, so a caller that takes paths from outside needs both.
 */
#include "SimulatedDesktop/WorldSystemChanges.hpp"

#include <array>
#include <utility>

#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldJournal.hpp"
#include "TolvaneKit/Coding/CodingError.hpp"
#include "WorldAccess.hpp"

namespace SimulatedDesktop {
namespace {

constexpr std::array<std::string_view, 3> kPathStatuses{"satisfied", "unsatisfied", "requiresConnection"};
constexpr std::array<std::string_view, 5> kInterfaceKinds{"wifi", "cellular", "wiredEthernet", "loopback", "other"};
// More interfaces than the kinds there are is no path.
constexpr std::size_t kMaximumInterfaces = kInterfaceKinds.size();

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& names, const std::string& name) {
  for (auto known : names) {
    if (known == name) return true;
  }
  return false;
}

}  // namespace

WorldSystemChanges& World::systemChanges() {
  checkOnQueue();
  if (!systemChanges_) systemChanges_ = std::make_unique<WorldSystemChanges>(*this);
  return *systemChanges_;
}

// The state object takes a mutable World, hence the cast: a const reader may be the one that
// creates it.
const WorldSystemChanges& World::systemChanges() const {
  checkOnQueue();
  // Made at first use, also by a reader.
  if (!systemChanges_) systemChanges_ = std::make_unique<WorldSystemChanges>(const_cast<World&>(*this));
  return *systemChanges_;
}

NetworkPathRecord decode(tolvane::Decoder& decoder, tolvane::Tag<NetworkPathRecord>) {
  auto container = decoder.container();
  for (const auto& key : container.allKeys()) {
    // A misspelt key is an error rather than ignored; otherwise an optional field such as
    // "isExpensive" would silently fall back to its default.
    if (key != "status" && key != "interfaces" && key != "isExpensive" && key != "isConstrained") {
      auto path = container.codingPath();
      path.emplace_back(key);
      throw tolvane::DecodingError::dataCorrupted({std::move(path), "not a field of a network path", nullptr});
    }
  }
  NetworkPathRecord path;
  // The status is the one required field. Missing interfaces become an empty list and missing
  // flags become false.
  path.status = container.decode<std::string>("status");
  path.interfaces =
      container.decodeIfPresent<std::vector<std::string>>("interfaces").value_or(std::vector<std::string>{});
  path.isExpensive = container.decodeIfPresent<bool>("isExpensive").value_or(false);
  path.isConstrained = container.decodeIfPresent<bool>("isConstrained").value_or(false);
  return path;
}

// Reports the first fault only, in the order status, count, names. For the interfaces "wifi" and
// "tunnel" the fault names "interfaces[1]". An empty list passes, and so do repeated kinds.
std::optional<NetworkPathFault> networkPathFault(const NetworkPathRecord& path) {
  if (!listed(kPathStatuses, path.status)) {
    return NetworkPathFault{"status", "not \"satisfied\", \"unsatisfied\" or \"requiresConnection\""};
  }
  // The 5 in the text is written by hand and has to follow the size of kInterfaceKinds.
  if (path.interfaces.size() > kMaximumInterfaces) return NetworkPathFault{"interfaces", "more than 5 interfaces"};
  for (std::size_t index = 0; index < path.interfaces.size(); ++index) {
    if (!listed(kInterfaceKinds, path.interfaces[index])) {
      return NetworkPathFault{"interfaces[" + std::to_string(index) + "]",
                              "not \"wifi\", \"cellular\", \"wiredEthernet\", \"loopback\" or \"other\""};
    }
  }
  return std::nullopt;
}

const NetworkPathRecord& WorldSystemChanges::networkPath() const {
  World::Access(world_).checkOnQueue();
  return path_;
}

// Sets the path without a journal record, so a starting state does not look like a change.
void WorldSystemChanges::seedNetworkPath(NetworkPathRecord path) {
  World::Access(world_).checkOnQueue();
  path_ = std::move(path);
}

void WorldSystemChanges::setNetworkPath(NetworkPathRecord path) {
  World::Access(world_).checkOnQueue();
  path_ = std::move(path);
  // Reads the status from path_, since the parameter has been moved from.
  World::Access(world_).record(0, journal::kSetNetwork, {{"status", path_.status}});
}

void WorldSystemChanges::changeCalendars() {
  World::Access(world_).checkOnQueue();
  World::Access(world_).record(0, journal::kChangeCalendars);
}

void WorldSystemChanges::changeContacts() {
  World::Access(world_).checkOnQueue();
  World::Access(world_).record(0, journal::kChangeContacts);
}

NetworkPathRecord CurrentNetworkPath::handle(World& world) const { return world.systemChanges().networkPath(); }

void addSystemChangeRequests(WorldRequestTable& table) { table.add<CurrentNetworkPath>(); }

}  // namespace SimulatedDesktop
