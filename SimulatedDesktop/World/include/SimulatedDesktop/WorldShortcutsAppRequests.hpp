#pragma once

// The requests of the world's Shortcuts Events application as Scripting
// Bridge reaches it (see `WorldRequest.hpp`): one record per Apple event.
// The element array's listing is answered later, after the application's
// listing delay. Handlers are in `src/WorldShortcutsAppRequests.cpp`.

#include <boost/describe/class.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "SimulatedDesktop/WorldRequest.hpp"
#include "SimulatedDesktop/WorldShortcutsApp.hpp"

namespace SimulatedDesktop {

// A reference's kind travels as "application", "shortcut" or "folder".
std::string_view rawValue(ScriptingObjectReference::Kind kind);
std::optional<ScriptingObjectReference::Kind> fromRawValue(tolvane::Tag<ScriptingObjectReference::Kind>,
                                                           std::string_view text);
BOOST_DESCRIBE_STRUCT(ScriptingObjectReference, (), (kind, index))

// A property value as a record tagged by `kind`: "none", "text", "number",
// "icon" (`png`, missing for an image that cannot be encoded) or "folder".
struct CodedScriptingValue {
  std::string kind = "none";
  std::optional<std::string> text;
  std::optional<double> number;
  std::optional<std::vector<std::uint8_t>> png;
  std::optional<std::uint64_t> folder;
};
BOOST_DESCRIBE_STRUCT(CodedScriptingValue, (), (kind, text, number, png, folder))

CodedScriptingValue codedScriptingValue(const ScriptingValue& value);
// Throws `tolvane::DecodingError` (data corrupted) for a record that names no value.
ScriptingValue scriptingValue(const CodedScriptingValue& coded);

// What a shortcut's run replies: nothing, text or data.
struct ShortcutRunReply {
  std::optional<std::string> text;
  std::optional<std::vector<std::uint8_t>> data;
};
BOOST_DESCRIBE_STRUCT(ShortcutRunReply, (), (text, data))

struct ShortcutsAppAddressable {
  static constexpr std::string_view kName = "shortcutsAppAddressable";
  using Reply = bool;
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(ShortcutsAppAddressable, (), ())

struct ShortcutsAppHasShortcuts {
  static constexpr std::string_view kName = "shortcutsAppHasShortcuts";
  using Reply = bool;
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(ShortcutsAppHasShortcuts, (), ())

struct ScriptingProperty {
  static constexpr std::string_view kName = "scriptingProperty";
  using Reply = CodedScriptingValue;
  ScriptingObjectReference object;
  std::string key;
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(ScriptingProperty, (), (object, key))

struct ResolveScriptingObject {
  static constexpr std::string_view kName = "resolveScriptingObject";
  using Reply = bool;
  ScriptingObjectReference object;
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(ResolveScriptingObject, (), (object))

// The shortcuts' count, after the application's listing delay.
struct ListShortcuts {
  static constexpr std::string_view kName = "listShortcuts";
  using Reply = std::uint64_t;
  void handle(World& world, std::function<void(Reply)> answer) const;
};
BOOST_DESCRIBE_STRUCT(ListShortcuts, (), ())

struct CountShortcuts {
  static constexpr std::string_view kName = "countShortcuts";
  using Reply = std::uint64_t;
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(CountShortcuts, (), ())

struct ShortcutWithID {
  static constexpr std::string_view kName = "shortcutWithID";
  using Reply = std::optional<std::uint64_t>;
  std::string identifier;
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(ShortcutWithID, (), (identifier))

struct ShortcutWithName {
  static constexpr std::string_view kName = "shortcutWithName";
  using Reply = std::optional<std::uint64_t>;
  std::string name;
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(ShortcutWithName, (), (name))

struct ShortcutRespondsToRun {
  static constexpr std::string_view kName = "shortcutRespondsToRun";
  using Reply = bool;
  std::uint64_t shortcut = 0;
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(ShortcutRespondsToRun, (), (shortcut))

struct RunShortcut {
  static constexpr std::string_view kName = "runShortcut";
  using Reply = ShortcutRunReply;
  std::uint64_t shortcut = 0;
  std::optional<std::string> input;
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(RunShortcut, (), (shortcut, input))

struct ShortcutsSendMode {
  static constexpr std::string_view kName = "shortcutsSendMode";
  using Reply = std::int64_t;
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(ShortcutsSendMode, (), ())

// Sets the send mode; asked synchronously, as the platform's setter is.
struct SetShortcutsSendMode {
  static constexpr std::string_view kName = "setShortcutsSendMode";
  using Reply = void;
  std::int64_t mode = 0;
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(SetShortcutsSendMode, (), (mode))

// Adds every request above to `table`.
void addShortcutsAppRequests(WorldRequestTable& table);

}  // namespace SimulatedDesktop
