#include <cmath>
#include <vector>

#include "QuickLookPreviewTask.hpp"
#include "TolvaneDesktopApp/SystemHandlers/SystemQuickLookHandlers.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneMacOSUtils/Wrappers/QuickLook.hpp"

namespace tolvane::SystemHandlers {

Async<void> SystemToggleQuickLookPreviewHandler::handle(Input input, IPCComponent /*source*/) {
  checkReferenceRects(input.items);
  startQuickLookPreview(std::move(input.items), QuickLookPreviewAction::toggle);
  co_return;
}

}  // namespace tolvane::SystemHandlers
