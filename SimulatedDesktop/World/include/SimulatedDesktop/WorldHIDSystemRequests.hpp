#pragma once

// The HID system's requests of the world (see `WorldRequest.hpp`): the
// keyboard services and their "UserKeyMapping", the Caps Lock lock state,
// the session's screen lock, and the callbacks of keyboards connected and
// disconnected, of sleep and wake, and of distributed notifications by
// name. Handlers are in `src/WorldHIDSystemRequests.cpp`.

#include <boost/describe/class.hpp>

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CoreFoundation/PropertyList.hpp"
#include "SimulatedDesktop/WorldHIDSystem.hpp"
#include "SimulatedDesktop/WorldRequest.hpp"
#include "SimulatedDesktop/WorldValueCoding.hpp"

namespace SimulatedDesktop {

BOOST_DESCRIBE_STRUCT(HIDServiceRecord, (), (registryId, vendorId, productId, locationId, product, userKeyMapping))

// The keyboard services, in the HID event system's order.
struct HIDServices {
  static constexpr std::string_view kName = "hidServices";
  using Reply = std::vector<HIDServiceRecord>;
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(HIDServices, (), ())

// Writes a service's property; the reply is whether the service took it.
struct SetHIDServiceProperty {
  static constexpr std::string_view kName = "IOHIDServiceClientSetProperty";
  using Reply = bool;
  std::uint64_t registryId = 0;
  std::string key;
  CoreFoundation::PropertyList value;
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(SetHIDServiceProperty, (), (registryId, key, value))

// Sets the Caps Lock lock state in the name of `pid`; false when refused.
struct SetHIDCapsLockState {
  static constexpr std::string_view kName = "IOHIDSetModifierLockState";
  using Reply = bool;
  pid_t pid = 0;
  bool on = false;
  pid_t callerPid() const { return pid; }
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(SetHIDCapsLockState, (), (pid, on))

struct HIDCapsLockState {
  static constexpr std::string_view kName = "hidCapsLockState";
  using Reply = bool;
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(HIDCapsLockState, (), ())

// Whether the session's screen is locked.
struct SessionScreenLocked {
  static constexpr std::string_view kName = "CGSessionCopyCurrentDictionary";
  using Reply = bool;
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(SessionScreenLocked, (), ())

// Tells the caller's address each later keyboard connected or
// disconnected (`HIDKeyboardChanged`).
struct ObserveHIDKeyboards {
  static constexpr std::string_view kName = "observeHIDKeyboards";
  using Reply = void;
  std::string callbacks;
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(ObserveHIDKeyboards, (), (callbacks))

struct HIDKeyboardChanged {
  static constexpr std::string_view kName = "hidKeyboardChanged";
  bool connected = false;
  HIDServiceRecord service;
};
BOOST_DESCRIBE_STRUCT(HIDKeyboardChanged, (), (connected, service))

// Tells the caller's address each later sleep and wake of the system
// (`PowerEventNotified`): what the workspace of every application hears.
struct ObservePowerEvents {
  static constexpr std::string_view kName = "observePowerEvents";
  using Reply = void;
  std::string callbacks;
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(ObservePowerEvents, (), (callbacks))

struct PowerEventNotified {
  static constexpr std::string_view kName = "powerEventNotified";
  bool willSleep = false;
};
BOOST_DESCRIBE_STRUCT(PowerEventNotified, (), (willSleep))

// Opens a HID manager in the name of `pid`: the platform's return code.
struct OpenHIDManager {
  static constexpr std::string_view kName = "IOHIDManagerOpen";
  using Reply = std::int32_t;
  pid_t pid = 0;
  pid_t callerPid() const { return pid; }
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(OpenHIDManager, (), (pid))

// Tells the caller's address the HID value of every later stroke
// (`HIDValueReported`) while it stays open.
struct ObserveHIDValues {
  static constexpr std::string_view kName = "observeHIDValues";
  using Reply = void;
  std::string callbacks;
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(ObserveHIDValues, (), (callbacks))

struct HIDValueReported {
  static constexpr std::string_view kName = "hidValueReported";
  std::uint32_t usagePage = 0;
  std::uint32_t usage = 0;
  std::int64_t integerValue = 0;
};
BOOST_DESCRIBE_STRUCT(HIDValueReported, (), (usagePage, usage, integerValue))

// Every event tap of the world, in the order made.
struct EventTapListEntry {
  std::uint64_t id = 0;
  pid_t pid = 0;
  std::uint32_t location = 0;
  bool listenOnly = false;
  std::uint64_t mask = 0;
  bool enabled = false;
};
BOOST_DESCRIBE_STRUCT(EventTapListEntry, (), (id, pid, location, listenOnly, mask, enabled))

struct EventTapList {
  static constexpr std::string_view kName = "CGGetEventTapList";
  using Reply = std::vector<EventTapListEntry>;
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(EventTapList, (), ())

void addHIDSystemRequests(WorldRequestTable& table);

}  // namespace SimulatedDesktop
