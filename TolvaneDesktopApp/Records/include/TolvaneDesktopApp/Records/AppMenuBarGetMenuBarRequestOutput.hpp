#pragma once

#include <optional>
#include <string>
#include <vector>

#include "TolvaneKit/Coding/Codable.hpp"
#include "TolvaneMacOSUtils/Shortcut/Shortcut.hpp"

namespace tolvane {

// The reply of "appMenuBar.getMenuBar": another application's menu bar, as
// the accessibility helper reported it. Encoded only, keys in field order.
struct AppMenuBarGetMenuBarRequestOutput {
  // A menu item's key equivalent, written as a hotkey object of local scope:
  // {"locality": "Local", "kind": {...}} with the hotkey kind encoder.
  struct EncodedShortcut {
    EncodedShortcut() = default;
    // Implicit, so that an item's shortcut is set from the shortcut itself.
    EncodedShortcut(Keyboard::Shortcut value) : shortcut(std::move(value)) {}  // NOLINT(google-explicit-constructor)

    Keyboard::Shortcut shortcut;
    std::string locality = "Local";
    bool operator==(const EncodedShortcut&) const = default;
  };

  // A menu item and, recursively, its submenu's items.
  struct Item {
    std::string title;
    std::string id;
    // The item's path in the menu bar; "appMenuBar.pressMenuItem" presses by it.
    std::vector<std::string> path;
    bool isChecked = false;
    // Left out when the item has no key equivalent.
    std::optional<EncodedShortcut> shortcut;
    // Left out when absent; an empty list is written as [].
    std::optional<std::vector<Item>> children;
    bool operator==(const Item&) const = default;
  };

  struct Menu {
    std::string id;
    std::string title;
    std::vector<Item> items;
    bool operator==(const Menu&) const = default;
  };

  std::vector<Menu> menus;
  bool operator==(const AppMenuBarGetMenuBarRequestOutput&) const = default;
};
BOOST_DESCRIBE_STRUCT(AppMenuBarGetMenuBarRequestOutput::Item, (), (title, id, path, isChecked, shortcut, children))
BOOST_DESCRIBE_STRUCT(AppMenuBarGetMenuBarRequestOutput::Menu, (), (id, title, items))
BOOST_DESCRIBE_STRUCT(AppMenuBarGetMenuBarRequestOutput, (), (menus))

// "locality", then "kind" by the hotkey kind encoder; a shortcut that encoder
// refuses fails the item and so the whole reply.
void encode(Encoder& encoder, const AppMenuBarGetMenuBarRequestOutput::EncodedShortcut& shortcut);

}  // namespace tolvane
