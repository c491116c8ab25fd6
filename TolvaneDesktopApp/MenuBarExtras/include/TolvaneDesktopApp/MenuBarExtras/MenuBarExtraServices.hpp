#pragma once

#include <functional>
#include <memory>

#include "Foundation/NSUserDefaults.hpp"
#include "TolvaneDesktopApp/Records/ImageRequests.hpp"
#include "TolvaneDesktopApp/Records/MenuBarRequests.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

namespace tolvane {
class MenuBarExtraService;
}

namespace tolvane::MenuBarExtras {

// What the menu bar extras' controllers reach outside themselves: their five
// requests to the backend, the main page's "image.renderImage", the main
// window, and the standard user defaults. An empty function is the
// program's own (the typed requests of the IPC client; no window). Swapped
// whole and atomically, never destroyed; read once per use, any thread.
struct MenuBarExtraServices {
  std::function<Async<void>(MenuBarMenuWillOpenRequestInput)> menuWillOpen;
  std::function<Async<void>(MenuBarMenuDidCloseRequestInput)> menuDidClose;
  std::function<Async<void>(MenuBarItemRemovedRequestInput)> itemRemoved;
  std::function<Async<void>(MenuBarActionCallbackRequestInput)> actionCallback;
  std::function<Async<void>(MenuBarShowExceptionInMainWindowRequestInput)> showExceptionInMainWindow;
  std::function<Async<RenderImageRequestOutput>(RenderImageRequestInput)> renderImage;
  // Opens the launcher window on its main page, without payload. Main actor.
  std::function<Async<void>()> openMainWindow;
  // Closes the launcher window unless it is kept visible when it resigns
  // key (a menu is opening). Main actor.
  std::function<void()> closeMainWindowUnlessKept;
  // The application's one service (`MenuBarExtraService::shared()`).
  std::function<std::shared_ptr<MenuBarExtraService>()> menuBarExtraService;
  // The standard user defaults (none: the status bar's own, read by
  // `menuBarExtraDefaults` on the main actor).
  std::shared_ptr<Foundation::NSUserDefaults> userDefaults;
};

void setMenuBarExtraServices(MenuBarExtraServices services);
MenuBarExtraServices menuBarExtraServices();
// The installed defaults, else the status bar's. Main actor (the status
// bar is the main thread's).
std::shared_ptr<Foundation::NSUserDefaults> menuBarExtraDefaults();

}  // namespace tolvane::MenuBarExtras
