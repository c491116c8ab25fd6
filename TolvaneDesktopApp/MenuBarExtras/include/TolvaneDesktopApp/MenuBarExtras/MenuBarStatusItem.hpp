#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TolvaneKit/Coding/Codable.hpp"

namespace tolvane {

// What one node of a menu bar extra's tree is. The raw values are the
// backend's, compared exactly.
enum class MenuBarItemKind : std::uint8_t { root, menu, menuItem, separator, menuSection };

std::string_view rawValue(MenuBarItemKind kind);
std::optional<MenuBarItemKind> fromRawValue(Tag<MenuBarItemKind>, std::string_view text);

// The tree that describes one menu bar extra, as the backend sends it in
// "menuBar.updateItem": the status item (`root`) with its menu below.
// Decoded only; immutable once decoded. Null and absent keys are both
// absent; `icon` and `shortcut` hold JSON text of their own (read by the
// controller, never here). Any node that fails fails the whole tree; the
// nesting is bounded by the shared decoder's depth.
struct MenuBarStatusItem {
  MenuBarItemKind kind = MenuBarItemKind::root;
  std::optional<std::string> title;
  std::optional<std::string> subtitle;
  std::optional<std::string> icon;
  std::optional<std::string> tooltip;
  std::optional<std::string> shortcut;
  std::optional<std::string> actionCallbackId;
  // Absent and empty differ (and are unequal).
  std::optional<std::vector<MenuBarStatusItem>> items;
  // Shown in place of this entry while Option is held.
  std::shared_ptr<const MenuBarStatusItem> alternate;

  // Structural equality, field by field, children and alternate included.
  bool operator==(const MenuBarStatusItem& other) const;

  // The icon text of a built-in icon source: {"raw": <the text of
  // {"source": name}>, "extensionPath": "", "hasTintColor": false}; nothing
  // when it cannot be written.
  static std::optional<std::string> serializedIcon(std::string_view source);

  // The notes window's toggle: a root with the "tolvane-notes" icon, the
  // tool tip "Toggle Tolvane Notes window" and the callback
  // "toggle-notes-window". Built once, shared.
  static const MenuBarStatusItem& notesToggle();

  // The icon texts the native side writes.
  struct HostRawIcon {
    std::string source;
  };
  struct HostSerializedIcon {
    std::string raw;
    std::string extensionPath;
    bool hasTintColor = false;
  };
};
BOOST_DESCRIBE_STRUCT(MenuBarStatusItem::HostRawIcon, (), (source))
BOOST_DESCRIBE_STRUCT(MenuBarStatusItem::HostSerializedIcon, (), (raw, extensionPath, hasTintColor))

MenuBarStatusItem decode(Decoder& decoder, Tag<MenuBarStatusItem>);

// A shortcut as the backend writes it inside a menu entry's `shortcut`
// text: modifier names ("cmd", "ctrl", "opt", "alt", "shift") and a key.
struct KeyboardShortcut {
  std::vector<std::string> modifiers;
  std::string key;

  // The platform form: {"macOS": {...}}.
  struct PlatformSpecific;

  // The glyphs of the known modifier names in order (unknown names
  // skipped, repeats kept), then the key unchanged: "⌘⇧k".
  std::string keyEquivalentText() const;

  // Reads a shortcut text: the platform form first, then the plain form;
  // nothing when neither decodes (also for text that is no JSON).
  static std::optional<KeyboardShortcut> fromShortcutText(std::string_view text);
};
struct KeyboardShortcut::PlatformSpecific {
  KeyboardShortcut macOS;
};
BOOST_DESCRIBE_STRUCT(KeyboardShortcut, (), (modifiers, key))
BOOST_DESCRIBE_STRUCT(KeyboardShortcut::PlatformSpecific, (), (macOS))

}  // namespace tolvane
