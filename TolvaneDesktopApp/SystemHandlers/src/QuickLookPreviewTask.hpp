#pragma once

#include <vector>

#include "TolvaneDesktopApp/SystemHandlers/SystemQuickLookHandlers.hpp"

namespace tolvane::SystemHandlers {

enum class QuickLookPreviewAction : std::uint8_t { show, toggle };

// Refuses a reference rectangle whose edges are no finite numbers (a
// width or height that overflows its origin): a clear error before
// anything starts.
void checkReferenceRects(const std::vector<QuickLookItemInput>& items);

// Starts the main-actor task that converts the items and shows or toggles
// the panel; it is not awaited and its errors are dropped.
void startQuickLookPreview(std::vector<QuickLookItemInput> items, QuickLookPreviewAction action);

}  // namespace tolvane::SystemHandlers
