#pragma once

// Menu-bar messages: reading another application's menu bar, following the
// menu-bar owner and pressing a menu item.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "TolvaneMacOSUtils/XPC/XPC+Accessibility.hpp"

namespace tolvane::XPC {

// Asks for the menu bar of the application `pid` (immediate reply).
struct Accessibility::Request::AppMenuBar : IdentifiableMessage<AppMenuBar> {
  std::int32_t pid = 0;
  bool useCache = true;  // a missing, null or non-Boolean value reads as true

  AppMenuBar() = default;
  AppMenuBar(std::int32_t pid, bool useCache) : pid(pid), useCache(useCache) {}
};
BOOST_DESCRIBE_STRUCT(Accessibility::Request::AppMenuBar, (), (pid, useCache))
constexpr auto codingDefaults(Tag<Accessibility::Request::AppMenuBar>) {
  return std::tuple{&Accessibility::Request::AppMenuBar::useCache};
}
constexpr TypeNameDeclaration codingTypeName(Tag<Accessibility::Request::AppMenuBar>) {
  return {"TolvaneMacOSUtils", "XPC.Accessibility.Request.AppMenuBar"};
}

// Asks the service to follow which application owns the menu bar (one way).
struct Accessibility::Request::ObserveMenuBarChange : IdentifiableMessage<ObserveMenuBarChange> {};
BOOST_DESCRIBE_STRUCT(Accessibility::Request::ObserveMenuBarChange, (), ())
constexpr TypeNameDeclaration codingTypeName(Tag<Accessibility::Request::ObserveMenuBarChange>) {
  return {"TolvaneMacOSUtils", "XPC.Accessibility.Request.ObserveMenuBarChange"};
}

// Presses the item that `path` names in the menu-bar owner's menus (one way).
struct Accessibility::Request::PressMenuItem : IdentifiableMessage<PressMenuItem> {
  std::vector<std::string> path;

  PressMenuItem() = default;
  explicit PressMenuItem(std::vector<std::string> path) : path(std::move(path)) {}
};
BOOST_DESCRIBE_STRUCT(Accessibility::Request::PressMenuItem, (), (path))
constexpr TypeNameDeclaration codingTypeName(Tag<Accessibility::Request::PressMenuItem>) {
  return {"TolvaneMacOSUtils", "XPC.Accessibility.Request.PressMenuItem"};
}

// The reply to `AppMenuBar`: the menus, or the failure instead.
struct Accessibility::Response::AppMenuBar {
  struct Item;
  struct Menu;

  std::vector<Menu> menus;
  std::optional<Failure> failure;

  AppMenuBar() = default;
  AppMenuBar(std::vector<Menu> menus, std::optional<Failure> failure);
  explicit AppMenuBar(Failure failure);
};

// One menu item; `path` runs from the top-level menu's title to this item's.
struct Accessibility::Response::AppMenuBar::Item {
  std::string id;
  std::vector<std::string> path;
  std::string title;
  bool isEnabled = false;
  bool isHidden = false;
  bool isChecked = false;
  std::optional<std::string> glyph;
  std::optional<std::string> character;
  std::optional<std::int64_t> keyCode;
  std::optional<std::uint32_t> modifiersMask;
  std::optional<std::vector<Item>> children;  // the submenu's items
};
BOOST_DESCRIBE_STRUCT(Accessibility::Response::AppMenuBar::Item, (),
                      (id, path, title, isEnabled, isHidden, isChecked, glyph, character, keyCode, modifiersMask,
                       children))
constexpr TypeNameDeclaration codingTypeName(Tag<Accessibility::Response::AppMenuBar::Item>) {
  return {"TolvaneMacOSUtils", "XPC.Accessibility.Response.AppMenuBar.Item"};
}

// One top-level menu of the menu bar.
struct Accessibility::Response::AppMenuBar::Menu {
  std::string id;
  std::string title;
  std::vector<Item> items;
};
BOOST_DESCRIBE_STRUCT(Accessibility::Response::AppMenuBar::Menu, (), (id, title, items))
constexpr TypeNameDeclaration codingTypeName(Tag<Accessibility::Response::AppMenuBar::Menu>) {
  return {"TolvaneMacOSUtils", "XPC.Accessibility.Response.AppMenuBar.Menu"};
}

inline Accessibility::Response::AppMenuBar::AppMenuBar(std::vector<Menu> menus, std::optional<Failure> failure)
    : menus(std::move(menus)), failure(std::move(failure)) {}
inline Accessibility::Response::AppMenuBar::AppMenuBar(Failure failure) : failure(std::move(failure)) {}
BOOST_DESCRIBE_STRUCT(Accessibility::Response::AppMenuBar, (), (menus, failure))
constexpr TypeNameDeclaration codingTypeName(Tag<Accessibility::Response::AppMenuBar>) {
  return {"TolvaneMacOSUtils", "XPC.Accessibility.Response.AppMenuBar"};
}

}  // namespace tolvane::XPC
