#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "AppKit/NSEvent.hpp"
#include "AppKit/NSImage.hpp"
#include "AppKit/NSMenu.hpp"
#include "AppKit/NSResponder.hpp"
#include "Foundation/UUID.hpp"
#include "TolvaneKit/Concurrency/AsyncStream.hpp"
#include "TolvaneKit/Concurrency/Cancellable.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

// The UI kit's menu items: items that hand each click to closures and
// asynchronous-sequence consumers (`NSMenu::Item`), and the short
// initialisers of plain items and menus. Main actor, as the framework's
// menus are.
namespace tolvane::MacOSUI {

using MenuItems = std::vector<std::shared_ptr<AppKit::NSMenuItem>>;
// Returns the items of a menu or submenu; run once.
using MenuItemsBuilder = std::function<MenuItems()>;

namespace NSMenu {

// The kit's closure menu item (`NSMenu.Item`): its target is itself (none
// for the submenu initialiser) and its action "triggered:", both fixed; each click goes to every subscriber:
// closures, each run in a new main-actor task of user-initiated priority
// after the click has been handled, and consumers iterating the item as an
// asynchronous sequence of clicks (each keeps the newest click it has not
// read). Made shared through `make`; it owns its subscribers, and whatever
// it hands out (cancellators, stream termination handlers) holds it
// weakly. Main actor (checked at each entry); iteration may begin on any
// thread, its registration and removal run on the main thread
// synchronously.
class Item final : public AppKit::NSMenuItem, public AppKit::NSActionTarget {
 public:
  // A subscriber closure.
  using Action = std::function<Async<void>()>;
  // A subscriber closure that reads the event that made the click (the
  // key-down of the key equivalent, the pointer press; nothing otherwise),
  // taken at the click: the framework here clears its current event once
  // the click has been handled, before the closure's task runs.
  using EventAction = std::function<Async<void>(std::optional<AppKit::NSEvent> event)>;
  // One element of the sequence: one click.
  using Click = std::monostate;

  // `init(title:image:action:)`: no key equivalent.
  static std::shared_ptr<Item> make(std::string title, std::shared_ptr<AppKit::NSImage> image, Action action);
  // `init(title:image:keyEquivalent:modifierMask:action:)`.
  static std::shared_ptr<Item> make(std::string title, std::shared_ptr<AppKit::NSImage> image,
                                    std::string keyEquivalent, AppKit::NSEvent::ModifierFlags modifierMask,
                                    Action action);
  // The same with closures that read the clicking event.
  static std::shared_ptr<Item> make(std::string title, std::shared_ptr<AppKit::NSImage> image,
                                    std::string keyEquivalent, AppKit::NSEvent::ModifierFlags modifierMask,
                                    EventAction action);
  // `init(_:icon:subitems:)`: no key equivalent, no subscriber, no target
  // (the action goes along the responder chain); a submenu of the
  // builder's items when it returns any.
  static std::shared_ptr<Item> make(std::string title, std::shared_ptr<AppKit::NSImage> icon,
                                    const MenuItemsBuilder& subitems);

  // Adds a closure subscriber and returns its cancellator: cancelling it,
  // or letting it go, removes the subscriber (once; again does nothing).
  std::shared_ptr<Cancellable> subscribe(Action action);
  std::shared_ptr<Cancellable> subscribe(EventAction action);

  // Registers a consumer and returns its stream of clicks; when the
  // consumer stops (its task ends or is cancelled, the stream goes), it
  // leaves the subscribers. The item never finishes a stream.
  AsyncStream<Click> makeAsyncIterator();

  // The ids of the subscribers (`subscribers`), in the dictionary's order.
  std::vector<Foundation::UUID> subscriberIDs() const;
  std::size_t subscriberCount() const { return subscribers_.size(); }

  // The target and the action are fixed: setting either changes nothing and
  // logs a warning ("Menu item's target cannot be modified", "Menu item's
  // action cannot be modified").
  void setTarget(const std::shared_ptr<AppKit::NSActionTarget>& target) override;
  void setAction(std::optional<std::string> selector) override;

  // The action method a click runs ("triggered:").
  void triggered(const AppKit::NSActionSender& sender);
  bool respondsToAction(std::string_view selector) const override;
  bool performAction(std::string_view selector, const AppKit::NSActionSender& sender) override;

  // Made through `make` only.
  struct Token {
    explicit Token() = default;
  };
  Item(Token, std::string title, std::string keyEquivalent);

 private:
  using Subscriber = std::variant<AsyncStream<Click>::Continuation, EventAction>;

  static std::shared_ptr<Item> made(std::string title, std::shared_ptr<AppKit::NSImage> image,
                                    std::string keyEquivalent, std::optional<AppKit::NSEvent::ModifierFlags> mask,
                                    EventAction action, bool targetsItself = true);
  std::shared_ptr<Cancellable> addClosure(EventAction action);
  void removeSubscriber(const Foundation::UUID& id);

  std::map<Foundation::UUID, Subscriber> subscribers_;
};

}  // namespace NSMenu

// `NSMenuItem.init(title:image:)`, `init(title:image:action:)` and
// `init(title:image:keyEquivalent:modifierMask:action:)` in one: a plain
// item with a title, an optional action (sent along the responder chain:
// the target stays empty), a key equivalent (none by default), an image
// and, when given, a modifier mask (else the framework's, Command).
std::shared_ptr<AppKit::NSMenuItem> actionItem(
    std::string title, std::optional<std::string> action, std::string keyEquivalent = {},
    std::shared_ptr<AppKit::NSImage> image = nullptr,
    std::optional<AppKit::NSEvent::ModifierFlags> modifierMask = std::nullopt);

// `NSMenuItem.init(_:icon:subitems:)`: no action, no key equivalent, the
// icon; the builder runs once, and when it returns at least one item a new
// menu holding them becomes the item's submenu.
std::shared_ptr<AppKit::NSMenuItem> submenuItem(std::string title, std::shared_ptr<AppKit::NSImage> icon,
                                                const MenuItemsBuilder& subitems);
std::shared_ptr<AppKit::NSMenuItem> submenuItem(std::string title, std::shared_ptr<AppKit::NSImage> icon,
                                                MenuItems subitems);

// `NSMenu.init(items:)`: a menu titled `title` whose item array is `items`.
std::shared_ptr<AppKit::NSMenu> menu(MenuItems items, std::string title = {});
// `NSMenu.init(_:)`: the builder runs once.
std::shared_ptr<AppKit::NSMenu> menu(const MenuItemsBuilder& items);

}  // namespace tolvane::MacOSUI
