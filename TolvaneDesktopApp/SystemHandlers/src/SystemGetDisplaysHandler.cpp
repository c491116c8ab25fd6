#include <memory>
#include <vector>

#include "AppKit/NSScreen.hpp"
#include "TolvaneDesktopApp/SystemHandlers/SystemInfoHandlers.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"

namespace tolvane::SystemHandlers {

namespace {

using Foundation::CGRect;
using Display = SystemGetDisplaysRequestOutput::Display;

bool isEmptyRect(const CGRect& rect) { return rect.width() == 0 || rect.height() == 0; }

// From the platform's bottom-left space to the top-left one of the pages.
SystemGetDisplaysRequestOutput::Rect converted(const CGRect& rect, double primaryHeight) {
  const auto standard = Foundation::CGRectStandardize(rect);
  return {standard.origin.x, primaryHeight - (standard.origin.y + standard.size.height), standard.size.width,
          standard.size.height};
}

// The Dock's rectangle the window server keeps for the screen; the zero
// rectangle when it keeps none (this platform's screens say nothing of it).
CGRect dockRectOf(const AppKit::NSScreen& /*screen*/) { return {}; }

}  // namespace

DockPosition dockPosition(const CGRect& frame, const CGRect& visibleFrame, const CGRect& dockRect) {
  if (isEmptyRect(dockRect) || !Foundation::CGRectIntersectsRect(dockRect, frame)) return DockPosition::none;
  if (Foundation::CGRectGetMinX(frame) < Foundation::CGRectGetMinX(visibleFrame)) return DockPosition::left;
  if (Foundation::CGRectGetMinY(frame) < Foundation::CGRectGetMinY(visibleFrame)) return DockPosition::bottom;
  if (visibleFrame.width() < frame.width()) return DockPosition::right;
  return DockPosition::none;
}

Display displayEntry(const std::string& name, const CGRect& frame, const CGRect& visibleFrame, const CGRect& dockRect,
                     double primaryHeight, bool isCurrent) {
  const auto position = dockPosition(frame, visibleFrame, dockRect);
  double menuBarHeight =
      frame.height() - visibleFrame.height() - (position == DockPosition::bottom ? dockRect.height() : 0) - 1;
  if (!(menuBarHeight > 0)) menuBarHeight = 0;
  CGRect menuBar;
  if (menuBarHeight > 0) {
    menuBar = {{Foundation::CGRectGetMinX(frame), Foundation::CGRectGetMaxY(frame) - menuBarHeight},
               {frame.width(), menuBarHeight}};
  }
  std::vector<SystemGetDisplaysRequestOutput::Chrome> chrome;
  auto dock = converted(dockRect, primaryHeight);
  if (dock.width != 0 && dock.height != 0) chrome.push_back({SystemGetDisplaysRequestOutput::ChromeName::dock, dock});
  auto bar = converted(menuBar, primaryHeight);
  if (bar.width != 0 && bar.height != 0) chrome.push_back({SystemGetDisplaysRequestOutput::ChromeName::menuBar, bar});
  Display display;
  display.id = name;
  display.name = name;
  display.rect = converted(frame, primaryHeight);
  display.visibleRect = converted(visibleFrame, primaryHeight);
  display.isCurrent = isCurrent;
  display.chrome = std::move(chrome);
  return display;
}

Async<SystemGetDisplaysRequestOutput> SystemGetDisplaysHandler::handle(IPCComponent /*source*/) {
  auto task = MainActor::startTask([]() -> Async<SystemGetDisplaysRequestOutput> {
    const auto screens = AppKit::NSScreen::screens();
    auto current = AppKit::NSScreen::main();
    if (!current && !screens.empty()) current = screens.front();
    double primaryHeight = 0;
    if (!screens.empty()) {
      primaryHeight = screens.front()->frame().height();
    } else if (current) {
      primaryHeight = current->frame().height();
    }
    SystemGetDisplaysRequestOutput output;
    for (const auto& screen : screens) {
      output.displays.push_back(displayEntry(screen->localizedName(), screen->frame(), screen->visibleFrame(),
                                             dockRectOf(*screen), primaryHeight, screen == current));
    }
    co_return output;
  });
  auto value = task.value();
  co_return co_await std::move(value);
}

}  // namespace tolvane::SystemHandlers
