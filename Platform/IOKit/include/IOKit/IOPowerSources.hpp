#pragma once

#include <functional>
#include <memory>

#include "CoreFoundation/CFRunLoop.hpp"

namespace IOKit {

// One observation of the power sources; destroying it ends the
// notifications (one already on its way may still arrive).
class PowerSourceObservation {
 public:
  virtual ~PowerSourceObservation() = default;
};

// The seam under the power sources' notifications: `observe` calls
// `changed` (on a thread of the service's own, outside its locks) whenever
// a power source appears, goes or changes, until the observation is
// destroyed. What the sources are is read elsewhere (the supplies' folder).
// Thread-safe.
class PowerSourceNotificationService {
 public:
  virtual ~PowerSourceNotificationService() = default;
  virtual std::unique_ptr<PowerSourceObservation> observe(std::function<void()> changed) const = 0;
};

// Installs the service behind every run-loop source scheduled afterwards;
// a later call replaces it, none (null) brings back the machine's.
void installPowerSourceNotificationService(std::shared_ptr<const PowerSourceNotificationService> service);
// The installed service, or the machine's (`powerSupplyMonitorService`).
std::shared_ptr<const PowerSourceNotificationService> installedPowerSourceNotificationService();

// The machine's service: the kernel's events of the "power_supply"
// devices through sd-device's monitor, read by an event loop on a thread
// of its own (no polling). One per process, started at its first
// observation, never destroyed; nothing is told when the monitor cannot
// be made.
std::shared_ptr<const PowerSourceNotificationService> powerSupplyMonitorService();

// The platform's `IOPSNotificationCreateRunLoopSource`: a run-loop source
// that, while it is added to a run loop, runs `callback` there at each
// change of the power sources. The callback holds what it needs (shared
// ownership); it runs only while the source is added, and a change on its
// way when the source is removed or invalidated is dropped. Never nothing
// here (the platform's may give none).
// NOLINTNEXTLINE(readability-identifier-naming): the platform's name.
CoreFoundation::CFRunLoopSourceRef IOPSNotificationCreateRunLoopSource(std::function<void()> callback);

}  // namespace IOKit
