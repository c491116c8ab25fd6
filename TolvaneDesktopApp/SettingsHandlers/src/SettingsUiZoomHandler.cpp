#include <array>

#include "SettingsHandlers+MainActor.hpp"
#include "TolvaneDesktopApp/SettingsHandlers/WindowSettingsHandlers.hpp"

namespace tolvane::SettingsHandlers {

Async<void> SettingsUiZoomHandler::handle(Input input, IPCComponent /*source*/) {
  auto zooming = withWindows([zoom = input.uiZoom](WindowControllerInterface& windows, const Services&) {
    // An equal zoom is left alone: the setters lay the window out again.
    if (windows.hasMain() && windows.main()->uiZoom() != zoom) windows.main()->setUiZoom(zoom);
    using Page = WindowControllerInterface::PageWindow;
    constexpr std::array kOrder{Page::aiChat, Page::settings, Page::notes, Page::feedback, Page::themeStudio};
    for (auto kind : kOrder) {
      // Windows that do not exist are not made: they take the launcher's
      // zoom when they are.
      auto page = windows.pageWindow(kind);
      if (page && page->uiZoom() != zoom) page->setUiZoom(zoom);
    }
  });
  co_await std::move(zooming);
}

}  // namespace tolvane::SettingsHandlers
