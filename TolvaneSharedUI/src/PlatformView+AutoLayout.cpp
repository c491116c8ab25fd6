/*
 * Switches or drops a view's constraints in bulk, working from a copy of its list, because
 * deactivating a constraint takes it out of the list being walked.
 */
#include "TolvaneSharedUI/PlatformView+AutoLayout.hpp"

namespace tolvane::SharedUI {

void removeAllConstraints(PlatformView& view) {
  Constraints held = view.constraints();
  view.removeConstraints(held);
}

void activateAllConstraints(PlatformView& view) {
  Constraints held = view.constraints();
  for (const auto& constraint : held) constraint->setActive(true);
}

void deactivateAllConstraints(PlatformView& view) {
  Constraints held = view.constraints();
  for (const auto& constraint : held) constraint->setActive(false);
}

}  // namespace tolvane::SharedUI
