#include "Network/NWPathMonitor.hpp"

#include <atomic>
#include <mutex>
#include <utility>

#include "Foundation/NoDestructor.hpp"
#include "Network/NetworkPathService.hpp"

namespace Network {
namespace {

// Swapped whole, so that a monitor starting on another thread sees the old
// or the new service. Never destroyed: monitors may start while the
// process exits.
std::atomic<std::shared_ptr<const NetworkPathService>>& installedService() {
  static Foundation::NoDestructor<std::atomic<std::shared_ptr<const NetworkPathService>>> service;
  return *service;
}

}  // namespace

void installNetworkPathService(std::shared_ptr<const NetworkPathService> service) {
  installedService().store(std::move(service));
}

std::shared_ptr<const NetworkPathService> installedNetworkPathService() {
  if (auto service = installedService().load()) return service;
  return routeNetlinkPathService();
}

// The monitor's state, shared by the service's handler and the queued
// deliveries. `mutex` guards every field; the handler runs outside it.
struct NWPathMonitor::State {
  std::mutex mutex;
  PathUpdateHandler handler;
  std::optional<Dispatch::DispatchQueue> queue;
  std::unique_ptr<NetworkPathObservation> observation;
  std::optional<NWPath> currentPath;
  bool started = false;
  bool cancelled = false;
};

NWPathMonitor::NWPathMonitor() : state_(std::make_shared<State>()) {}

NWPathMonitor::~NWPathMonitor() { cancel(); }

void NWPathMonitor::setPathUpdateHandler(PathUpdateHandler handler) {
  std::lock_guard lock(state_->mutex);
  state_->handler = std::move(handler);
}

void NWPathMonitor::start(Dispatch::DispatchQueue queue) {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->started || state_->cancelled) return;
    state_->started = true;
    state_->queue = queue;
  }
  auto observation = installedNetworkPathService()->observe([state = state_, queue](const NWPath& path) {
    queue.async([state, path] {
      PathUpdateHandler handler;
      {
        std::lock_guard lock(state->mutex);
        if (state->cancelled) return;
        state->currentPath = path;
        handler = state->handler;
      }
      if (handler) handler(path);
    });
  });
  std::unique_ptr<NetworkPathObservation> late;
  {
    std::lock_guard lock(state_->mutex);
    // Cancelled while the observation was being made: it goes at once.
    if (state_->cancelled) {
      late = std::move(observation);
    } else {
      state_->observation = std::move(observation);
    }
  }
}

void NWPathMonitor::cancel() {
  std::unique_ptr<NetworkPathObservation> observation;
  {
    std::lock_guard lock(state_->mutex);
    state_->cancelled = true;
    observation = std::move(state_->observation);
    state_->handler = nullptr;
  }
  // Outside the lock: ending an observation may wait for a delivery that
  // takes it.
  observation.reset();
}

std::optional<NWPath> NWPathMonitor::currentPath() const {
  std::lock_guard lock(state_->mutex);
  return state_->currentPath;
}

}  // namespace Network
