#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "AppKit/NSApplication.hpp"
#include "AppKit/NSEvent.hpp"
#include "AppKit/NSMenu.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"
#include "TolvaneMacOSUI/Image.hpp"

// The menu items of the UI kit: items that run an asynchronous handler,
// submenu items, plain action items and menus made from a list of items.
// Everything here runs on the main actor, as the framework's menus do.
namespace tolvane::MacOSUI {

using MenuItems = std::vector<std::shared_ptr<AppKit::NSMenuItem>>;

// The handler of a handler item. It receives the event that chose the item
// (the key-down of its key equivalent, the pointer press; nothing when the
// item was chosen otherwise), taken when the item was chosen: the handler
// runs in a task of its own, after the choice has been handled.
using MenuItemEventHandler = std::function<Async<void>(std::optional<AppKit::NSEvent> event)>;
// A handler that does not look at the event.
using MenuItemHandler = std::function<Async<void>()>;

// The kit's handler item (`NSMenu.Item`): an item with a title, an optional
// image, a key equivalent and its modifier mask (Command unless given) and
// one asynchronous handler in place of a target and an action. Choosing it
// starts the handler in a new task on the main actor, each time, so two
// choices may run at once.
inline std::shared_ptr<AppKit::NSMenuItem> handlerItem(
    std::string title, std::string keyEquivalent, MenuItemEventHandler handler,
    std::optional<Image> image = std::nullopt,
    AppKit::NSEvent::ModifierFlags modifierMask = AppKit::NSEvent::ModifierFlags::command()) {
  auto item = std::make_shared<AppKit::NSMenuItem>(std::move(title), std::nullopt, std::move(keyEquivalent));
  item->setKeyEquivalentModifierMask(modifierMask);
  setImage(*item, image);
  item->setHandler([handler = std::move(handler)](const std::shared_ptr<AppKit::NSMenuItem>&) {
    // The framework clears its current event when the choice has been
    // handled; the task starts later, so the event travels with it.
    auto event = AppKit::NSApplication::shared()->currentEvent();
    // Not kept: each run ends by itself when its handler returns.
    startTask(
        [handler, event = std::move(event)]() mutable -> Async<void> {
          auto run = handler(std::move(event));
          co_await std::move(run);
        },
        TaskOptions{std::nullopt, std::nullopt, MainActor::executor()});
  });
  return item;
}

// The same for a handler that does not look at the event.
inline std::shared_ptr<AppKit::NSMenuItem> handlerItem(
    std::string title, std::string keyEquivalent, MenuItemHandler handler, std::optional<Image> image = std::nullopt,
    AppKit::NSEvent::ModifierFlags modifierMask = AppKit::NSEvent::ModifierFlags::command()) {
  MenuItemEventHandler withEvent = [handler = std::move(handler)](std::optional<AppKit::NSEvent>) -> Async<void> {
    auto run = handler();
    co_await std::move(run);
  };
  return handlerItem(std::move(title), std::move(keyEquivalent), std::move(withEvent), std::move(image), modifierMask);
}

// Returns a menu titled `title` whose item array is `items` (the kit's menu
// from a builder).
inline std::shared_ptr<AppKit::NSMenu> menu(MenuItems items, std::string title = {}) {
  auto made = std::make_shared<AppKit::NSMenu>(std::move(title));
  made->setItems(std::move(items));
  return made;
}

// The kit's `NSMenuItem.init(_:icon:subitems:)`: an item with a title and an
// icon, no action and no key equivalent. When `subitems` holds at least one
// item, a new menu holding them becomes its submenu.
inline std::shared_ptr<AppKit::NSMenuItem> submenuItem(std::string title, std::optional<Image> icon,
                                                       MenuItems subitems) {
  auto item = std::make_shared<AppKit::NSMenuItem>(title);
  setImage(*item, icon);
  if (!subitems.empty()) item->setSubmenu(menu(std::move(subitems), std::move(title)));
  return item;
}

// The kit's `NSMenuItem.init(title:action:keyEquivalent:image:)` and its
// variant with a modifier mask: a plain item with a title, an optional
// action (sent along the responder chain: the target stays empty), a key
// equivalent (none by default) and an image. Without a mask the item keeps
// the framework's (Command).
inline std::shared_ptr<AppKit::NSMenuItem> actionItem(
    std::string title, std::optional<std::string> action, std::string keyEquivalent = {},
    std::optional<Image> image = std::nullopt,
    std::optional<AppKit::NSEvent::ModifierFlags> modifierMask = std::nullopt) {
  auto item = std::make_shared<AppKit::NSMenuItem>(std::move(title), std::move(action), std::move(keyEquivalent));
  if (modifierMask) item->setKeyEquivalentModifierMask(*modifierMask);
  setImage(*item, image);
  return item;
}

}  // namespace tolvane::MacOSUI
