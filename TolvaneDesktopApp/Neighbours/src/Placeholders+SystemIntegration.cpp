/*
 * Stands in for the WebKit visibility swizzle: installing it only reports the step, and nothing is
 * swizzled.
 */
#include "TolvaneDesktopApp/Neighbours/Placeholders+SystemIntegration.hpp"

#include "TolvaneDesktopApp/Neighbours/Steps/WebKitWindowVisibilitySwizzleSteps.hpp"

namespace tolvane {

void PlaceholderWebKitWindowVisibilitySwizzle::install() {
  steps_->reached(WebKitWindowVisibilitySwizzleSteps::kInstall);
}

}  // namespace tolvane
