#include "AppKit/NSStatusItem.hpp"

#include <cmath>
#include <utility>
#include <variant>

#include "AppKit/NSApplication.hpp"
#include "AppKit/NSStatusBar+Layout.hpp"
#include "CoreFoundation/PropertyList.hpp"
#include "Dispatch/DispatchQueue.hpp"
#include "Dispatch/MainThreadPrecondition.hpp"
#include "Foundation/FatalError.hpp"
#include "Foundation/NSUserDefaults.hpp"
#include "Foundation/NoDestructor.hpp"

namespace AppKit {

namespace {

// A saved position is a finite number of points; anything else in the
// default is no position.
std::optional<double> positionOf(const std::optional<CoreFoundation::PropertyList>& value) {
  if (!value) return std::nullopt;
  const auto* number = value->get<CoreFoundation::Number>();
  if (!number) return std::nullopt;
  double position = std::visit([](auto stored) { return static_cast<double>(stored); }, number->value);
  if (!std::isfinite(position)) return std::nullopt;
  return position;
}

}  // namespace

void NSStatusBarButton::setImage(std::shared_ptr<NSImage> image) {
  Dispatch::preconditionMainThread("NSStatusItem");
  image_ = std::move(image);
  imageName_ = image_ ? image_->sourceName() : std::nullopt;
  imageIsTemplate_ = image_ && image_->isTemplate();
  item_.publish();
}

void NSStatusBarButton::setImageName(std::optional<std::string> name) {
  Dispatch::preconditionMainThread("NSStatusItem");
  imageName_ = std::move(name);
  item_.publish();
}

void NSStatusBarButton::setImageIsTemplate(bool isTemplate) {
  Dispatch::preconditionMainThread("NSStatusItem");
  imageIsTemplate_ = isTemplate;
  item_.publish();
}

void NSStatusBarButton::setTitle(std::string title) {
  Dispatch::preconditionMainThread("NSStatusItem");
  title_ = std::move(title);
  item_.publish();
}

void NSStatusBarButton::setToolTip(std::string toolTip) {
  Dispatch::preconditionMainThread("NSStatusItem");
  toolTip_ = std::move(toolTip);
  item_.publish();
}

void NSStatusBarButton::setAction(std::optional<std::string> selector) {
  Dispatch::preconditionMainThread("NSStatusItem");
  action_ = std::move(selector);
  item_.publish();
}

std::optional<Foundation::CGRect> NSStatusBarButton::windowFrame() const {
  Dispatch::preconditionMainThread("NSStatusItem");
  if (item_.removed_ || !item_.visible_) return std::nullopt;
  auto* source = dynamic_cast<StatusItemFrameSource*>(item_.connection_.get());
  if (!source) return std::nullopt;
  return source->statusItemButtonFrame(item_.id_);
}

double menuBarHeight(const NSMenu& menu) {
  Dispatch::preconditionMainThread("NSMenu");
  auto application = NSApplication::shared();
  if (!application || application->mainMenu().get() != &menu) return 0;
  return NSStatusBar::kThickness;
}

NSStatusItem::NSStatusItem(std::shared_ptr<WindowServerConnection> connection, std::uint64_t id, double length)
    : connection_(std::move(connection)), id_(id), length_(length), button_(*this) {}

NSStatusItem::~NSStatusItem() {
  // The menu no longer reaches the window server through this item.
  if (menu_) menu_->setChangeObserver(nullptr);
  if (!removed_) connection_->send(RemoveStatusItem{id_});
}

std::string NSStatusItem::preferredPositionKey(std::string_view autosaveName) {
  return "NSStatusItem Preferred Position " + std::string(autosaveName);
}

const Foundation::KeyValueCodingTable& NSStatusItem::keyValueCodingTable() const {
  // Built once, never destroyed, so that no exit-time destructor races a
  // late reader.
  static const Foundation::NoDestructor<Foundation::KeyValueCodingTable> table(
      Foundation::NSObject::keyValueCodingTable(),
      std::initializer_list<Foundation::KeyValueCodingTable::Entry>{
          Foundation::KeyValueCodingTable::readWrite("visible", &NSStatusItem::isVisible, &NSStatusItem::setVisible)});
  return *table;
}

void NSStatusItem::setLength(double length) {
  Dispatch::preconditionMainThread("NSStatusItem");
  length_ = length;
  publish();
}

void NSStatusItem::setMenu(std::shared_ptr<NSMenu> menu) {
  Dispatch::preconditionMainThread("NSStatusItem");
  if (menu_) menu_->setChangeObserver(nullptr);
  menu_ = std::move(menu);
  if (menu_) {
    // The observer is cleared whenever the item lets go of the menu (a new
    // menu, or the item's end), so it never runs after the item is gone,
    // even when someone else keeps the menu.
    menu_->setChangeObserver([this] { publish(); });
  }
  publish();
}

void NSStatusItem::setAutosaveName(std::string name) {
  Dispatch::preconditionMainThread("NSStatusItem");
  autosaveName_ = std::move(name);
  preferredPosition_.reset();
  const auto& defaults = NSStatusBar::system().userDefaults();
  if (defaults && !autosaveName_.empty()) {
    preferredPosition_ = positionOf(defaults->objectForKey(preferredPositionKey(autosaveName_)));
  }
  publish();
}

void NSStatusItem::setBehavior(Behavior behavior) {
  Dispatch::preconditionMainThread("NSStatusItem");
  behavior_ = behavior;
  publish();
}

void NSStatusItem::setVisible(bool visible) {
  Dispatch::preconditionMainThread("NSStatusItem");
  if (visible == visible_) return;
  willChangeValueForKey(kVisibleKeyPath.name);
  visible_ = visible;
  didChangeValueForKey(kVisibleKeyPath.name);
  // A hidden item's menu does not stay open.
  if (!visible_ && menu_) menu_->close();
  publish();
}

void NSStatusItem::windowServerClicked(const StatusItemClicked& click) {
  Dispatch::preconditionMainThread("NSStatusItem");
  if (removed_ || !visible_) return;
  if (menu_) {
    if (menu_->isOpen()) {
      menu_->close();
    } else {
      menu_->open();
    }
    return;
  }
  if (!button_.action()) return;
  // The button acts only on the mouse-ups it was told to send on.
  auto mask = click.button == 1 ? NSStatusBarButton::kRightMouseUpMask : NSStatusBarButton::kLeftMouseUpMask;
  if ((button_.sendActionOnMask() & mask) == 0) return;
  auto selector = *button_.action();
  auto self = std::static_pointer_cast<NSStatusItem>(shared_from_this());
  NSApplication::shared()->sendAction(selector, button_.target(), NSActionSender(self));
}

void NSStatusItem::windowServerRemovedByUser() {
  Dispatch::preconditionMainThread("NSStatusItem");
  if (removed_ || !behavior_.contains(Behavior::removalAllowed())) return;
  setVisible(false);
}

void NSStatusItem::publish() {
  if (removed_) return;
  SetStatusItem message;
  message.id = id_;
  message.length = length_;
  message.imageName = button_.imageName();
  message.imageIsTemplate = button_.imageIsTemplate();
  if (menu_) message.menu = menu_->snapshot();
  message.visible = visible_;
  message.title = button_.title();
  message.toolTip = button_.toolTip();
  message.autosaveName = autosaveName_;
  message.preferredPosition = preferredPosition_;
  message.behavior = behavior_.rawValue;
  message.hasAction = !menu_ && button_.action().has_value();
  connection_->send(std::move(message));
}

NSStatusBar& NSStatusBar::system() {
  Dispatch::preconditionMainThread("NSStatusItem");
  // Never destroyed: main-thread state for the life of the process.
  static Foundation::NoDestructor<NSStatusBar> bar;
  return *bar;
}

std::shared_ptr<NSStatusItem> NSStatusBar::statusItem(double length) {
  Dispatch::preconditionMainThread("NSStatusItem");
  std::shared_ptr<NSStatusItem> item(new NSStatusItem(NSApplication::shared()->connection(), nextId_++, length));
  std::erase_if(items_, [](const auto& entry) { return entry.second.expired(); });
  items_.emplace(item->identifier(), item);
  item->publish();
  return item;
}

std::shared_ptr<NSStatusItem> NSStatusBar::item(std::uint64_t identifier) const {
  Dispatch::preconditionMainThread("NSStatusItem");
  auto found = items_.find(identifier);
  return found == items_.end() ? nullptr : found->second.lock();
}

void NSStatusBar::removeStatusItem(const std::shared_ptr<NSStatusItem>& item) {
  Dispatch::preconditionMainThread("NSStatusItem");
  if (!item || item->removed_) return;
  if (item->menu_) item->menu_->close();
  item->connection_->send(RemoveStatusItem{item->id_});
  item->removed_ = true;
  items_.erase(item->id_);
  // The platform forgets the place of a removed item.
  if (defaults_ && !item->autosaveName_.empty()) {
    defaults_->removeObjectForKey(NSStatusItem::preferredPositionKey(item->autosaveName_));
  }
}

}  // namespace AppKit
