#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>

#include "Foundation/Date.hpp"
#include "Foundation/Error.hpp"
#include "TolvaneHyperKey/HID+Key.hpp"
#include "TolvaneHyperKey/HyperKey+Types.hpp"
#include "TolvaneKit/Concurrency/AsyncStream.hpp"

namespace tolvane::HyperKey {

// A remapping of physical keys: source Hyper key to target key.
using KeyMap = std::map<HID::Key, HID::Key>;

// One thing the Hyper key machinery reports about itself, stamped with the
// moment it was recorded. A plain value. Usages are HID keyboard usages;
// event types and flags the Quartz event's.
struct DiagnosticsEvent {
  struct KeysRemapped {
    KeyMap keyMap;
  };
  struct KeyMapReset {
    KeyMap previousMap;
  };
  struct HyperKeyEnabled {
    HID::Key key = HID::Key::capsLock;
    bool includeShift = false;
    std::optional<QuickPressAction> quickPressAction;
  };
  struct ConfigurationChanged {
    HID::Key key = HID::Key::capsLock;
    bool includeShift = false;
    std::optional<QuickPressAction> quickPressAction;
  };
  struct HyperKeyNotMatched {
    std::uint32_t usage = 0;
    std::uint32_t expected = 0;
  };
  struct EventFlagsNotMatched {
    std::uint32_t eventType = 0;
    std::uint64_t flags = 0;
    std::uint64_t expected = 0;
  };
  struct HyperKeyDown {
    std::uint32_t usage = 0;
  };
  struct HyperKeyModifiedEvent {
    std::uint32_t eventType = 0;
    std::int64_t keyCode = 0;
    std::uint64_t originalFlags = 0;
    std::uint64_t modifiedFlags = 0;
  };
  struct HyperKeyUp {
    std::uint32_t usage = 0;
  };
  struct FailedToRemapKeys {
    std::optional<std::string> keyboardName;
  };
  struct FailedToResetKeyMap {
    std::optional<std::string> keyboardName;
  };
  struct FailedToStartHyperKey {
    Foundation::AnyError error;
  };
  struct FailedToToggleCapsLock {
    Foundation::AnyError error;
  };
  struct HyperKeyDisabled {};
  struct CapsLockToggled {};
  struct EscTriggered {};
  struct FailedToTriggerEsc {};

  using EventType = std::variant<KeysRemapped, KeyMapReset, HyperKeyEnabled, ConfigurationChanged, HyperKeyNotMatched,
                                 EventFlagsNotMatched, HyperKeyDown, HyperKeyModifiedEvent, HyperKeyUp,
                                 FailedToRemapKeys, FailedToResetKeyMap, FailedToStartHyperKey, FailedToToggleCapsLock,
                                 HyperKeyDisabled, CapsLockToggled, EscTriggered, FailedToTriggerEsc>;

  Foundation::Date timestamp;
  EventType eventType;

  // Whether the event tells the machinery's state (remapping, enabling,
  // configuration, the failures to remap, reset or start, disabling): the
  // kinds kept for the next subscriber while nobody listens.
  bool isStateEvent() const;
};

// The Hyper key's diagnostics: its events to every subscriber, and the
// health of the running implementation. The events are process-wide state
// behind a lock, never destroyed, safe from any thread; the health
// accessors read the controller on the main actor.
class Diagnostics {
 public:
  // A new unbounded stream of every event recorded from now on, registered
  // under a fresh identifier; the state events kept while nobody listened
  // come first (and are then dropped). Ending the stream unregisters it.
  static AsyncStream<DiagnosticsEvent> events();
  // Sends an event to every stream, in the order recorded; with none
  // registered a state event is kept (without limit) and any other dropped.
  static void record(DiagnosticsEvent event);
  // The same, stamped now.
  static void record(DiagnosticsEvent::EventType eventType);

  // Health, from the controller's implementation state
  // (`HyperKey+DiagnosticsHealth.cpp`; main actor only, unlike the rest):
  // whether an implementation is active, and while one is, its physical
  // key and the fields of its health record (nothing otherwise).
  static bool isHyperKeyActive();
  static std::optional<HID::Key> activePhysicalKey();
  static std::optional<bool> keyEventHandlerActive();
  static std::optional<bool> eventTapActive();
  static std::optional<bool> runLoopSourceValid();
  static std::optional<std::int64_t> keyEventListenerMask();

  // How many streams are registered, and how many events are kept.
  static std::size_t subscriberCount();
  static std::size_t keptEventCount();
  // Drops the kept events (tests; streams stay).
  static void resetForTesting();
};

}  // namespace tolvane::HyperKey
