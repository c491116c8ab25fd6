/*
 * Carries requests to the simulated Shortcuts application and converts between its types and the
 * ones used in requests. Scripting values become a kind name with one matching payload field, and
 * scriptingValue turns them back, throwing when the two do not fit. Indexes arrive as 64-bit
 * numbers and pass through sizeFrom before they are used as positions. The handle methods
 * otherwise forward to the world's application, and addShortcutsAppRequests enters their types in
 * a table.
 */
#include "SimulatedDesktop/WorldShortcutsAppRequests.hpp"

#include <limits>
#include <stdexcept>
#include <utility>

#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldShortcutsApp.hpp"
#include "TolvaneKit/Coding/CodingError.hpp"

namespace SimulatedDesktop {

namespace {

using Kind = ScriptingObjectReference::Kind;

// An index from another process is checked before it becomes a size.
std::size_t sizeFrom(std::uint64_t value) {
  // Where a size has 32 bits, the cast alone would turn 4294967296 into 0 and name the first
  // shortcut. Where it has 64 bits, the condition cannot be true.
  if (value > std::numeric_limits<std::size_t>::max()) throw std::invalid_argument("The index is too large");
  return static_cast<std::size_t>(value);
}

}  // namespace

std::string_view rawValue(Kind kind) {
  switch (kind) {
    case Kind::application:
      return "application";
    case Kind::shortcut:
      return "shortcut";
    case Kind::folder:
      return "folder";
  }
  return "application";
}

// Compares with rawValue, so both directions share one spelling. Unknown text gives nothing, not
// the "application" that rawValue falls back to.
std::optional<Kind> fromRawValue(tolvane::Tag<Kind>, std::string_view text) {
  for (auto kind : {Kind::application, Kind::shortcut, Kind::folder}) {
    if (rawValue(kind) == text) return kind;
  }
  return std::nullopt;
}

// At most one branch runs, so at most one payload field is filled. An empty value matches none and
// leaves the defaults of CodedScriptingValue.
CodedScriptingValue codedScriptingValue(const ScriptingValue& value) {
  CodedScriptingValue coded;
  if (const auto* text = std::get_if<std::string>(&value)) {
    coded.kind = "text";
    coded.text = *text;
  } else if (const auto* number = std::get_if<double>(&value)) {
    coded.kind = "number";
    coded.number = *number;
  } else if (const auto* icon = std::get_if<ScriptingIcon>(&value)) {
    coded.kind = "icon";
    coded.png = icon->png;
  } else if (const auto* folder = std::get_if<ScriptingFolderReference>(&value)) {
    coded.kind = "folder";
    coded.folder = folder->folder;
  }
  return coded;
}

// The inverse of codedScriptingValue. A text, number or folder whose payload field is missing
// counts as corrupted, as does an unknown kind; a payload that belongs to another kind is ignored.
ScriptingValue scriptingValue(const CodedScriptingValue& coded) {
  // The lambda only throws, but its declared return type lets it stand as one side of the
  // conditional expressions below.
  auto corrupted = [&coded]() -> ScriptingValue {
    throw tolvane::DecodingError::dataCorrupted(
        tolvane::CodingErrorContext{{}, "Not a scripting value of kind \"" + coded.kind + "\"", {}});
  };
  if (coded.kind == "none") return {};
  if (coded.kind == "text") return coded.text ? ScriptingValue{*coded.text} : corrupted();
  if (coded.kind == "number") return coded.number ? ScriptingValue{*coded.number} : corrupted();
  // The image data is handed on as it is, with no check that any was given.
  if (coded.kind == "icon") return ScriptingValue{ScriptingIcon{coded.png}};
  if (coded.kind == "folder") {
    // An index too large for a size throws std::invalid_argument from sizeFrom, not the decoding
    // error used for the other mismatches.
    return coded.folder ? ScriptingValue{ScriptingFolderReference{sizeFrom(*coded.folder)}} : corrupted();
  }
  return corrupted();
}

bool ShortcutsAppAddressable::handle(World& world) const { return world.shortcutsApp().addressable; }

bool ShortcutsAppHasShortcuts::handle(World& world) const { return world.shortcutsApp().hasShortcutsElement; }

CodedScriptingValue ScriptingProperty::handle(World& world) const {
  return codedScriptingValue(world.shortcutsApp().property(object, key));
}

bool ResolveScriptingObject::handle(World& world) const { return world.shortcutsApp().resolves(object); }

// The answer comes later, when the application's listing delay has passed, and not at all if the
// world is gone by then. The wrapping lambda converts the count to the 64-bit type of the request.
void ListShortcuts::handle(World& world, std::function<void(std::uint64_t)> answer) const {
  world.shortcutsApp().list([answer = std::move(answer)](std::size_t count) { answer(count); });
}

std::uint64_t CountShortcuts::handle(World& world) const { return world.shortcutsApp().count(); }

std::optional<std::uint64_t> ShortcutWithID::handle(World& world) const {
  return world.shortcutsApp().shortcutWithID(identifier);
}

std::optional<std::uint64_t> ShortcutWithName::handle(World& world) const {
  return world.shortcutsApp().shortcutWithName(name);
}

bool ShortcutRespondsToRun::handle(World& world) const {
  return world.shortcutsApp().respondsToRun(sizeFrom(shortcut));
}

// At most one of text and data is filled. A shortcut that returns nothing and an index past the
// end look the same here: neither is.
ShortcutRunReply RunShortcut::handle(World& world) const {
  auto reply = world.shortcutsApp().run(sizeFrom(shortcut), input);
  ShortcutRunReply coded;
  // Moving is fine because run returns its own copy, so the reply configured on the shortcut is
  // still there for the next run.
  if (auto* text = std::get_if<std::string>(&reply)) coded.text = std::move(*text);
  if (auto* bytes = std::get_if<std::vector<std::uint8_t>>(&reply)) coded.data = std::move(*bytes);
  return coded;
}

std::int64_t ShortcutsSendMode::handle(World& world) const { return world.shortcutsApp().sendMode; }

// The mode is stored on the application without a range check, and ShortcutsSendMode reads the
// same field back.
void SetShortcutsSendMode::handle(World& world) const { world.shortcutsApp().sendMode = mode; }

void addShortcutsAppRequests(WorldRequestTable& table) {
  table.add<ShortcutsAppAddressable>();
  table.add<ShortcutsAppHasShortcuts>();
  table.add<ScriptingProperty>();
  table.add<ResolveScriptingObject>();
  table.add<ListShortcuts>();
  table.add<CountShortcuts>();
  table.add<ShortcutWithID>();
  table.add<ShortcutWithName>();
  table.add<ShortcutRespondsToRun>();
  table.add<RunShortcut>();
  table.add<ShortcutsSendMode>();
  table.add<SetShortcutsSendMode>();
}

}  // namespace SimulatedDesktop
