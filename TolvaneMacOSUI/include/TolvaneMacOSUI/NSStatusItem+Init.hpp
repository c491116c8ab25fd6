#pragma once

#include <functional>
#include <memory>

#include "AppKit/NSImage.hpp"
#include "AppKit/NSStatusItem.hpp"
#include "TolvaneMacOSUI/NSMenu+Item.hpp"

namespace tolvane::MacOSUI {

// The kit's status item initialiser (`initWithImage:length:`): a new item
// of `length` in the system status bar with `image` on its button (when an
// item was made). It shows while the returned item lives. Main actor.
std::shared_ptr<AppKit::NSStatusItem> statusItem(std::shared_ptr<AppKit::NSImage> image, double length);

// `NSStatusItem.init(image:length:items:)`: the item as above; `items` is
// asked for its menu's items once, and a new menu holding them becomes the
// item's menu, also when there are none.
std::shared_ptr<AppKit::NSStatusItem> statusItem(std::shared_ptr<AppKit::NSImage> image, double length,
                                                 const std::function<MenuItems(AppKit::NSStatusItem&)>& items);

}  // namespace tolvane::MacOSUI
