#include <vector>

#include "QuickLookPreviewTask.hpp"
#include "TolvaneDesktopApp/SystemHandlers/SystemQuickLookHandlers.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneMacOSUtils/Wrappers/QuickLook.hpp"

namespace tolvane::SystemHandlers {

Async<void> SystemShowQuickLookPreviewIfNeededHandler::handle(Input input, IPCComponent /*source*/) {
  checkReferenceRects(input.items);
  auto visible = MainActor::startTask([]() -> Async<bool> { co_return QuickLook::shared().isVisible(); });
  auto isVisible = visible.value();
  if (!co_await std::move(isVisible)) co_return;
  startQuickLookPreview(std::move(input.items), QuickLookPreviewAction::show);
}

}  // namespace tolvane::SystemHandlers
