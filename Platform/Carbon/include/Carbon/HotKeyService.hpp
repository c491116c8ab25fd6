#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "Carbon/CarbonEvents.hpp"

namespace Carbon {

// A hot key's press or release as the hot-key service reports it.
struct HotKeyEvent {
  EventHotKeyID hotKeyID;
  // `kEventHotKeyPressed` or `kEventHotKeyReleased`.
  std::uint32_t kind = kEventHotKeyPressed;
  // The flags word of the key event that pressed or released it
  // (`CGEventFlags`).
  std::uint64_t eventFlags = 0;
  bool operator==(const HotKeyEvent&) const = default;
};

// The seam behind the hot-key calls: who holds which key system-wide, and
// the statuses of registration, unregistration and handler installation.
// Calls come from the main actor. The service delivers a hot key's events
// to the sink on the main actor; the sink dispatches them to the
// application target's handlers.
class HotKeyService {
 public:
  virtual ~HotKeyService() = default;

  // Registers the key for this process; sets `reference` on success.
  virtual OSStatus registerHotKey(std::uint32_t keyCode, std::uint32_t modifiers, EventHotKeyID hotKeyID,
                                  std::uint64_t& reference) = 0;
  virtual OSStatus unregisterHotKey(std::uint64_t reference) = 0;
  // The status the next handler installation gets (`noErr` normally).
  virtual OSStatus installEventHandlerStatus() = 0;
  // Where this process's hot-key events go from now on.
  virtual void setEventSink(std::function<void(const HotKeyEvent&)> sink) = 0;
};

// Installs the process's hot-key service (replacing one); its events are
// dispatched to the application target. Without one, every hot-key call
// stops the process.
void installHotKeyService(std::shared_ptr<HotKeyService> service);

}  // namespace Carbon
