#pragma once

// The Carbon toolbox's requests of the world (see `WorldRequest.hpp`):
// global hot keys (their presses are callbacks to the caller's address) and
// the text input sources (their observers too). Handlers are in
// `src/WorldCarbonRequests.cpp`.

#include <sys/types.h>

#include <boost/describe/class.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Carbon/HotKeyService.hpp"
#include "Carbon/InputSourceService.hpp"
#include "CoreFoundation/PropertyList.hpp"
#include "SimulatedDesktop/WorldRequest.hpp"
#include "SimulatedDesktop/WorldValueCoding.hpp"

namespace Carbon {
BOOST_DESCRIBE_STRUCT(EventHotKeyID, (), (signature, id))
BOOST_DESCRIBE_STRUCT(HotKeyEvent, (), (hotKeyID, kind, eventFlags))

// The two enumerations cross as their numbers; any other number does not
// decode.
inline std::uint8_t rawValue(CurrentInputSource which) { return static_cast<std::uint8_t>(which); }
inline std::optional<CurrentInputSource> fromRawValue(tolvane::Tag<CurrentInputSource>, std::uint8_t raw) {
  if (raw > static_cast<std::uint8_t>(CurrentInputSource::asciiCapableKeyboardLayout)) return std::nullopt;
  return static_cast<CurrentInputSource>(raw);
}
inline std::uint8_t rawValue(InputSourceAction action) { return static_cast<std::uint8_t>(action); }
inline std::optional<InputSourceAction> fromRawValue(tolvane::Tag<InputSourceAction>, std::uint8_t raw) {
  if (raw > static_cast<std::uint8_t>(InputSourceAction::disable)) return std::nullopt;
  return static_cast<InputSourceAction>(raw);
}
}  // namespace Carbon

namespace SimulatedDesktop {

// --- Hot keys -------------------------------------------------------------------

// A registration's status, and its reference when it succeeded.
struct HotKeyRegistrationAnswer {
  Carbon::OSStatus status = 0;
  std::uint64_t reference = 0;
};
BOOST_DESCRIBE_STRUCT(HotKeyRegistrationAnswer, (), (status, reference))

struct RegisterHotKey {
  static constexpr std::string_view kName = "registerHotKey";
  using Reply = HotKeyRegistrationAnswer;
  pid_t pid = 0;
  std::uint32_t keyCode = 0;
  std::uint32_t modifiers = 0;
  Carbon::EventHotKeyID hotKeyID;
  Reply handle(World& world) const;
  pid_t callerPid() const { return pid; }
};
BOOST_DESCRIBE_STRUCT(RegisterHotKey, (), (pid, keyCode, modifiers, hotKeyID))

struct UnregisterHotKey {
  static constexpr std::string_view kName = "unregisterHotKey";
  using Reply = Carbon::OSStatus;
  pid_t pid = 0;
  std::uint64_t reference = 0;
  Reply handle(World& world) const;
  pid_t callerPid() const { return pid; }
};
BOOST_DESCRIBE_STRUCT(UnregisterHotKey, (), (pid, reference))

struct InstallHotKeyEventHandler {
  static constexpr std::string_view kName = "installEventHandler";
  using Reply = Carbon::OSStatus;
  pid_t pid = 0;
  Reply handle(World& world) const;
  pid_t callerPid() const { return pid; }
};
BOOST_DESCRIBE_STRUCT(InstallHotKeyEventHandler, (), (pid))

// Sends process `pid`'s hot-key events to the caller's address (each a
// `HotKeyFired`), replacing where they went before (one-way).
struct ConnectHotKeys {
  static constexpr std::string_view kName = "connectHotKeys";
  using Reply = void;
  pid_t pid = 0;
  std::string callbacks;
  Reply handle(World& world) const;
  pid_t callerPid() const { return pid; }
};
BOOST_DESCRIBE_STRUCT(ConnectHotKeys, (), (pid, callbacks))

// A callback: a hot key's press or release.
struct HotKeyFired {
  static constexpr std::string_view kName = "hotKeyFired";
  Carbon::HotKeyEvent event;
};
BOOST_DESCRIBE_STRUCT(HotKeyFired, (), (event))

// --- Input sources ----------------------------------------------------------------

struct InputSourceList {
  static constexpr std::string_view kName = "inputSourceList";
  using Reply = std::vector<std::string>;
  CoreFoundation::PropertyList::Dictionary properties;
  bool includeAllInstalled = false;
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(InputSourceList, (), (properties, includeAllInstalled))

struct AsciiCapableInputSourceList {
  static constexpr std::string_view kName = "asciiCapableInputSourceList";
  using Reply = std::vector<std::string>;
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(AsciiCapableInputSourceList, (), ())

struct CurrentInputSource {
  static constexpr std::string_view kName = "currentInputSource";
  using Reply = std::optional<std::string>;
  Carbon::CurrentInputSource which = Carbon::CurrentInputSource::keyboard;
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(CurrentInputSource, (), (which))

struct InputSourceForLanguage {
  static constexpr std::string_view kName = "inputSourceForLanguage";
  using Reply = std::optional<std::string>;
  std::string language;
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(InputSourceForLanguage, (), (language))

struct InputSourceProperty {
  static constexpr std::string_view kName = "inputSourceProperty";
  using Reply = std::optional<CoreFoundation::PropertyList>;
  std::string identifier;
  std::string key;
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(InputSourceProperty, (), (identifier, key))

struct InputSourceAction {
  static constexpr std::string_view kName = "inputSourceAction";
  using Reply = Carbon::OSStatus;
  pid_t pid = 0;
  Carbon::InputSourceAction action = Carbon::InputSourceAction::select;
  std::string identifier;
  Reply handle(World& world) const;
  pid_t callerPid() const { return pid; }
};
BOOST_DESCRIBE_STRUCT(InputSourceAction, (), (pid, action, identifier))

struct KeyboardType {
  static constexpr std::string_view kName = "keyboardType";
  using Reply = std::uint8_t;
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(KeyboardType, (), ())

// Observes the notification `name`; each is an `InputSourcesChanged` to the
// caller's address. The reply is the observer's number.
struct AddInputSourceObserver {
  static constexpr std::string_view kName = "addInputSourceObserver";
  using Reply = std::uint64_t;
  std::string name;
  std::string callbacks;
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(AddInputSourceObserver, (), (name, callbacks))

struct RemoveInputSourceObserver {
  static constexpr std::string_view kName = "removeInputSourceObserver";
  using Reply = void;
  std::uint64_t observer = 0;
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(RemoveInputSourceObserver, (), (observer))

// A callback: the observed notification was posted.
struct InputSourcesChanged {
  static constexpr std::string_view kName = "inputSourcesChanged";
};
BOOST_DESCRIBE_STRUCT(InputSourcesChanged, (), ())

// Adds every request above to `table`.
void addCarbonRequests(WorldRequestTable& table);

}  // namespace SimulatedDesktop
