#pragma once

#include "AppKit/NSLayoutConstraint.hpp"
#include "TolvaneSharedUI/PlatformView.hpp"

namespace tolvane::SharedUI {

// The constraint record of an item: one slot for each of the attributes
// left, right, top, bottom, leading, trailing, width, height, centerX and
// centerY, and one slot shared by every other attribute. A slot keeps at
// most one constraint (strongly), attached to the item as an associated
// object under a key private to that slot; writing a slot replaces what it
// held. The record lives as long as the item and does not care whether its
// constraints are active. Main thread only.

// Writes `constraint` into the item's slot for `attribute`.
void recordConstraint(AppKit::NSLayoutItem& item, AppKit::NSLayoutAttribute attribute,
                      const NSLayoutConstraintPointer& constraint);
// The constraint in the item's slot for `attribute`, or nothing.
NSLayoutConstraintPointer recordedConstraint(const AppKit::NSLayoutItem& item, AppKit::NSLayoutAttribute attribute);

// The lookups: the recorded constraint of the attribute, else the first
// constraint found in the item's whole view tree (from its topmost
// ancestor, each view's own constraints before its subviews', depth
// first) whose first item and attribute, or second item and attribute,
// are the item and the attribute; nothing when there is none (or the item
// is a guide without an owning view).
NSLayoutConstraintPointer constraintFor(AppKit::NSLayoutItem& item, AppKit::NSLayoutAttribute attribute);
inline NSLayoutConstraintPointer leadingConstraint(AppKit::NSLayoutItem& item) {
  return constraintFor(item, AppKit::NSLayoutAttribute::leading);
}
inline NSLayoutConstraintPointer trailingConstraint(AppKit::NSLayoutItem& item) {
  return constraintFor(item, AppKit::NSLayoutAttribute::trailing);
}
inline NSLayoutConstraintPointer leftConstraint(AppKit::NSLayoutItem& item) {
  return constraintFor(item, AppKit::NSLayoutAttribute::left);
}
inline NSLayoutConstraintPointer rightConstraint(AppKit::NSLayoutItem& item) {
  return constraintFor(item, AppKit::NSLayoutAttribute::right);
}
inline NSLayoutConstraintPointer topConstraint(AppKit::NSLayoutItem& item) {
  return constraintFor(item, AppKit::NSLayoutAttribute::top);
}
inline NSLayoutConstraintPointer bottomConstraint(AppKit::NSLayoutItem& item) {
  return constraintFor(item, AppKit::NSLayoutAttribute::bottom);
}
inline NSLayoutConstraintPointer centerXConstraint(AppKit::NSLayoutItem& item) {
  return constraintFor(item, AppKit::NSLayoutAttribute::centerX);
}
inline NSLayoutConstraintPointer centerYConstraint(AppKit::NSLayoutItem& item) {
  return constraintFor(item, AppKit::NSLayoutAttribute::centerY);
}
inline NSLayoutConstraintPointer widthConstraint(AppKit::NSLayoutItem& item) {
  return constraintFor(item, AppKit::NSLayoutAttribute::width);
}
inline NSLayoutConstraintPointer heightConstraint(AppKit::NSLayoutItem& item) {
  return constraintFor(item, AppKit::NSLayoutAttribute::height);
}

}  // namespace tolvane::SharedUI
