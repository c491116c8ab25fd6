#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "Dispatch/DispatchQueue.hpp"
#include "Network/NWPath.hpp"

namespace Network {

// The platform's path monitor: once started on a queue, calls its path
// update handler there with the current path and then with every change,
// until it is cancelled. Set the handler before `start`; a monitor starts
// once and, once cancelled, never again (as the platform's). Any thread;
// the deliveries hold the monitor's state shared, never the monitor
// itself, and stop at `cancel` or when the monitor is destroyed: one that
// was already queued finds the monitor cancelled and does nothing.
class NWPathMonitor {
 public:
  using PathUpdateHandler = std::function<void(const NWPath&)>;

  // Over the installed service (`installedNetworkPathService`).
  NWPathMonitor();
  NWPathMonitor(const NWPathMonitor&) = delete;
  NWPathMonitor& operator=(const NWPathMonitor&) = delete;
  ~NWPathMonitor();

  void setPathUpdateHandler(PathUpdateHandler handler);
  // Starts observing, delivering on `queue`. A second start, or a start
  // after `cancel`, does nothing.
  void start(Dispatch::DispatchQueue queue);
  void cancel();

  // The latest path delivered, or nothing before the first.
  std::optional<NWPath> currentPath() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace Network
