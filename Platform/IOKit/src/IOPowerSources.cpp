#include "IOKit/IOPowerSources.hpp"

#include <systemd/sd-device.h>
#include <systemd/sd-event.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "Dispatch/DispatchQueue.hpp"
#include "Foundation/NoDestructor.hpp"

namespace IOKit {
namespace {

std::atomic<std::shared_ptr<const PowerSourceNotificationService>>& installedPowerSourceService() {
  static Foundation::NoDestructor<std::atomic<std::shared_ptr<const PowerSourceNotificationService>>> service;
  return *service;
}

// The machine's watcher: one sd-device monitor of the "power_supply"
// subsystem on an sd-event loop that runs for the rest of the process on a
// thread of its own, from the first observation on. Handlers run on that
// thread, outside the lock.
class PowerSupplyMonitor final : public PowerSourceNotificationService,
                                 public std::enable_shared_from_this<PowerSupplyMonitor> {
 public:
  std::unique_ptr<PowerSourceObservation> observe(std::function<void()> changed) const override {
    auto handler = std::make_shared<std::function<void()>>(std::move(changed));
    std::uint64_t id = 0;
    {
      std::lock_guard lock(mutex_);
      id = nextId_++;
      handlers_.emplace(id, handler);
      startLocked();
    }
    return std::make_unique<Observation>(shared_from_this(), id);
  }

 private:
  class Observation final : public PowerSourceObservation {
   public:
    Observation(std::shared_ptr<const PowerSupplyMonitor> monitor, std::uint64_t id)
        : monitor_(std::move(monitor)), id_(id) {}
    ~Observation() override {
      std::lock_guard lock(monitor_->mutex_);
      monitor_->handlers_.erase(id_);
    }

   private:
    std::shared_ptr<const PowerSupplyMonitor> monitor_;
    std::uint64_t id_;
  };

  // Under `mutex_`: makes the loop and the monitor, once. Any failure
  // leaves the process without power notifications.
  void startLocked() const {
    if (started_) return;
    started_ = true;
    sd_event* event = nullptr;
    if (sd_event_new(&event) < 0) return;
    sd_device_monitor* monitor = nullptr;
    if (sd_device_monitor_new(&monitor) < 0) {
      sd_event_unref(event);
      return;
    }
    if (sd_device_monitor_filter_add_match_subsystem_devtype(monitor, "power_supply", nullptr) < 0 ||
        sd_device_monitor_attach_event(monitor, event) < 0 ||
        sd_device_monitor_start(monitor, &PowerSupplyMonitor::received, const_cast<PowerSupplyMonitor*>(this)) < 0) {
      sd_device_monitor_unref(monitor);
      sd_event_unref(event);
      return;
    }
    // The loop, the monitor and this watcher (never destroyed, so the raw
    // user data above stays valid) live for the rest of the process.
    auto queue = Dispatch::DispatchQueue::withThreadOfItsOwn("com.tolvane.power-sources.monitor");
    queue.async([event] { sd_event_loop(event); });
  }

  static int received(sd_device_monitor* /*monitor*/, sd_device* /*device*/, void* userdata) {
    static_cast<const PowerSupplyMonitor*>(userdata)->tell();
    return 0;
  }

  void tell() const {
    std::vector<std::shared_ptr<std::function<void()>>> handlers;
    {
      std::lock_guard lock(mutex_);
      for (const auto& [id, handler] : handlers_) handlers.push_back(handler);
    }
    for (const auto& handler : handlers) (*handler)();
  }

  mutable std::mutex mutex_;
  mutable std::map<std::uint64_t, std::shared_ptr<std::function<void()>>> handlers_;
  mutable std::uint64_t nextId_ = 1;
  mutable bool started_ = false;
};

// One run-loop source's state, shared by the source's schedule and cancel
// callbacks and the deliveries; `mutex` guards every field, the callback
// runs outside it.
struct PowerSourceRunLoopState {
  std::mutex mutex;
  std::function<void()> callback;
  std::weak_ptr<CoreFoundation::CFRunLoopSource> source;
  std::unique_ptr<PowerSourceObservation> observation;
  std::uint64_t generation = 0;
};

void schedule(const std::shared_ptr<PowerSourceRunLoopState>& state, const CoreFoundation::CFRunLoopRef& runLoop) {
  std::uint64_t generation = 0;
  {
    std::lock_guard lock(state->mutex);
    if (state->observation) return;  // added in a second mode
    generation = ++state->generation;
  }
  std::weak_ptr<CoreFoundation::CFRunLoop> weakLoop(runLoop);
  auto observation = installedPowerSourceNotificationService()->observe([state, weakLoop, generation] {
    auto loop = weakLoop.lock();
    if (!loop) return;
    loop->perform([state, generation] {
      std::function<void()> callback;
      {
        std::lock_guard lock(state->mutex);
        auto source = state->source.lock();
        if (state->generation != generation || !state->observation || !source || !source->isValid()) return;
        callback = state->callback;
      }
      if (callback) callback();
    });
  });
  std::lock_guard lock(state->mutex);
  if (state->generation == generation && !state->observation) state->observation = std::move(observation);
}

void cancel(const std::shared_ptr<PowerSourceRunLoopState>& state) {
  std::unique_ptr<PowerSourceObservation> observation;
  {
    std::lock_guard lock(state->mutex);
    ++state->generation;
    observation = std::move(state->observation);
  }
  observation.reset();
}

}  // namespace

void installPowerSourceNotificationService(std::shared_ptr<const PowerSourceNotificationService> service) {
  installedPowerSourceService().store(std::move(service));
}

std::shared_ptr<const PowerSourceNotificationService> installedPowerSourceNotificationService() {
  if (auto service = installedPowerSourceService().load()) return service;
  return powerSupplyMonitorService();
}

std::shared_ptr<const PowerSourceNotificationService> powerSupplyMonitorService() {
  static Foundation::NoDestructor<std::shared_ptr<const PowerSourceNotificationService>> service(
      std::make_shared<PowerSupplyMonitor>());
  return *service;
}

// NOLINTNEXTLINE(readability-identifier-naming): the platform's name.
CoreFoundation::CFRunLoopSourceRef IOPSNotificationCreateRunLoopSource(std::function<void()> callback) {
  auto state = std::make_shared<PowerSourceRunLoopState>();
  state->callback = std::move(callback);
  CoreFoundation::CFRunLoopSourceContext context;
  context.schedule = [state](const CoreFoundation::CFRunLoopRef& runLoop, std::string_view) {
    schedule(state, runLoop);
  };
  context.cancel = [state](const CoreFoundation::CFRunLoopRef&, std::string_view) { cancel(state); };
  auto source = CoreFoundation::CFRunLoopSourceCreate(std::move(context));
  std::lock_guard lock(state->mutex);
  state->source = source;
  return source;
}

}  // namespace IOKit
