#include <cmath>
#include <exception>
#include <string>
#include <utility>

#include "Foundation/Error.hpp"
#include "QuickLookPreviewTask.hpp"
#include "TolvaneDesktopApp/SystemHandlers/SystemServices.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"

namespace tolvane::SystemHandlers {

namespace {

class InvalidReferenceRectError final : public Foundation::ErrorBase<InvalidReferenceRectError> {
 public:
  std::string typeName() const override { return "TolvaneDesktopApp.QuickLookItemInput.InvalidReferenceRectError"; }
  std::string debugDescription() const override { return "InvalidReferenceRectError()"; }
  std::optional<std::string> errorDescription() const override {
    return "The reference rectangle's edges are not finite numbers";
  }
};

}  // namespace

void checkReferenceRects(const std::vector<QuickLookItemInput>& items) {
  for (const auto& item : items) {
    if (!item.referenceRect) continue;
    const auto& rect = *item.referenceRect;
    if (!std::isfinite(rect.x + rect.width) || !std::isfinite(rect.y + rect.height) || !std::isfinite(rect.x) ||
        !std::isfinite(rect.y)) {
      throw InvalidReferenceRectError();
    }
  }
}

void startQuickLookPreview(std::vector<QuickLookItemInput> items, QuickLookPreviewAction action) {
  // Detached: the request has its answer already; the task ends with the
  // panel's work (an activation waits at most one second).
  MainActor::startDetachedTask(
      [items = std::move(items), action, clock = services().clock]() -> Async<void> {
        try {
          std::vector<QuickLook::Item> converted;
          converted.reserve(items.size());
          for (const auto& item : items) converted.push_back(quickLookItem(item));
          auto& panel = QuickLook::shared();
          if (action == QuickLookPreviewAction::toggle) {
            auto toggle = panel.toggle(std::move(converted), clock);
            co_await std::move(toggle);
          } else {
            auto show = panel.show(std::move(converted), clock);
            co_await std::move(show);
          }
        } catch (const std::exception&) {
          // Nobody hears of it: the panel stays as it was.
        }
      },
      "QuickLook preview");
}

}  // namespace tolvane::SystemHandlers
