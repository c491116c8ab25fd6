// The world's service manager: the login item, launch agents and launch
// daemons of its processes, with scripted statuses and failures
// (`WorldServiceManager`).
#include <utility>

#include "SimulatedDesktop/WorldServiceManager.hpp"

#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldJournal.hpp"
#include "WorldAccess.hpp"

namespace SimulatedDesktop {

// The text goes into the journal fields, and fromRawValue in the service requests parses by
// comparing against it, so the three strings must stay distinct. The return after the switch
// covers a value outside the enumeration, which reads as "agent".
std::string_view rawValue(ServiceItemKind kind) {
  switch (kind) {
    case ServiceItemKind::mainApp:
      return "mainApp";
    case ServiceItemKind::agent:
      return "agent";
    case ServiceItemKind::daemon:
      return "daemon";
  }
  return "agent";
}

// Finds the state under the owner, kind and name together, or creates it on first mention. Even a
// status query creates an entry, so serviceItems can list items nobody declared. An entry that
// already exists is returned untouched. Agents and daemons start undeclared.
WorldServiceManager::ServiceState& WorldServiceManager::serviceState(pid_t owner, ServiceItemKind kind,
                                                                     const std::string& name) {
  auto [entry, made] = services_.try_emplace(ServiceKey{owner, kind, name});
  if (made) {
    entry->second.item.owner = owner;
    entry->second.item.kind = kind;
    entry->second.item.name = name;
    // The main application's description is its bundle itself.
    entry->second.item.declared = kind == ServiceItemKind::mainApp;
  }
  return entry->second;
}

// Only the declared flag changes; a status set earlier stays. Without a declaration, registering
// an agent or daemon fails with kServiceErrorJobPlistNotFound.
void WorldServiceManager::declareService(pid_t owner, ServiceItemKind kind, std::string name) {
  World::Access(world_).checkOnQueue();
  // This must come before the journal entry, which moves the name away.
  serviceState(owner, kind, name).item.declared = true;
  World::Access(world_).record(owner, journal::kDeclareService,
                               {{"kind", std::string(rawValue(kind))}, {"name", std::move(name)}});
}

// Declares the item too, because serviceStatus answers kServiceNotFound for an undeclared one
// whatever its stored status. Scripted statuses still waiting are answered first. Nothing is
// journaled.
void WorldServiceManager::setServiceStatus(pid_t owner, ServiceItemKind kind, std::string name, std::int64_t status) {
  World::Access(world_).checkOnQueue();
  auto& state = serviceState(owner, kind, name);
  state.item.declared = true;
  state.item.status = status;
}

// Adds to the end of the queue that serviceStatus uses up one by one. After scripting 1 and 2, two
// queries answer 1 and 2 and the third falls back to the item's own state. The item is not
// declared by this.
void WorldServiceManager::scriptServiceStatuses(pid_t owner, ServiceItemKind kind, std::string name,
                                                std::vector<std::int64_t> statuses) {
  World::Access(world_).checkOnQueue();
  auto& scripted = serviceState(owner, kind, name).scripted;
  scripted.insert(scripted.end(), statuses.begin(), statuses.end());
}

// Leaves the current status alone and sets what a successful registerService will store. The value
// is not used up, so later registrations get it as well.
void WorldServiceManager::setServiceStatusAfterRegistration(pid_t owner, ServiceItemKind kind, std::string name,
                                                            std::int64_t status) {
  World::Access(world_).checkOnQueue();
  serviceState(owner, kind, name).afterRegistration = status;
}

// Failures queue separately for registering and unregistering. Two codes given for one operation
// fail its next two calls in that order, and the call after them is judged by the item's state
// again.
void WorldServiceManager::failNextServiceCall(pid_t owner, ServiceItemKind kind, std::string name,
                                              ServiceOperation operation, std::int64_t code) {
  World::Access(world_).checkOnQueue();
  serviceState(owner, kind, name).failures[operation].push_back(code);
}

// A scripted status wins even over a missing declaration, and reading it removes it, so asking
// twice can give two answers. The stored status is not changed by a query.
std::int64_t WorldServiceManager::serviceStatus(pid_t owner, ServiceItemKind kind, const std::string& name) {
  World::Access(world_).checkOnQueue();
  auto& state = serviceState(owner, kind, name);
  if (!state.scripted.empty()) {
    auto next = state.scripted.front();
    state.scripted.pop_front();
    return next;
  }
  if (!state.item.declared) return kServiceNotFound;
  return state.item.status;
}

// An empty result means success; otherwise the value is the error code. A failed call is journaled
// with its code and leaves the item's status as it was.
std::optional<std::int64_t> WorldServiceManager::registerService(pid_t owner, ServiceItemKind kind,
                                                                 const std::string& name) {
  World::Access(world_).checkOnQueue();
  auto& state = serviceState(owner, kind, name);
  std::map<std::string, std::string> fields{{"kind", std::string(rawValue(kind))}, {"name", name}};
  std::optional<std::int64_t> failure;
  // The scripted failure is looked at first, so it is used up even when the item is undeclared and
  // would have failed anyway.
  if (auto& scripted = state.failures[ServiceOperation::registerService]; !scripted.empty()) {
    failure = scripted.front();
    scripted.pop_front();
  } else if (!state.item.declared) {
    failure = kServiceErrorJobPlistNotFound;
  }
  if (failure) {
    fields.emplace("error", std::to_string(*failure));
    World::Access(world_).record(owner, journal::kRegisterServiceFailed, std::move(fields));
    return failure;
  }
  // An item that is already registered is not refused: it succeeds again and its status is reset
  // to the configured one.
  state.item.status = state.afterRegistration;
  fields.emplace("status", std::to_string(state.item.status));
  World::Access(world_).record(owner, journal::kRegisterService, std::move(fields));
  return std::nullopt;
}

// Works like registerService, with an empty result for success and scripted failures first.
std::optional<std::int64_t> WorldServiceManager::unregisterService(pid_t owner, ServiceItemKind kind,
                                                                   const std::string& name) {
  World::Access(world_).checkOnQueue();
  auto& state = serviceState(owner, kind, name);
  std::map<std::string, std::string> fields{{"kind", std::string(rawValue(kind))}, {"name", name}};
  std::optional<std::int64_t> failure;
  if (auto& scripted = state.failures[ServiceOperation::unregisterService]; !scripted.empty()) {
    failure = scripted.front();
    scripted.pop_front();
  } else if (!state.item.declared || state.item.status == kServiceNotRegistered) {
    failure = kServiceErrorJobNotFound;
  }
  if (failure) {
    fields.emplace("error", std::to_string(*failure));
    World::Access(world_).record(owner, journal::kUnregisterServiceFailed, std::move(fields));
    return failure;
  }
  state.item.status = kServiceNotRegistered;
  World::Access(world_).record(owner, journal::kUnregisterService, std::move(fields));
  return std::nullopt;
}

void WorldServiceManager::openLoginItemsSettings(pid_t requester) {
  World::Access(world_).checkOnQueue();
  World::Access(world_).record(requester, journal::kOpenLoginItemsSettings);
}

// Returns copies of the items alone. Waiting scripted statuses and failures are left out, so an
// item's status here can differ from what the next serviceStatus call answers.
std::vector<ServiceItem> WorldServiceManager::serviceItems() const {
  World::Access(world_).checkOnQueue();
  std::vector<ServiceItem> items;
  items.reserve(services_.size());
  for (const auto& [key, state] : services_) items.push_back(state.item);
  return items;
}

}  // namespace SimulatedDesktop
