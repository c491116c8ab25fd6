/*
 * Reports and disables the system's own keyboard shortcuts, named by a fixed set of texts. A
 * handler takes a name from the request, maps it to the system hotkey and works on it on the main
 * actor. There the key combination is converted into the application's hotkey record, using the
 * keyboard layouts current at that moment. Errors in this work become errors of the request.
 */
#include "TolvaneDesktopApp/MenuBarExtras/SymbolicHotkeyHandlers.hpp"

#include <utility>

#include "MenuBarExtras+MainActor.hpp"
#include "TolvaneKit/Values/RawRepresentable.hpp"
#include "TolvaneMacOSUtils/Keyboard/Keyboard+Layout.hpp"
#include "TolvaneMacOSUtils/Keyboard/Keyboard+Layouts.hpp"

namespace tolvane {

namespace {

// The single source for both directions of the name conversion, so a new name needs an entry here,
// a larger size and a case in the mapping below.
constexpr RawTextTable<SymbolicHotkeyName, 6> kSymbolicHotkeyNames{{{
    {SymbolicHotkeyName::spotlight, "spotlight"},
    {SymbolicHotkeyName::spaceLeft, "spaceLeft"},
    {SymbolicHotkeyName::spaceRight, "spaceRight"},
    {SymbolicHotkeyName::commandTab, "commandTab"},
    {SymbolicHotkeyName::commandShiftTab, "commandShiftTab"},
    {SymbolicHotkeyName::gameOverlay, "gameOverlay"},
}}};

}  // namespace

std::string_view rawValue(SymbolicHotkeyName value) { return kSymbolicHotkeyNames.text(value); }
std::optional<SymbolicHotkeyName> fromRawValue(Tag<SymbolicHotkeyName>, std::string_view text) {
  return kSymbolicHotkeyNames.find(text);
}

SymbolicHotkey symbolicHotkey(SymbolicHotkeyName name) {
  switch (name) {
    case SymbolicHotkeyName::spotlight:
      return SymbolicHotkey::spotlight;
    case SymbolicHotkeyName::spaceLeft:
      return SymbolicHotkey::spaceLeft;
    case SymbolicHotkeyName::spaceRight:
      return SymbolicHotkey::spaceRight;
    case SymbolicHotkeyName::commandTab:
      return SymbolicHotkey::commandTab;
    case SymbolicHotkeyName::commandShiftTab:
      return SymbolicHotkey::commandShiftTab;
    case SymbolicHotkeyName::gameOverlay:
      // The last case leaves the switch, so the function returns a value on every path.
      break;
  }
  return SymbolicHotkey::gameOverlay;
}

// Builds a global hotkey record from the system's key code and modifiers. The key's name depends
// on the keyboard layouts, so the same hotkey can give a different record after the user changes
// layout.
IPCClientMetadata::Hotkey SymbolicHotkeyHelper::readHotkey(const SymbolicHotkey& hotkey) {
  const auto shortcut = hotkey.shortcut();
  // A hotkey without a readable combination fails the whole request, and no partial record is
  // returned.
  if (!shortcut) throw Error(Error::Case::unableToReadSymbolicHotkey);
  using Modifiers = Keyboard::Modifiers;
  const auto held = shortcut->modifierFlags;
  // Rebuilt from the four modifiers tested below, so any other flag is dropped. Each test also
  // gives the side, which is kept: a left Command and a right Shift stay left and right.
  Modifiers reduced;
  if (auto side = held.isCommand()) reduced |= Modifiers::command(*side);
  if (auto side = held.isOption()) reduced |= Modifiers::option(*side);
  if (auto side = held.isControl()) reduced |= Modifiers::control(*side);
  if (auto side = held.isShift()) reduced |= Modifiers::shift(*side);
  const auto pair = Keyboard::current();
  // Gives both the key's equivalent and its ASCII fallback, so both layouts of the pair are
  // needed.
  auto name = keyName(shortcut->keyCode, *pair.selected, *pair.ascii);
  IPCClientMetadata::Hotkey record;
  record.scope = Keyboard::Scope::global;
  // Without modifiers the shortcut is built by the form that takes none, instead of passing an
  // empty set.
  record.shortcut =
      reduced.isEmpty()
          ? Keyboard::Shortcut::keyEquivalent(std::move(name.equivalent), std::move(name.fallbackASCII))
          : Keyboard::Shortcut::keyEquivalent(reduced, std::move(name.equivalent), std::move(name.fallbackASCII));
  return record;
}

Async<HotkeySymbolicHotkeyStatusHandler::Output> HotkeySymbolicHotkeyStatusHandler::handle(Input input,
                                                                                           IPCComponent /*source*/) {
  // The name is captured by value because the body runs in a task of its own.
  auto reading = MenuBarExtras::onMainActor<Output>([name = input.symbolicHotkey] {
    const auto hotkey = symbolicHotkey(name);
    Output output;
    output.hotkey = SymbolicHotkeyHelper::readHotkey(hotkey);
    // Read after the combination, as the system reports them.
    output.isEnabled = hotkey.isEnabled();
    return output;
  });
  co_return co_await std::move(reading);
}

Async<HotkeyDisableSymbolicHotkeyHandler::Output> HotkeyDisableSymbolicHotkeyHandler::handle(Input input,
                                                                                             IPCComponent /*source*/) {
  auto disabling = MenuBarExtras::onMainActor<Output>([name = input.symbolicHotkey] {
    const auto hotkey = symbolicHotkey(name);
    Output output;
    // Must be read before the disabling: the reply carries the combination as it was, and a failed
    // read throws while the hotkey is still untouched.
    output.hotkey = SymbolicHotkeyHelper::readHotkey(hotkey);
    hotkey.disablePersistently();
    return output;
  });
  co_return co_await std::move(disabling);
}

}  // namespace tolvane
