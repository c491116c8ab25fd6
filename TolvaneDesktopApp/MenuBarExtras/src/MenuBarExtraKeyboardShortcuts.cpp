/*
 * Translates shortcuts into the key equivalent and modifier mask of an AppKit menu item, and
 * parses shortcut text into a shortcut. Both named keys and key codes are first matched to a
 * Keys::Action, whose representations then supply the character.
 */
#include "TolvaneDesktopApp/MenuBarExtras/MenuBarExtraKeyboardShortcuts.hpp"

#include <algorithm>
#include <variant>

#include "TolvaneDesktopApp/MenuBarExtras/MenuBarStatusItem.hpp"
#include "TolvaneKit/Text/String.hpp"
#include "TolvaneMacOSUtils/Keyboard/CGKeyCode+KeyboardModifiers.hpp"

namespace tolvane::MenuBarExtras {

namespace {

AppKit::NSEvent::ModifierFlags menuMask(const std::optional<Keyboard::Modifiers>& modifiers) {
  if (!modifiers) return {};
  return eventModifierFlags(*modifiers);
}

// The match is exact and case-sensitive, and the first action listing the text wins.
std::optional<Keys::Action> actionNamed(std::string_view text) {
  for (auto key : allCases<Keys::Action>()) {
    const auto& names = Keys::representations(key);
    if (std::find(names.begin(), names.end(), text) != names.end()) return key;
  }
  return std::nullopt;
}

std::optional<Keys::Action> actionWithCode(std::uint16_t code) {
  for (auto key : allCases<Keys::Action>()) {
    if (Keys::code(key) == code) return key;
  }
  return std::nullopt;
}

}  // namespace

// "\r" wins wherever it stands in the list; otherwise the last representation is used, and an
// action with none gives an empty string.
std::string keyEquivalentCharacter(Keys::Action key) {
  const auto& names = Keys::representations(key);
  if (std::find(names.begin(), names.end(), "\r") != names.end()) return "\r";
  return names.empty() ? std::string() : names.back();
}

// Both properties are set in all cases, so passing no shortcut clears one left from an earlier
// call.
void applyKeyboardShortcut(AppKit::NSMenuItem& item, const std::optional<Keyboard::Shortcut>& shortcut) {
  AppKit::NSEvent::ModifierFlags mask;
  std::string key;
  if (shortcut) {
    const auto& kind = shortcut->kind();
    if (const auto* equivalent = std::get_if<Keyboard::Shortcut::SingleStepEquivalent>(&kind)) {
      mask = menuMask(equivalent->modifiers);
      if (auto action = actionNamed(equivalent->equivalent)) key = keyEquivalentCharacter(*action);
      // Text naming no action is used as the key itself. It is lowercased because AppKit reads an
      // uppercase key equivalent as including Shift: "K" becomes "k", and Shift then comes from
      // the mask alone.
      if (key.empty()) key = lowercased(equivalent->equivalent);
    } else if (const auto* code = std::get_if<Keyboard::Shortcut::SingleStepCode>(&kind)) {
      mask = menuMask(code->modifiers);
      if (auto action = actionWithCode(code->code)) key = keyEquivalentCharacter(*action);
    }
  }
  item.setKeyEquivalent(std::move(key));
  item.setKeyEquivalentModifierMask(mask);
}

// Text that cannot be read, or that makes parse throw, gives no shortcut, so callers need no error
// handling.
std::optional<Keyboard::Shortcut> menuEntryShortcut(std::string_view shortcutText) {
  auto shortcut = KeyboardShortcut::fromShortcutText(shortcutText);
  if (!shortcut) return std::nullopt;
  try {
    return Keyboard::Shortcut::parse(shortcut->keyEquivalentText());
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace tolvane::MenuBarExtras
