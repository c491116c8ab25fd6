#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "AppKit/NSStatusItem.hpp"
#include "TolvaneMacOSUI/Image.hpp"
#include "TolvaneMacOSUI/NSMenu+Item.hpp"

namespace tolvane::MacOSUI {

// The kit's status item initialiser (`initWithImage:length:`): a new item
// of `length` in the system status bar with `image` on its button. It shows
// while the returned item lives. Main actor.
inline std::shared_ptr<AppKit::NSStatusItem> statusItem(const std::optional<Image>& image, double length) {
  auto item = AppKit::NSStatusBar::system().statusItem(length);
  if (image) item->button().setImageName(image->name);
  return item;
}

// The variant that also builds the menu: `items` is asked for the items of
// the made status item, and a new menu holding them becomes its menu.
inline std::shared_ptr<AppKit::NSStatusItem> statusItem(const std::optional<Image>& image, double length,
                                                        const std::function<MenuItems(AppKit::NSStatusItem&)>& items) {
  auto item = statusItem(image, length);
  if (items) item->setMenu(menu(items(*item)));
  return item;
}

}  // namespace tolvane::MacOSUI
