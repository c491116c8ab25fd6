/*
 * Turns hot key and input source requests into calls on the world's hot key and input source
 * objects. Most handlers pass their fields along and return the answer directly. The two that
 * subscribe also look up a callback address: they take its executor and give the world a function
 * that delivers to that address when an event comes.
 */
#include "SimulatedDesktop/WorldCarbonRequests.hpp"

#include <functional>

#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldCallbacks.hpp"
#include "SimulatedDesktop/WorldHotKeys.hpp"
#include "SimulatedDesktop/WorldInputSources.hpp"

namespace SimulatedDesktop {

// --- Hot keys -------------------------------------------------------------------

HotKeyRegistrationAnswer RegisterHotKey::handle(World& world) const {
  HotKeyRegistrationAnswer registration;
  // The status is returned in the same answer as the reference, so a caller should read the status
  // first.
  registration.status = world.hotKeys().registerHotKey(pid, keyCode, modifiers, hotKeyID, registration.reference);
  return registration;
}

Carbon::OSStatus UnregisterHotKey::handle(World& world) const {
  return world.hotKeys().unregisterHotKey(pid, reference);
}

Carbon::OSStatus InstallHotKeyEventHandler::handle(World& world) const {
  return world.hotKeys().installEventHandler(pid);
}

void ConnectHotKeys::handle(World& world) const {
  // The world posts each event to the address's executor, where it reaches
  // the address at once.
  const auto& sent = world.callbacks();
  // If the address is not open, its executor falls back to that of the world's queue. The function
  // captures its own copies of sent and the address, so it does not depend on this request after
  // handle returns. Once the address is closed, deliverNow finds no entry and the event is
  // dropped.
  world.hotKeys().connect(
      pid, sent->executorOf(callbacks, world.queue().executor()),
      [sent, address = callbacks](const Carbon::HotKeyEvent& event) { sent->deliverNow(address, HotKeyFired{event}); });
}

// --- Input sources ----------------------------------------------------------------

std::vector<std::string> InputSourceList::handle(World& world) const {
  return world.inputSources().list(properties, includeAllInstalled);
}

std::vector<std::string> AsciiCapableInputSourceList::handle(World& world) const {
  return world.inputSources().asciiCapableList();
}

CurrentInputSource::Reply CurrentInputSource::handle(World& world) const { return world.inputSources().current(which); }

InputSourceForLanguage::Reply InputSourceForLanguage::handle(World& world) const {
  return world.inputSources().forLanguage(language);
}

InputSourceProperty::Reply InputSourceProperty::handle(World& world) const {
  return world.inputSources().property(identifier, key);
}

Carbon::OSStatus InputSourceAction::handle(World& world) const {
  return world.inputSources().perform(pid, action, identifier);
}

std::uint8_t KeyboardType::handle(World& world) const { return world.inputSources().keyboardType(); }

// The observer is bound to its address in the same way as in ConnectHotKeys, but the event carries
// no data. The returned number identifies the observer.
std::uint64_t AddInputSourceObserver::handle(World& world) const {
  const auto& sent = world.callbacks();
  return world.inputSources().addObserver(
      name, sent->executorOf(callbacks, world.queue().executor()),
      [sent, address = callbacks] { sent->deliverNow(address, InputSourcesChanged{}); });
}

void RemoveInputSourceObserver::handle(World& world) const { world.inputSources().removeObserver(observer); }

// Enters the request types above in the table, hot keys first; a new request type in this file
// needs its own line here.
void addCarbonRequests(WorldRequestTable& table) {
  table.add<RegisterHotKey>();
  table.add<UnregisterHotKey>();
  table.add<InstallHotKeyEventHandler>();
  table.add<ConnectHotKeys>();
  table.add<InputSourceList>();
  table.add<AsciiCapableInputSourceList>();
  table.add<CurrentInputSource>();
  table.add<InputSourceForLanguage>();
  table.add<InputSourceProperty>();
  table.add<InputSourceAction>();
  table.add<KeyboardType>();
  table.add<AddInputSourceObserver>();
  table.add<RemoveInputSourceObserver>();
}

}  // namespace SimulatedDesktop
