#include "AppKit/NSLayoutGuide.hpp"

#include "AppKit/NSView.hpp"

namespace AppKit {

NSLayoutGuide::~NSLayoutGuide() { endLayoutEntries(); }

std::shared_ptr<NSView> NSLayoutGuide::owningView() const {
  auto alive = owningView_.lock();
  return alive ? std::dynamic_pointer_cast<NSView>(alive->sharedItem()) : nullptr;
}

NSView* NSLayoutGuide::layoutOwningView() {
  auto alive = owningView_.lock();
  return alive ? alive->layoutOwningView() : nullptr;
}

}  // namespace AppKit
