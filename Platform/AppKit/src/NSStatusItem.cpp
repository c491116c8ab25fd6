#include "AppKit/NSStatusItem.hpp"

#include <utility>

#include "AppKit/NSApplication.hpp"
#include "Dispatch/DispatchQueue.hpp"
#include "Dispatch/MainThreadPrecondition.hpp"
#include "Foundation/FatalError.hpp"
#include "Foundation/NoDestructor.hpp"

namespace AppKit {

namespace {}  // namespace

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

NSStatusItem::NSStatusItem(std::shared_ptr<WindowServerConnection> connection, std::uint64_t id, double length)
    : connection_(std::move(connection)), id_(id), length_(length), button_(*this) {}

NSStatusItem::~NSStatusItem() {
  // The menu no longer reaches the window server through this item.
  if (menu_) menu_->setChangeObserver(nullptr);
  connection_->send(RemoveStatusItem{id_});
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

void NSStatusItem::publish() {
  SetStatusItem message;
  message.id = id_;
  message.length = length_;
  message.imageName = button_.imageName();
  message.imageIsTemplate = button_.imageIsTemplate();
  if (menu_) message.menu = menu_->snapshot();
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

}  // namespace AppKit
