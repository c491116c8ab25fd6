#pragma once

#include <memory>
#include <vector>

#include "AppKit/NSMenu.hpp"
#include "AppKit/NSSharingServicePicker.hpp"

namespace tolvane {

// The system's share sheet for the application's sharing features: the
// services it proposes for some items (no user interface shown), a ready
// share menu item with its services submenu, and pickers to show. The
// object is the delegate of the pickers and services it makes, with fixed,
// neutral answers: the proposed services unchanged, nothing done on a
// choice or a share, no frame, image or window. One instance, made on
// first use and kept for the process; it keeps no state. Main thread only.
class SharingService final : public AppKit::NSSharingServicePickerDelegate,
                             public AppKit::NSSharingServiceDelegate,
                             public std::enable_shared_from_this<SharingService> {
 public:
  static const std::shared_ptr<SharingService>& shared();

  // A new picker for the items, with this object as its delegate.
  std::shared_ptr<AppKit::NSSharingServicePicker> picker(std::vector<AppKit::NSSharingItem> items);
  // The services the system proposes for the items, in its order, as the
  // picker tells a capturing delegate while its menu is built.
  std::vector<std::shared_ptr<AppKit::NSSharingService>> sharingServices(std::vector<AppKit::NSSharingItem> items);
  // The picker's standard share item, made the plain parent of its services
  // submenu when the picker's private menu can be read; else unchanged.
  std::shared_ptr<AppKit::NSMenuItem> menuItem(std::vector<AppKit::NSSharingItem> items);

  // The picker delegate's answers.
  std::shared_ptr<AppKit::NSSharingServiceDelegate> delegateForSharingService(
      AppKit::NSSharingServicePicker& picker, const std::shared_ptr<AppKit::NSSharingService>& service) override;
};

}  // namespace tolvane
