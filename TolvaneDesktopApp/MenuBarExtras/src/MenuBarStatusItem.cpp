/*
 * Reads menu bar items and keyboard shortcuts from JSON, compares item trees, and builds the texts
 * made from them. Items decode recursively through their children and their alternate, and
 * equality walks the same tree. A shortcut stays plain text inside an item until it is parsed
 * separately into modifiers and a key, which can then be turned into glyphs.
 */
#include "TolvaneDesktopApp/MenuBarExtras/MenuBarStatusItem.hpp"

#include <array>
#include <utility>

#include "TolvaneIPC/JSON.hpp"
#include "TolvaneKit/Text/UTF8.hpp"

namespace tolvane {

namespace {

struct MenuBarItemKindName {
  MenuBarItemKind kind;
  std::string_view text;
};

// These texts are the values read from JSON, and the same table serves both directions. A kind
// missing here would give an empty text and could not be decoded.
constexpr std::array<MenuBarItemKindName, 5> kMenuBarItemKindNames{{
    {MenuBarItemKind::root, "MenuBarExtra"},
    {MenuBarItemKind::menu, "Submenu"},
    {MenuBarItemKind::menuItem, "Item"},
    {MenuBarItemKind::separator, "Separator"},
    {MenuBarItemKind::menuSection, "Section"},
}};

struct ModifierGlyph {
  std::string_view name;
  std::string_view glyph;
};

// Both "opt" and "alt" give the Option glyph, so either spelling displays the same.
constexpr std::array<ModifierGlyph, 5> kModifierGlyphs{{
    {"cmd", "\u2318"},
    {"ctrl", "\u2303"},
    {"opt", "\u2325"},
    {"alt", "\u2325"},
    {"shift", "\u21E7"},
}};

// Both forms of a shortcut text read at once, so that the usual plain form
// costs no failed decode.
struct ShortcutTextForms {
  std::optional<KeyboardShortcut> macOS;
  std::optional<std::vector<std::string>> modifiers;
  std::optional<std::string> key;
};
BOOST_DESCRIBE_STRUCT(ShortcutTextForms, (), (macOS, modifiers, key))

}  // namespace

std::string_view rawValue(MenuBarItemKind kind) {
  for (const auto& entry : kMenuBarItemKindNames) {
    if (entry.kind == kind) return entry.text;
  }
  return {};
}

std::optional<MenuBarItemKind> fromRawValue(Tag<MenuBarItemKind>, std::string_view text) {
  for (const auto& entry : kMenuBarItemKindNames) {
    if (entry.text == text) return entry.kind;
  }
  return std::nullopt;
}

MenuBarStatusItem decode(Decoder& decoder, Tag<MenuBarStatusItem>) {
  auto container = decoder.container();
  MenuBarStatusItem item;
  // The kind is the one required field; a missing optional field stays empty and does not fail the
  // decode.
  item.kind = container.decode<MenuBarItemKind>("kind");
  item.title = container.decodeIfPresent<std::string>("title");
  item.subtitle = container.decodeIfPresent<std::string>("subtitle");
  item.icon = container.decodeIfPresent<std::string>("icon");
  item.tooltip = container.decodeIfPresent<std::string>("tooltip");
  item.shortcut = container.decodeIfPresent<std::string>("shortcut");
  item.actionCallbackId = container.decodeIfPresent<std::string>("actionCallbackId");
  item.items = container.decodeIfPresent<std::vector<MenuBarStatusItem>>("items");
  if (auto alternate = container.decodeIfPresent<MenuBarStatusItem>("alternate")) {
    // Held by pointer because an item cannot contain another item of its own type by value.
    item.alternate = std::make_shared<const MenuBarStatusItem>(std::move(*alternate));
  }
  return item;
}

bool MenuBarStatusItem::operator==(const MenuBarStatusItem& other) const {
  if (this == &other) return true;
  if (kind != other.kind || title != other.title || subtitle != other.subtitle || icon != other.icon ||
      tooltip != other.tooltip || shortcut != other.shortcut || actionCallbackId != other.actionCallbackId) {
    return false;
  }
  // A missing list and an empty list count as different.
  if (items.has_value() != other.items.has_value()) return false;
  if (items && *items != *other.items) return false;
  // Two absent alternates are equal and one absent alternate is a difference; two present ones are
  // compared by content, not by pointer.
  if (!alternate || !other.alternate) return !alternate && !other.alternate;
  return *alternate == *other.alternate;
}

std::optional<std::string> MenuBarStatusItem::serializedIcon(std::string_view source) {
  try {
    // Encoded twice: the JSON of the raw icon becomes a field of the outer record.
    auto raw = JSON::encoder().encode(HostRawIcon{std::string(source)});
    auto text = JSON::encoder().encode(HostSerializedIcon{std::move(raw), "", false});
    // A source with invalid UTF-8 would be changed by the replacement, so it gives no icon instead
    // of a damaged text.
    if (utf8::replacingInvalid(text) != text) return std::nullopt;
    return text;
  } catch (...) {
    return std::nullopt;
  }
}

const MenuBarStatusItem& MenuBarStatusItem::notesToggle() {
  // Never destroyed: the application object may read it at exit.
  static const auto* const toggle = [] {
    auto* item = new MenuBarStatusItem();
    item->kind = MenuBarItemKind::root;
    item->icon = serializedIcon("tolvane-notes");
    item->tooltip = "Toggle Tolvane Notes window";
    item->actionCallbackId = "toggle-notes-window";
    return item;
  }();
  return *toggle;
}

// Glyphs follow the order of the modifiers, unknown names are skipped and the key is appended
// unchanged. For example, modifiers "cmd" and "shift" with key "K" give "⌘⇧K".
std::string KeyboardShortcut::keyEquivalentText() const {
  std::string text;
  for (const auto& name : modifiers) {
    for (const auto& entry : kModifierGlyphs) {
      if (entry.name == name) {
        text += entry.glyph;
        break;
      }
    }
  }
  return text + key;
}

std::optional<KeyboardShortcut> KeyboardShortcut::fromShortcutText(std::string_view text) {
  try {
    auto forms = JSON::decoder().decode<ShortcutTextForms>(text);
    // The macOS form wins when both are present. A well-typed text with only modifiers or only a
    // key ends below with no shortcut, without the later attempts.
    if (forms.macOS) return std::move(*forms.macOS);
    if (forms.modifiers && forms.key) return KeyboardShortcut{std::move(*forms.modifiers), std::move(*forms.key)};
    return std::nullopt;
  } catch (...) {
    // A part of the wrong type: each form on its own, as the rule reads.
  }
  try {
    // Reached when the joint decode failed, for instance on a good macOS part beside a key that is
    // a number. Text that is not JSON fails here and in the last attempt too, and gives no
    // shortcut.
    return JSON::decoder().decode<PlatformSpecific>(text).macOS;
  } catch (...) {
  }
  try {
    return JSON::decoder().decode<KeyboardShortcut>(text);
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace tolvane
