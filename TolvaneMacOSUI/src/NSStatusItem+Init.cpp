#include "TolvaneMacOSUI/NSStatusItem+Init.hpp"

#include <utility>

namespace tolvane::MacOSUI {

std::shared_ptr<AppKit::NSStatusItem> statusItem(std::shared_ptr<AppKit::NSImage> image, double length) {
  auto item = AppKit::NSStatusBar::system().statusItem(length);
  if (item) item->button().setImage(std::move(image));
  return item;
}

std::shared_ptr<AppKit::NSStatusItem> statusItem(std::shared_ptr<AppKit::NSImage> image, double length,
                                                 const std::function<MenuItems(AppKit::NSStatusItem&)>& items) {
  auto item = statusItem(std::move(image), length);
  if (!item) return item;
  item->setMenu(menu(items ? items(*item) : MenuItems{}));
  return item;
}

}  // namespace tolvane::MacOSUI
