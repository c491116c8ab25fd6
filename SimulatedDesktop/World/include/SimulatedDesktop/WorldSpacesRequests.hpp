#pragma once

// The spaces and symbolic hot-key requests of the world (see
// `WorldRequest.hpp`): one record per private call of the window server.
// Handlers are in `src/WorldSpacesRequests.cpp`.

#include <boost/describe/class.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ApplicationServices/CGSSymbolicHotKey.hpp"
#include "CoreFoundation/PropertyList.hpp"
#include "SimulatedDesktop/WorldRequest.hpp"
#include "SimulatedDesktop/WorldValueCoding.hpp"

namespace ApplicationServices {
BOOST_DESCRIBE_STRUCT(CGSSymbolicHotKeyValue, (), (keyEquivalent, virtualKeyCode, modifierFlags))
}  // namespace ApplicationServices

namespace SimulatedDesktop {

// --- Spaces ------------------------------------------------------------------

// The active space; 0 for none.
struct ActiveSpace {
  static constexpr std::string_view kName = "CGSGetActiveSpace";
  using Reply = std::uint64_t;
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(ActiveSpace, (), ())

struct SpaceType {
  static constexpr std::string_view kName = "CGSSpaceGetType";
  using Reply = std::int32_t;
  std::uint64_t space = 0;
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(SpaceType, (), (space))

// Every display's spaces; none when the world has no screen.
struct ManagedDisplaySpaces {
  static constexpr std::string_view kName = "CGSCopyManagedDisplaySpaces";
  using Reply = std::optional<CoreFoundation::PropertyList>;
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(ManagedDisplaySpaces, (), ())

// The spaces the windows are on; none when the world has no screen.
struct SpacesForWindows {
  static constexpr std::string_view kName = "CGSCopySpacesForWindows";
  using Reply = std::optional<CoreFoundation::PropertyList>;
  std::vector<std::uint32_t> windows;
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(SpacesForWindows, (), (windows))

// The UUID of the display a space is on.
struct ManagedDisplayForSpace {
  static constexpr std::string_view kName = "CGSCopyManagedDisplayForSpace";
  using Reply = std::optional<std::string>;
  std::uint64_t space = 0;
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(ManagedDisplayForSpace, (), (space))

struct DisplayUUID {
  static constexpr std::string_view kName = "CGDisplayCreateUUIDFromDisplayID";
  using Reply = std::optional<std::string>;
  std::uint32_t display = 0;
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(DisplayUUID, (), (display))

// --- Symbolic hot keys -----------------------------------------------------------

// A symbolic hot key's value and the call's result code (the value is
// meaningful only on success).
struct SymbolicHotKeyAnswer {
  ApplicationServices::CGError error = 0;
  ApplicationServices::CGSSymbolicHotKeyValue value;
};
BOOST_DESCRIBE_STRUCT(SymbolicHotKeyAnswer, (), (error, value))

struct SymbolicHotKeyValue {
  static constexpr std::string_view kName = "CGSGetSymbolicHotKeyValue";
  using Reply = SymbolicHotKeyAnswer;
  std::uint32_t hotKey = 0;
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(SymbolicHotKeyValue, (), (hotKey))

struct IsSymbolicHotKeyEnabled {
  static constexpr std::string_view kName = "CGSIsSymbolicHotKeyEnabled";
  using Reply = bool;
  std::uint32_t hotKey = 0;
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(IsSymbolicHotKeyEnabled, (), (hotKey))

// Turns a symbolic hot key on or off; the reply is the result code.
struct SetSymbolicHotKeyEnabled {
  static constexpr std::string_view kName = "CGSSetSymbolicHotKeyEnabled";
  using Reply = ApplicationServices::CGError;
  std::uint32_t hotKey = 0;
  bool enabled = false;
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(SetSymbolicHotKeyEnabled, (), (hotKey, enabled))

// Adds every request above to `table`.
void addSpacesRequests(WorldRequestTable& table);

}  // namespace SimulatedDesktop
