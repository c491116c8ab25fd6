#pragma once

#include <atomic>
#include <optional>

#include "AppKit/NSMenu.hpp"
#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneLog/Logger.hpp"
#include "TolvaneMacOSUtils/Shortcut/Shortcut.hpp"

namespace tolvane::MenuBarExtras {

// `NSMenuItem.applyKeyboardShortcut(_:)` of the menu bar extras: shows a
// shortcut on a menu item. For a single-step shortcut by key code or by key
// equivalent it sets the item's key equivalent (the key's name in lower
// case) and its modifier mask; for any other kind, or for no shortcut, it
// clears both (empty key equivalent, mask 0). Main actor, as the item is.
class MenuItemKeyboardShortcuts {
 public:
  virtual ~MenuItemKeyboardShortcuts() = default;
  virtual void applyKeyboardShortcut(AppKit::NSMenuItem& item, const std::optional<Keyboard::Shortcut>& shortcut) = 0;
};

// The operation until the menu bar extras arrive: it changes nothing, and
// its first call logs one info record "NSMenuItem.applyKeyboardShortcut not
// available yet" in "macos-app". Safe from any thread.
class PlaceholderMenuItemKeyboardShortcuts final : public MenuItemKeyboardShortcuts {
 public:
  void applyKeyboardShortcut(AppKit::NSMenuItem& /*item*/,
                             const std::optional<Keyboard::Shortcut>& /*shortcut*/) override {
    if (noticed_.exchange(true)) return;
    Log::logger::info(Log::Domains::App{}, "NSMenuItem.applyKeyboardShortcut not available yet");
  }

 private:
  std::atomic<bool> noticed_{false};
};

}  // namespace tolvane::MenuBarExtras
