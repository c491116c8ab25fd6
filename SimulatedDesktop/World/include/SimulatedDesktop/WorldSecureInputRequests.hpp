#pragma once

// Secure input's requests of the world (see `WorldRequest.hpp`): the
// window server's notification callbacks (fired as callbacks to the
// caller's address), the icon appearance and its changes, the I/O
// Registry's console users and the HID event system's keyboards. Handlers are in `src/WorldSecureInputRequests.cpp`.

#include <boost/describe/class.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CoreFoundation/PropertyList.hpp"
#include "SimulatedDesktop/WorldRecords.hpp"
#include "SimulatedDesktop/WorldRequest.hpp"
#include "SimulatedDesktop/WorldValueCoding.hpp"

namespace SimulatedDesktop {

BOOST_DESCRIBE_STRUCT(HIDKeyboardDescription, (), (vendorId, productId, locationId, product))

// Registers a window-server notification callback under its key (the
// callback, the type and the user data as numbers, which the world never
// calls through); each notification is a `NotifyProcFired` to the caller's
// address. The reply is the status.
struct RegisterNotifyProc {
  static constexpr std::string_view kName = "SLSRegisterNotifyProc";
  using Reply = std::int32_t;
  std::uint64_t proc = 0;
  std::uint32_t type = 0;
  std::uint64_t userData = 0;
  std::string callbacks;
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(RegisterNotifyProc, (), (proc, type, userData, callbacks))

struct RemoveNotifyProc {
  static constexpr std::string_view kName = "SLSRemoveNotifyProc";
  using Reply = std::int32_t;
  std::uint64_t proc = 0;
  std::uint32_t type = 0;
  std::uint64_t userData = 0;
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(RemoveNotifyProc, (), (proc, type, userData))

// A callback: a notification of `type` for the callback registered at the address.
struct NotifyProcFired {
  static constexpr std::string_view kName = "notifyProcFired";
  std::uint32_t type = 0;
};
BOOST_DESCRIBE_STRUCT(NotifyProcFired, (), (type))

// The "IOConsoleUsers" property of the registry's "IOResources".
struct ConsoleUsers {
  static constexpr std::string_view kName = "IOConsoleUsers";
  using Reply = CoreFoundation::PropertyList;
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(ConsoleUsers, (), ())

// The keyboards the HID event system lists, in its order.
struct HIDKeyboards {
  static constexpr std::string_view kName = "hidKeyboards";
  using Reply = std::vector<HIDKeyboardDescription>;
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(HIDKeyboards, (), ())

// The icon appearance's raw setting, or nothing while it cannot be read.
struct IconAppearanceTheme {
  static constexpr std::string_view kName = "SLSIconAppearanceTheme";
  using Reply = std::optional<std::int64_t>;
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(IconAppearanceTheme, (), ())

// Tells the caller's address each later change of the icon appearance
// (`IconAppearanceChanged`) while it stays open.
struct ObserveIconAppearance {
  static constexpr std::string_view kName = "SLSObserveIconAppearance";
  using Reply = void;
  std::string callbacks;
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(ObserveIconAppearance, (), (callbacks))

// A callback: the icon appearance changed (read it anew).
struct IconAppearanceChanged {
  static constexpr std::string_view kName = "iconAppearanceChanged";
};
BOOST_DESCRIBE_STRUCT(IconAppearanceChanged, (), ())

// Adds every request above to `table`.
void addSecureInputRequests(WorldRequestTable& table);

}  // namespace SimulatedDesktop
