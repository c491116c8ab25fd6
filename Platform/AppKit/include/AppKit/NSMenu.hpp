#pragma once

#include <any>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "AppKit/NSEvent.hpp"
#include "AppKit/NSImage.hpp"
#include "AppKit/NSResponder.hpp"
#include "AppKit/WindowServerConnection.hpp"

namespace AppKit {

class NSMenu;
class NSView;

// What a menu tells its delegate (held weakly): it is about to show, and
// it closed (after a choice, before the chosen item's action, or without
// one). Main thread only.
class NSMenuDelegate {
 public:
  virtual ~NSMenuDelegate() = default;
  virtual void menuWillOpen(NSMenu& /*menu*/) {}
  virtual void menuDidClose(NSMenu& /*menu*/) {}
};

// A menu item: a title, an optional key equivalent with its modifier mask,
// an image (a resource name or a system symbol name), an action selector
// with an optional target (none: the responder chain), a tag, a submenu, an
// alternate flag, a represented object and, for items that carry one, a
// handler closure that choosing the item runs instead of an action. Made
// shared (`std::make_shared`); its menu holds it. Main thread only.
class NSMenuItem : public std::enable_shared_from_this<NSMenuItem> {
 public:
  using Handler = std::function<void(const std::shared_ptr<NSMenuItem>&)>;

  explicit NSMenuItem(std::string title = {}, std::optional<std::string> action = std::nullopt,
                      std::string keyEquivalent = {});
  virtual ~NSMenuItem() = default;
  NSMenuItem(const NSMenuItem&) = delete;
  NSMenuItem& operator=(const NSMenuItem&) = delete;
  // Returns a separator item.
  static std::shared_ptr<NSMenuItem> separator();

  const std::string& title() const { return title_; }
  void setTitle(std::string title);
  bool isSeparatorItem() const { return separator_; }

  const std::string& keyEquivalent() const { return keyEquivalent_; }
  void setKeyEquivalent(std::string key);
  // The platform's default is Command.
  NSEvent::ModifierFlags keyEquivalentModifierMask() const { return modifierMask_; }
  void setKeyEquivalentModifierMask(NSEvent::ModifierFlags mask);

  // The image (`setImage:`): the window server is told it by its source
  // name (`NSImage::sourceName`) or its symbol, with its template flag.
  // Nothing clears the image and those names.
  const std::shared_ptr<NSImage>& image() const { return image_; }
  void setImage(std::shared_ptr<NSImage> image);

  const std::optional<std::string>& imageName() const { return imageName_; }
  void setImageName(std::optional<std::string> name);
  const std::optional<std::string>& symbolName() const { return symbolName_; }
  void setSymbolName(std::optional<std::string> name);
  // Whether the image is a template image: drawn in the menu's own colour
  // (the platform's `NSImage.isTemplate`). Off by default.
  bool imageIsTemplate() const { return imageIsTemplate_; }
  void setImageIsTemplate(bool isTemplate);

  const std::optional<std::string>& action() const { return action_; }
  // Subclasses may refuse a new action or target (they still call these).
  virtual void setAction(std::optional<std::string> selector);
  // The target; nothing sends the action along the responder chain. Held
  // weakly, as the platform does.
  std::shared_ptr<NSActionTarget> target() const { return target_.lock(); }
  virtual void setTarget(const std::shared_ptr<NSActionTarget>& target);

  const Handler& handler() const { return handler_; }
  void setHandler(Handler handler);

  // The item's identifier (`NSUserInterfaceItemIdentifier`), none unless set.
  const std::optional<std::string>& identifier() const { return identifier_; }
  void setIdentifier(std::optional<std::string> identifier) { identifier_ = std::move(identifier); }

  std::int64_t tag() const { return tag_; }
  void setTag(std::int64_t tag);

  // Explicit state, used when the menu does not enable its items itself.
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled);

  bool isAlternate() const { return alternate_; }
  void setAlternate(bool alternate);

  // A hidden item is not shown; the pointer cannot choose it (its key
  // equivalent still works, as on the platform).
  bool isHidden() const { return hidden_; }
  void setHidden(bool hidden);

  // A view shown in place of the title (a menu's header); nothing by
  // default. The menu holds it.
  const std::shared_ptr<NSView>& view() const { return view_; }
  void setView(std::shared_ptr<NSView> view);

  const std::any& representedObject() const { return representedObject_; }
  void setRepresentedObject(std::any object) { representedObject_ = std::move(object); }

  // The tool tip shown while the pointer rests on the item; none by default.
  const std::optional<std::string>& toolTip() const { return toolTip_; }
  void setToolTip(std::optional<std::string> toolTip) { toolTip_ = std::move(toolTip); }
  // The check mark (`NSControl.StateValue` on or off); off by default.
  bool state() const { return state_; }
  void setState(bool on) { state_ = on; }
  // The attributed title's runs, when one is set (`attributedTitle`): each
  // text with its foreground colour's name (none: the default style).
  struct TitleRun {
    std::string text;
    std::optional<std::string> foregroundColor;
    bool operator==(const TitleRun&) const = default;
  };
  const std::vector<TitleRun>& attributedTitle() const { return attributedTitle_; }
  void setAttributedTitle(std::vector<TitleRun> runs) { attributedTitle_ = std::move(runs); }

  const std::shared_ptr<NSMenu>& submenu() const { return submenu_; }
  void setSubmenu(std::shared_ptr<NSMenu> submenu);
  bool hasSubmenu() const { return submenu_ != nullptr; }

  // The menu that holds the item; nothing when it is in none.
  std::shared_ptr<NSMenu> menu() const { return menu_.lock(); }

 private:
  friend class NSMenu;
  // Tells the outermost menu that something shown changed.
  void changed() const;

  std::string title_;
  bool separator_ = false;
  std::string keyEquivalent_;
  NSEvent::ModifierFlags modifierMask_ = NSEvent::ModifierFlags::command();
  std::shared_ptr<NSImage> image_;
  std::optional<std::string> imageName_;
  std::optional<std::string> symbolName_;
  bool imageIsTemplate_ = false;
  std::optional<std::string> action_;
  std::weak_ptr<NSActionTarget> target_;
  Handler handler_;
  std::optional<std::string> identifier_;
  std::int64_t tag_ = 0;
  bool enabled_ = true;
  bool alternate_ = false;
  bool hidden_ = false;
  std::shared_ptr<NSView> view_;
  std::any representedObject_;
  std::shared_ptr<NSMenu> submenu_;
  std::weak_ptr<NSMenu> menu_;
  std::optional<std::string> toolTip_;
  bool state_ = false;
  std::vector<TitleRun> attributedTitle_;
};

// A menu: a title and its items, in order. A menu with `autoenablesItems`
// (the default) enables an item exactly when it can act: it has a handler,
// a submenu, or an action that its target or the responder chain answers
// (`NSApplication::validate`); otherwise the item's own `isEnabled` holds.
// The outermost menu of a tree may be installed (the main menu, a status
// item's menu): every change below it then reaches the window server as a
// new snapshot. Made shared (`std::make_shared`). Main thread only.
class NSMenu : public std::enable_shared_from_this<NSMenu> {
 public:
  explicit NSMenu(std::string title = {});

  const std::string& title() const { return title_; }
  void setTitle(std::string title);

  const std::vector<std::shared_ptr<NSMenuItem>>& items() const { return items_; }
  void setItems(std::vector<std::shared_ptr<NSMenuItem>> items);
  void addItem(std::shared_ptr<NSMenuItem> item);
  void insertItem(std::shared_ptr<NSMenuItem> item, std::size_t index);
  void removeItem(const std::shared_ptr<NSMenuItem>& item);
  void removeAllItems();
  std::size_t numberOfItems() const { return items_.size(); }
  // The first item titled `title`, or nothing.
  std::shared_ptr<NSMenuItem> itemWithTitle(std::string_view title) const;
  // The item's index, or nothing when the menu does not hold it.
  std::optional<std::size_t> indexOfItem(const std::shared_ptr<NSMenuItem>& item) const;

  bool autoenablesItems() const { return autoenablesItems_; }
  void setAutoenablesItems(bool autoenables);

  // The menu whose item holds this one as its submenu; nothing at the top.
  std::shared_ptr<NSMenu> supermenu() const;

  // Returns whether `item` can be chosen now (see the class comment).
  bool isItemEnabled(const NSMenuItem& item) const;
  // Chooses the item at `index`: runs its handler, else sends its action to
  // its target or along the responder chain, with the item as the sender.
  // Returns false, doing nothing, when the item is not enabled.
  bool performActionForItem(std::size_t index);
  // Finds the first enabled item (depth first, submenus included) whose key
  // equivalent and modifier mask match the key-down `event` and chooses it.
  // Returns whether one was found.
  bool performKeyEquivalent(const NSEvent& event);

  // The menu as the window server is told it, with each item's state now.
  MenuSnapshot snapshot() const;

  // The delegate, told when the menu opens and closes (held weakly).
  std::shared_ptr<NSMenuDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<NSMenuDelegate>& delegate) { delegate_ = delegate; }
  // Whether the menu shows now (between its opening and its closing).
  bool isOpen() const { return open_; }
  // The window server showed the menu (its status item was clicked): the
  // delegate hears `menuWillOpen`. Nothing when it is open already.
  void open();
  // The menu closed: the delegate hears `menuDidClose`. Nothing when it is
  // not open.
  void close();

  // Pops the menu up as a context menu, its top-left corner at `location`
  // (screen coordinates; this layer takes no positioning item and no view:
  // both must be none). The delegate hears `menuWillOpen`; the main loop
  // runs until the window server reports a choice or a dismissal; then the
  // delegate hears `menuDidClose` and a chosen item's action is sent (the
  // menu's enabling rules hold, a hidden item cannot be chosen). Returns
  // whether an item was chosen. A popped-up menu that is still open when
  // another pops up is dismissed first. NSMenu+PopUp.cpp.
  bool popUpMenuPositioningItem(const std::shared_ptr<NSMenuItem>& item, Foundation::CGPoint location,
                                const std::shared_ptr<NSView>& view);
  // The window server's report on the menu popped up last (`NSApplication`
  // hands it over); nothing when no pop-up waits.
  static void windowServerPopUpClosed(const PopUpMenuClosed& closed);

  // Called (on the main thread) after each change to this menu or one below
  // it; set by whoever installs the menu, cleared when it is uninstalled.
  void setChangeObserver(std::function<void()> observer) { changeObserver_ = std::move(observer); }

 private:
  friend class NSMenuItem;
  void changed() const;
  void adopt(const std::shared_ptr<NSMenuItem>& item);

  std::string title_;
  std::vector<std::shared_ptr<NSMenuItem>> items_;
  bool autoenablesItems_ = true;
  // The item that holds this menu as its submenu (weak: it holds us).
  std::weak_ptr<NSMenuItem> parentItem_;
  std::function<void()> changeObserver_;
  std::weak_ptr<NSMenuDelegate> delegate_;
  bool open_ = false;
};

}  // namespace AppKit
