#include "AppKit/NSMenu.hpp"

#include <algorithm>
#include <utility>

#include "AppKit/NSApplication.hpp"
#include "Dispatch/MainThreadPrecondition.hpp"
#include "Foundation/FatalError.hpp"

namespace AppKit {

namespace {

// Menus are the program's own, but walks over them stop at this depth so
// that a menu made its own ancestor cannot recurse without end.
constexpr int kMaximumMenuDepth = 256;

// The modifiers a key equivalent is matched on.
constexpr NSEvent::ModifierFlags kEquivalentModifiers =
    NSEvent::ModifierFlags::command() | NSEvent::ModifierFlags::option() | NSEvent::ModifierFlags::control() |
    NSEvent::ModifierFlags::shift();

}  // namespace

// --- NSMenuItem --------------------------------------------------------------

NSMenuItem::NSMenuItem(std::string title, std::optional<std::string> action, std::string keyEquivalent)
    : title_(std::move(title)), keyEquivalent_(std::move(keyEquivalent)), action_(std::move(action)) {
  Dispatch::preconditionMainThread("NSMenuItem");
}

std::shared_ptr<NSMenuItem> NSMenuItem::separator() {
  auto item = std::make_shared<NSMenuItem>();
  item->separator_ = true;
  item->enabled_ = false;
  return item;
}

void NSMenuItem::changed() const {
  if (auto menu = menu_.lock()) menu->changed();
}

void NSMenuItem::setTitle(std::string title) {
  title_ = std::move(title);
  changed();
}

void NSMenuItem::setKeyEquivalent(std::string key) {
  keyEquivalent_ = std::move(key);
  changed();
}

void NSMenuItem::setKeyEquivalentModifierMask(NSEvent::ModifierFlags mask) {
  modifierMask_ = mask;
  changed();
}

void NSMenuItem::setImage(std::shared_ptr<NSImage> image) {
  image_ = std::move(image);
  imageName_ = image_ ? image_->sourceName() : std::nullopt;
  symbolName_ = image_ ? image_->symbolName() : std::nullopt;
  imageIsTemplate_ = image_ && image_->isTemplate();
  changed();
}

void NSMenuItem::setImageName(std::optional<std::string> name) {
  imageName_ = std::move(name);
  changed();
}

void NSMenuItem::setImageIsTemplate(bool isTemplate) {
  imageIsTemplate_ = isTemplate;
  changed();
}

void NSMenuItem::setSymbolName(std::optional<std::string> name) {
  symbolName_ = std::move(name);
  changed();
}

void NSMenuItem::setAction(std::optional<std::string> selector) {
  action_ = std::move(selector);
  changed();
}

void NSMenuItem::setTarget(const std::shared_ptr<NSActionTarget>& target) {
  target_ = target;
  changed();
}

void NSMenuItem::setHandler(Handler handler) {
  handler_ = std::move(handler);
  changed();
}

void NSMenuItem::setTag(std::int64_t tag) {
  tag_ = tag;
  changed();
}

void NSMenuItem::setEnabled(bool enabled) {
  enabled_ = enabled;
  changed();
}

void NSMenuItem::setAlternate(bool alternate) {
  alternate_ = alternate;
  changed();
}

void NSMenuItem::setHidden(bool hidden) {
  Dispatch::preconditionMainThread("NSMenuItem");
  hidden_ = hidden;
  changed();
}

void NSMenuItem::setView(std::shared_ptr<NSView> view) {
  Dispatch::preconditionMainThread("NSMenuItem");
  view_ = std::move(view);
  changed();
}

void NSMenuItem::setSubmenu(std::shared_ptr<NSMenu> submenu) {
  if (submenu_) submenu_->parentItem_.reset();
  submenu_ = std::move(submenu);
  if (submenu_) submenu_->parentItem_ = weak_from_this();
  changed();
}

// --- NSMenu ------------------------------------------------------------------

NSMenu::NSMenu(std::string title) : title_(std::move(title)) { Dispatch::preconditionMainThread("NSMenu"); }

void NSMenu::changed() const {
  const NSMenu* menu = this;
  std::shared_ptr<NSMenu> holder;
  for (int depth = 0; depth < kMaximumMenuDepth; ++depth) {
    auto item = menu->parentItem_.lock();
    auto parent = item ? item->menu() : nullptr;
    if (!parent) break;
    holder = std::move(parent);
    menu = holder.get();
  }
  if (menu->changeObserver_) {
    // A copy: the observer may replace itself.
    auto observer = menu->changeObserver_;
    observer();
  }
}

void NSMenu::adopt(const std::shared_ptr<NSMenuItem>& item) {
  if (!item) Foundation::fatalError("A menu cannot hold a null item");
  if (auto previous = item->menu(); previous && previous.get() != this) {
    Foundation::fatalError("Item to be inserted into menu already is in another menu");
  }
  item->menu_ = weak_from_this();
}

void NSMenu::setTitle(std::string title) {
  title_ = std::move(title);
  changed();
}

void NSMenu::setItems(std::vector<std::shared_ptr<NSMenuItem>> items) {
  for (auto& item : items_) item->menu_.reset();
  items_.clear();
  for (auto& item : items) adopt(item);
  items_ = std::move(items);
  changed();
}

void NSMenu::addItem(std::shared_ptr<NSMenuItem> item) {
  adopt(item);
  items_.push_back(std::move(item));
  changed();
}

void NSMenu::insertItem(std::shared_ptr<NSMenuItem> item, std::size_t index) {
  if (index > items_.size()) Foundation::fatalError("Menu item index out of range");
  adopt(item);
  items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(index), std::move(item));
  changed();
}

void NSMenu::removeItem(const std::shared_ptr<NSMenuItem>& item) {
  auto it = std::find(items_.begin(), items_.end(), item);
  if (it == items_.end()) return;
  (*it)->menu_.reset();
  items_.erase(it);
  changed();
}

void NSMenu::removeAllItems() {
  for (auto& item : items_) item->menu_.reset();
  items_.clear();
  changed();
}

std::shared_ptr<NSMenuItem> NSMenu::itemWithTitle(std::string_view title) const {
  for (const auto& item : items_) {
    if (item->title() == title) return item;
  }
  return nullptr;
}

std::optional<std::size_t> NSMenu::indexOfItem(const std::shared_ptr<NSMenuItem>& item) const {
  auto it = std::find(items_.begin(), items_.end(), item);
  if (it == items_.end()) return std::nullopt;
  return static_cast<std::size_t>(it - items_.begin());
}

void NSMenu::setAutoenablesItems(bool autoenables) {
  autoenablesItems_ = autoenables;
  changed();
}

std::shared_ptr<NSMenu> NSMenu::supermenu() const {
  auto item = parentItem_.lock();
  return item ? item->menu() : nullptr;
}

bool NSMenu::isItemEnabled(const NSMenuItem& item) const {
  Dispatch::preconditionMainThread("NSMenu");
  if (item.isSeparatorItem()) return false;
  if (!autoenablesItems_) return item.isEnabled();
  return NSApplication::shared()->validate(item);
}

bool NSMenu::performActionForItem(std::size_t index) {
  Dispatch::preconditionMainThread("NSMenu");
  if (index >= items_.size()) Foundation::fatalError("Menu item index out of range");
  // Held while it runs: the handler may take the item out of the menu.
  auto item = items_[index];
  if (!isItemEnabled(*item)) return false;
  if (item->handler()) {
    auto handler = item->handler();
    handler(item);
    return true;
  }
  if (!item->action()) return false;
  return NSApplication::shared()->sendAction(*item->action(), item->target(), NSActionSender(item));
}

namespace {

// Finds the first enabled item matching `event`, depth first; returns its
// menu and index.
std::optional<std::pair<std::shared_ptr<NSMenu>, std::size_t>> findKeyEquivalent(const std::shared_ptr<NSMenu>& menu,
                                                                                 const NSEvent& event, int depth) {
  if (depth >= kMaximumMenuDepth) return std::nullopt;
  auto pressed = event.modifierFlags.intersection(kEquivalentModifiers);
  for (std::size_t index = 0; index < menu->items().size(); ++index) {
    const auto& item = menu->items()[index];
    if (item->submenu()) {
      if (auto found = findKeyEquivalent(item->submenu(), event, depth + 1)) return found;
      continue;
    }
    if (item->keyEquivalent().empty() || item->keyEquivalent() != event.charactersIgnoringModifiers) continue;
    if (item->keyEquivalentModifierMask().intersection(kEquivalentModifiers) != pressed) continue;
    if (!menu->isItemEnabled(*item)) continue;
    return std::make_pair(menu, index);
  }
  return std::nullopt;
}

MenuItemSnapshot snapshotOf(const NSMenu& menu, const NSMenuItem& item, int depth);

std::vector<MenuItemSnapshot> snapshotItems(const NSMenu& menu, int depth) {
  std::vector<MenuItemSnapshot> items;
  items.reserve(menu.items().size());
  for (const auto& item : menu.items()) items.push_back(snapshotOf(menu, *item, depth));
  return items;
}

MenuItemSnapshot snapshotOf(const NSMenu& menu, const NSMenuItem& item, int depth) {
  MenuItemSnapshot snapshot;
  snapshot.title = item.title();
  snapshot.separator = item.isSeparatorItem();
  snapshot.keyEquivalent = item.keyEquivalent();
  snapshot.modifierMask = item.keyEquivalentModifierMask().rawValue;
  snapshot.action = item.action();
  snapshot.hasHandler = static_cast<bool>(item.handler());
  snapshot.imageName = item.imageName();
  snapshot.symbolName = item.symbolName();
  snapshot.imageIsTemplate = item.imageIsTemplate();
  snapshot.enabled = menu.isItemEnabled(item);
  snapshot.alternate = item.isAlternate();
  snapshot.tag = item.tag();
  snapshot.hidden = item.isHidden();
  snapshot.hasView = item.view() != nullptr;
  if (item.submenu() && depth + 1 < kMaximumMenuDepth) snapshot.submenu = snapshotItems(*item.submenu(), depth + 1);
  return snapshot;
}

}  // namespace

void NSMenu::open() {
  Dispatch::preconditionMainThread("NSMenu");
  if (open_) return;
  open_ = true;
  if (auto delegate = delegate_.lock()) delegate->menuWillOpen(*this);
}

void NSMenu::close() {
  Dispatch::preconditionMainThread("NSMenu");
  if (!open_) return;
  open_ = false;
  if (auto delegate = delegate_.lock()) delegate->menuDidClose(*this);
}

bool NSMenu::performKeyEquivalent(const NSEvent& event) {
  Dispatch::preconditionMainThread("NSMenu");
  if (event.type != NSEvent::EventType::keyDown) return false;
  auto found = findKeyEquivalent(shared_from_this(), event, 0);
  if (!found) return false;
  return found->first->performActionForItem(found->second);
}

MenuSnapshot NSMenu::snapshot() const {
  Dispatch::preconditionMainThread("NSMenu");
  return MenuSnapshot{title_, snapshotItems(*this, 0)};
}

}  // namespace AppKit
