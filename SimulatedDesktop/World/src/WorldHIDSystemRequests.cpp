/*
 * Answers World requests about HID services, caps lock, the locked screen, power and event taps.
 * Several handlers are a single step that passes the request's own fields to world.hidSystem(),
 * while the tap list is built from world.keyboard(). The keyboard and power observers instead
 * subscribe to World events and turn the matching ones into messages for the request's callbacks
 * address. addHIDSystemRequests() enters the request types in the table.
 */
#include "SimulatedDesktop/WorldHIDSystemRequests.hpp"

#include <memory>
#include <utility>

#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldCallbacks.hpp"
#include "SimulatedDesktop/WorldDistributedNotifications.hpp"
#include "SimulatedDesktop/WorldJournal.hpp"
#include "SimulatedDesktop/WorldKeyboard.hpp"

namespace SimulatedDesktop {

std::vector<HIDServiceRecord> HIDServices::handle(World& world) const { return world.hidSystem().services(); }

bool SetHIDServiceProperty::handle(World& world) const { return world.hidSystem().setProperty(registryId, key, value); }

bool SetHIDCapsLockState::handle(World& world) const { return world.hidSystem().setCapsLockState(pid, on); }

bool HIDCapsLockState::handle(World& world) const { return world.hidSystem().capsLockState(); }

bool SessionScreenLocked::handle(World& world) const { return world.hidSystem().screenLocked(); }

// The callback holds the World weakly, so it does not keep the World alive itself. It locks the
// pointer for a connection, where the service list is needed, and sends nothing if the World is
// gone.
void ObserveHIDKeyboards::handle(World& world) const {
  subscribeWhileOpen(world, callbacks,
                     [weak = std::weak_ptr<World>(world.shared_from_this()), sent = world.callbacks(),
                      address = callbacks](const WorldEvent& event) {
                       bool connected = event.kind == journal::kHIDKeyboardConnected.name;
                       if (!connected && event.kind != journal::kHIDKeyboardDisconnected.name) return;
                       // Without a registry ID the event cannot be tied to a device, so it is
                       // dropped.
                       auto registry = event.fields.find("registryId");
                       if (registry == event.fields.end()) return;
                       HIDServiceRecord service;
                       service.registryId = std::stoull(registry->second);
                       if (connected) {
                         auto world = weak.lock();
                         if (!world) return;
                         // Only the ID is read from the event, so the full record is looked up
                         // now. If the service is not listed, the message carries the registry ID
                         // alone.
                         for (auto& listed : world->hidSystem().services()) {
                           if (listed.registryId == service.registryId) service = std::move(listed);
                         }
                       }
                       // A removed keyboard tells only its registry ID: its
                       // properties went with it.
                       sent->send(address, HIDKeyboardChanged{connected, std::move(service)});
                     });
}

void ObservePowerEvents::handle(World& world) const {
  subscribeWhileOpen(world, callbacks, [sent = world.callbacks(), address = callbacks](const WorldEvent& event) {
    // One flag tells the two kinds apart: true for sleep, false for wake.
    bool willSleep = event.kind == journal::kSystemWillSleep.name;
    if (!willSleep && event.kind != journal::kSystemDidWake.name) return;
    sent->send(address, PowerEventNotified{willSleep});
  });
}

std::int32_t OpenHIDManager::handle(World& world) const { return world.hidSystem().openManager(pid); }

void ObserveHIDValues::handle(World& world) const { world.hidSystem().addValueObserver(callbacks); }

std::vector<EventTapListEntry> EventTapList::handle(World& world) const {
  std::vector<EventTapListEntry> entries;
  for (const auto& tap : world.keyboard().taps()) {
    entries.push_back(
        {tap.id, tap.pid, static_cast<std::uint32_t>(tap.location), tap.listenOnly, tap.mask, tap.enabled});
  }
  return entries;
}

// A request type added above needs its own line here to enter the table.
void addHIDSystemRequests(WorldRequestTable& table) {
  table.add<EventTapList>();
  table.add<OpenHIDManager>();
  table.add<ObserveHIDValues>();
  table.add<HIDServices>();
  table.add<SetHIDServiceProperty>();
  table.add<SetHIDCapsLockState>();
  table.add<HIDCapsLockState>();
  table.add<SessionScreenLocked>();
  table.add<ObserveHIDKeyboards>();
  table.add<ObservePowerEvents>();
}

}  // namespace SimulatedDesktop
