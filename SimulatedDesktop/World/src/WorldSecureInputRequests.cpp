/*
 * Maps requests about secure input, console users, icon appearance and HID keyboards onto the
 * world's state objects. Two handlers set up callbacks: they keep the world's callback channel
 * together with the caller's address and send a message there when something happens. The others
 * pass their call straight through.
 */
#include "SimulatedDesktop/WorldSecureInputRequests.hpp"

#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldApplicationLayer.hpp"
#include "SimulatedDesktop/WorldCallbacks.hpp"
#include "SimulatedDesktop/WorldJournal.hpp"
#include "SimulatedDesktop/WorldSecureInput.hpp"

namespace SimulatedDesktop {

std::int32_t RegisterNotifyProc::handle(World& world) const {
  // `fire` runs on the world's notification queue; the address takes it on
  // there.
  return world.secureInputState().registerNotifyProc(
      NotifyProcKey{proc, type, userData}, [sent = world.callbacks(), address = callbacks](std::uint32_t fired) {
        sent->deliverNow(address, NotifyProcFired{fired});
      });
}

std::int32_t RemoveNotifyProc::handle(World& world) const {
  // The key is built from the same three fields as at registration, so a caller passes again what
  // it registered with.
  return world.secureInputState().removeNotifyProc(NotifyProcKey{proc, type, userData});
}

CoreFoundation::PropertyList ConsoleUsers::handle(World& world) const {
  return world.secureInputState().consoleUsers();
}

std::optional<std::int64_t> IconAppearanceTheme::handle(World& world) const {
  return world.applicationLayer().iconAppearance();
}

void ObserveIconAppearance::handle(World& world) const {
  subscribeWhileOpen(world, callbacks, [sent = world.callbacks(), address = callbacks](const WorldEvent& event) {
    // The subscription is not limited to one kind of event, so the name is compared before
    // anything is sent.
    if (event.kind == journal::kSetIconAppearance.name) sent->send(address, IconAppearanceChanged{});
  });
}

std::vector<HIDKeyboardDescription> HIDKeyboards::handle(World& world) const { return world.hidKeyboards(); }

void addSecureInputRequests(WorldRequestTable& table) {
  table.add<RegisterNotifyProc>();
  table.add<RemoveNotifyProc>();
  table.add<ConsoleUsers>();
  table.add<IconAppearanceTheme>();
  table.add<ObserveIconAppearance>();
  table.add<HIDKeyboards>();
}

}  // namespace SimulatedDesktop
