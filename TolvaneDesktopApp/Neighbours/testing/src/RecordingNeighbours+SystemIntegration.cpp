#include "TolvaneDesktopAppNeighboursTesting/RecordingNeighbours+SystemIntegration.hpp"

#include "TolvaneDesktopApp/Neighbours/Steps/WebKitWindowVisibilitySwizzleSteps.hpp"

namespace tolvane::testing {

void RecordingWebKitWindowVisibilitySwizzle::install() {
  transcript_->record(WebKitWindowVisibilitySwizzleSteps::kInstall.selector());
}

}  // namespace tolvane::testing
