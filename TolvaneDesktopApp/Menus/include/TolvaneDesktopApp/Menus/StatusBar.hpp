#pragma once

#include <memory>
#include <string>

#include "AppKit/NSStatusItem.hpp"
#include "TolvaneDesktopApp/Menus/MenuCommands.hpp"
#include "TolvaneMacOSUI/NSMenu+Item.hpp"
#include "TolvaneMacOSUtils/SystemInfo.hpp"

namespace tolvane {

// The architecture the program was built for.
SystemInfo::CPU buildArchitecture();

// The status menu's processor line: "CPU: ", the translation word
// ("native", "emulated" or "unknown"), a space and the build's
// architecture ("x86_64" or "arm64").
std::string processorLine(SystemInfo::ProcessTranslation translation);

// The items of the status menu for an application named `appName`, in
// order; non-production builds add the manual, the version, the processor
// line and "Reveal Logs". Main actor.
MacOSUI::MenuItems makeStatusMenu(const std::string& appName, const std::shared_ptr<MenuCommands>& commands);

// The application's item in the menu bar: the delegate's `statusBar`, which
// exists exactly while the item is shown, and the operations that show,
// hide and update it. The item shows the small logo of the logo variant
// (the default one outside development and internal builds) and the status
// menu, built once per item. Owned by the application delegate; main actor
// (checked at each entry).
class StatusBar {
 public:
  explicit StatusBar(std::shared_ptr<MenuCommands> commands);

  // The item while it is shown; nothing otherwise.
  const std::shared_ptr<AppKit::NSStatusItem>& statusBar() const { return statusBar_; }

  // Shows or hides the item. Showing while it is shown, or hiding while it
  // is hidden, does nothing; showing makes a new item with a fresh menu and
  // gives its "Open " entry the launcher's shortcut; hiding lets the item
  // go, which removes it from the menu bar.
  void setStatusBarItemVisible(bool visible);
  // Gives the first entry of the status menu whose action is `toggleMain:`
  // the shortcut of the main launcher window's shortcut subscription (none
  // without one). Nothing without an item or a menu.
  void updateStatusBarShortcut();
  // Makes a status item of variable length with the logo and the status
  // menu; it shows while it lives.
  std::shared_ptr<AppKit::NSStatusItem> makeStatusBar() const;

 private:
  std::shared_ptr<MenuCommands> commands_;
  std::shared_ptr<AppKit::NSStatusItem> statusBar_;
};

}  // namespace tolvane
