#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "AppKit/NSMenu.hpp"
#include "TolvaneDesktopApp/MenuBarExtras/NSMenuItem+KeyboardShortcut.hpp"
#include "TolvaneMacOSUtils/Keyboard/Keys.hpp"
#include "TolvaneMacOSUtils/Shortcut/Shortcut.hpp"

namespace tolvane::MenuBarExtras {

// The character a menu item shows for an action key: the carriage return
// when the key is typed as one, else its last representation; empty when it
// has none.
std::string keyEquivalentCharacter(Keys::Action key);

// Shows `shortcut` on `item`. A single-step shortcut by key equivalent: its
// modifiers as the mask (empty when it has none) and, when the text names an
// action key, that key's character, else the text in lower case. By key
// code: the mask likewise and the character of the action key with that
// code, else empty. Any other kind (or none): empty mask, empty key.
void applyKeyboardShortcut(AppKit::NSMenuItem& item, const std::optional<Keyboard::Shortcut>& shortcut);

// The key equivalent of a menu bar extra's entry from its shortcut text
// (the platform form, else the plain one; its glyph text parsed as a
// shortcut): nothing when the text is no shortcut. Applied with
// `applyKeyboardShortcut`.
std::optional<Keyboard::Shortcut> menuEntryShortcut(std::string_view shortcutText);

// The operation the application's own status menu uses.
class MenuBarExtraKeyboardShortcuts final : public MenuItemKeyboardShortcuts {
 public:
  void applyKeyboardShortcut(AppKit::NSMenuItem& item, const std::optional<Keyboard::Shortcut>& shortcut) override {
    MenuBarExtras::applyKeyboardShortcut(item, shortcut);
  }
};

}  // namespace tolvane::MenuBarExtras
