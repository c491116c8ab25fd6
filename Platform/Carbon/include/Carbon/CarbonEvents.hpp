#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "ApplicationServices/CGEvent.hpp"
#include "Carbon/MacTypes.hpp"

namespace Carbon {

// The platform's names, kept as they are.
// NOLINTBEGIN(readability-identifier-naming)

// The event manager's statuses the system meets.
inline constexpr OSStatus eventParameterNotFoundErr = -9870;
inline constexpr OSStatus eventNotHandledErr = -9874;
inline constexpr OSStatus eventHotKeyExistsErr = -9878;
inline constexpr OSStatus eventHotKeyInvalidErr = -9879;

// The modifier bits of a hot key's registration (the toolbox's event
// modifiers): one bit per family, no sides.
inline constexpr std::uint32_t cmdKey = 1U << 8;
inline constexpr std::uint32_t shiftKey = 1U << 9;
inline constexpr std::uint32_t alphaLock = 1U << 10;
inline constexpr std::uint32_t optionKey = 1U << 11;
inline constexpr std::uint32_t controlKey = 1U << 12;

inline constexpr OSType kEventClassKeyboard = fourCharCode("keyb");
inline constexpr std::uint32_t kEventHotKeyPressed = 5;
inline constexpr std::uint32_t kEventHotKeyReleased = 6;
inline constexpr OSType kEventParamDirectObject = fourCharCode("----");
inline constexpr OSType typeEventHotKeyID = fourCharCode("hkid");

// A hot key's identity as its owner chose it: a signature and a number.
struct EventHotKeyID {
  OSType signature = 0;
  std::uint32_t id = 0;
  bool operator==(const EventHotKeyID&) const = default;
};

// One registered hot key: the number the hot-key service gave it; 0 is none.
struct EventHotKeyRef {
  std::uint64_t reference = 0;
  explicit operator bool() const { return reference != 0; }
  bool operator==(const EventHotKeyRef&) const = default;
};

// One installed handler; 0 is none.
struct EventHandlerRef {
  std::uint64_t id = 0;
  explicit operator bool() const { return id != 0; }
  bool operator==(const EventHandlerRef&) const = default;
};

// The event class and kind a handler wants.
struct EventTypeSpec {
  OSType eventClass = 0;
  std::uint32_t eventKind = 0;
  bool operator==(const EventTypeSpec&) const = default;
};

// An event: its class, kind and, for a hot-key event, the hot key's
// identity (its direct object). Shared, so a handler that keeps it keeps a
// live value.
struct OpaqueEventRef {
  OSType eventClass = 0;
  std::uint32_t eventKind = 0;
  std::optional<EventHotKeyID> hotKeyID;
  // The key event behind it (a hot key's press or release), when there
  // is one.
  ApplicationServices::CGEventRef cgEvent;
};
using EventRef = std::shared_ptr<const OpaqueEventRef>;

// The application's event target; the only target the system uses.
struct EventTargetRef {
  bool operator==(const EventTargetRef&) const = default;
};
EventTargetRef GetApplicationEventTarget();

// Where a handler sits in the chain of one dispatch; `CallNextEventHandler`
// runs the rest of the chain from there. Shared, never an address.
struct OpaqueEventHandlerCallRef;
using EventHandlerCallRef = std::shared_ptr<OpaqueEventHandlerCallRef>;

// A handler: it runs on the main actor. Returning `eventNotHandledErr`
// without calling the next handler passes the event on as well.
using EventHandlerProcPtr = std::function<OSStatus(EventHandlerCallRef, EventRef)>;

// Registers a global hot key: the key code and the family bits above. The
// hot-key service answers (a key held by another registration:
// `eventHotKeyExistsErr`); `out` is set on success only.
OSStatus RegisterEventHotKey(std::uint32_t keyCode, std::uint32_t modifiers, EventHotKeyID hotKeyID,
                             EventTargetRef target, OptionBits options, EventHotKeyRef* out);
// Ends a registration; an unknown one is `eventHotKeyInvalidErr`.
OSStatus UnregisterEventHotKey(EventHotKeyRef hotKey);

// Installs a handler on the target for the event types; newer handlers
// run first. The hot-key service may refuse with a status.
OSStatus InstallEventHandler(EventTargetRef target, EventHandlerProcPtr handler, std::vector<EventTypeSpec> types,
                             EventHandlerRef* out);
// Removes a handler; an unknown one is `paramErr`. A dispatch already
// under way keeps the handlers it started with.
OSStatus RemoveEventHandler(EventHandlerRef handler);
// Runs the rest of the chain after the calling handler; the status of the
// handler that took the event, or `eventNotHandledErr`. A second call for
// one position runs nothing and answers `eventNotHandledErr`.
OSStatus CallNextEventHandler(const EventHandlerCallRef& call, const EventRef& event);
// Dispatches the event to the target's handlers, newest first (the
// hot-key service calls this on the main actor).
OSStatus SendEventToEventTarget(const EventRef& event, EventTargetRef target);

OSType GetEventClass(const EventRef& event);
std::uint32_t GetEventKind(const EventRef& event);
// Reads the hot-key identity of a hot-key event (`kEventParamDirectObject`
// as `typeEventHotKeyID`); any other parameter or type, or an event without
// one, is `eventParameterNotFoundErr`.
OSStatus GetEventParameter(const EventRef& event, OSType name, OSType type, EventHotKeyID* out);

// The key event behind an event, as a copy; none for an event without one.
// NOLINTNEXTLINE(readability-identifier-naming): the platform's name
ApplicationServices::CGEventRef CopyEventCGEvent(const EventRef& event);

// How many handlers are installed (tests and diagnostics).
std::size_t installedEventHandlerCountForTesting();

// NOLINTEND(readability-identifier-naming)

}  // namespace Carbon
