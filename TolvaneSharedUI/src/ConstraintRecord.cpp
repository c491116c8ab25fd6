/*
 * Remembers constraints on layout items by attribute and finds them again. Recording attaches the
 * constraint to the item under a per-attribute key; lookup tries that key first, then falls back
 * to searching the whole view tree. A search result is not recorded, so a repeated miss walks the
 * tree again.
 */
#include "TolvaneSharedUI/ConstraintRecord.hpp"

#include <array>
#include <vector>

namespace tolvane::SharedUI {

namespace {

using AppKit::NSLayoutAttribute;

// One private key per slot; the last is shared by every other attribute.
std::array<char, 11> slotKeys{};

// The address is the key, not the char stored there; static storage keeps each address distinct
// and valid throughout the run.
const void* slotKey(NSLayoutAttribute attribute) {
  switch (attribute) {
    case NSLayoutAttribute::left:
      return &slotKeys[0];
    case NSLayoutAttribute::right:
      return &slotKeys[1];
    case NSLayoutAttribute::top:
      return &slotKeys[2];
    case NSLayoutAttribute::bottom:
      return &slotKeys[3];
    case NSLayoutAttribute::leading:
      return &slotKeys[4];
    case NSLayoutAttribute::trailing:
      return &slotKeys[5];
    case NSLayoutAttribute::width:
      return &slotKeys[6];
    case NSLayoutAttribute::height:
      return &slotKeys[7];
    case NSLayoutAttribute::centerX:
      return &slotKeys[8];
    case NSLayoutAttribute::centerY:
      return &slotKeys[9];
    default:
      return &slotKeys[10];
  }
}

// The views of the tree under `view`, each before its subviews, depth first.
void collect(const PlatformView& view, const AppKit::NSLayoutItem& item, NSLayoutAttribute attribute,
             NSLayoutConstraintPointer& found) {
  for (const auto& constraint : view.constraints()) {
    // Either side may match: a.leading == b.trailing is found for (a, leading) and (b, trailing),
    // but not for (a, trailing).
    if ((constraint->firstItemIs(item) && constraint->firstAttribute() == attribute) ||
        (constraint->secondItemIs(item) && constraint->secondAttribute() == attribute)) {
      found = constraint;
      return;
    }
  }
  for (const auto& subview : view.subviews()) {
    collect(*subview, item, attribute, found);
    // Stops before the next sibling, whose own match would otherwise overwrite this one.
    if (found) return;
  }
}

}  // namespace

void recordConstraint(AppKit::NSLayoutItem& item, NSLayoutAttribute attribute,
                      const NSLayoutConstraintPointer& constraint) {
  item.setAssociatedObject(slotKey(attribute), constraint);
}

NSLayoutConstraintPointer recordedConstraint(const AppKit::NSLayoutItem& item, NSLayoutAttribute attribute) {
  // The cast is unchecked, so only constraints may be stored under these keys. A null association
  // stays null.
  return std::static_pointer_cast<AppKit::NSLayoutConstraint>(item.associatedObject(slotKey(attribute)));
}

NSLayoutConstraintPointer constraintFor(AppKit::NSLayoutItem& item, NSLayoutAttribute attribute) {
  if (auto recorded = recordedConstraint(item, attribute)) return recorded;
  auto* start = item.layoutOwningView();
  if (!start) return nullptr;
  auto root = start->sharedView();
  if (!root) return nullptr;
  while (auto parent = root->superview()) root = parent;
  // Searching from the topmost ancestor covers constraints held above the item; if several match,
  // the first in preorder wins.
  NSLayoutConstraintPointer found;
  collect(*root, item, attribute, found);
  return found;
}

}  // namespace tolvane::SharedUI
