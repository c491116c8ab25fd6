#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "AppKit/NSEvent.hpp"
#include "AppKit/NSMenu.hpp"
#include "AppKit/NSWindow.hpp"
#include "Foundation/URL.hpp"
#include "TolvaneDesktopApp/Menus/MenuServices.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"
#include "TolvaneMacOSUI/NSMenu+Item.hpp"
#include "TolvaneMacOSUtils/URL+Tolvane.hpp"

namespace tolvane {

// The application's own commands behind the main menu and the status menu:
// opening a web page, revealing the logs, the restart, the keyboard-aware
// quit and closing the key window, over the menus' services. Main actor
// (checked at each entry). Shared: the menus' handler items keep it, and
// the application delegate keeps it with its status item.
class MenuCommands : public std::enable_shared_from_this<MenuCommands> {
 public:
  explicit MenuCommands(MenuServices services);

  const MenuServices& services() const { return services_; }

  // `open(url:)`: asks the workspace to open the URL with the default
  // configuration and waits for it; success and failure are logged, and
  // nothing else happens. Never throws.
  Async<void> open(Foundation::URL url);
  // `revealLogs()`: reveals the logs folder in the file viewer, or, when it
  // does not exist, logs so and plays the system beep.
  Async<void> revealLogs();
  // The restart handler: asks for a restart; a failure is logged and the
  // application keeps running.
  Async<void> restart();
  // The keyboard-aware quit for the choice made by `event`: a choice that
  // was no key-down sends `terminate:` to the application; Command-Q closes
  // the outermost window of the key window's parent chain instead, or beeps
  // when that is the main launcher window, or does nothing without a key
  // window.
  void quit(const std::optional<AppKit::NSEvent>& event);
  // Closes the application's key window; nothing without one.
  void closeKeyWindow();

  // The handlers of the menu items, each keeping these commands.
  MacOSUI::NSMenu::Item::Action openHandler(URL::Web page);
  MacOSUI::NSMenu::Item::Action revealLogsHandler();
  MacOSUI::NSMenu::Item::Action restartHandler();
  MacOSUI::NSMenu::Item::EventAction quitHandler();
  MacOSUI::NSMenu::Item::Action closeHandler();

  // The services' neighbour operations, or their neutral answer while one
  // is not available (see `MenuServices`).
  bool isMainLauncherWindow(const AppKit::NSWindow& window);
  std::optional<Keyboard::Shortcut> mainWindowShortcut();
  void applyKeyboardShortcut(AppKit::NSMenuItem& item, const std::optional<Keyboard::Shortcut>& shortcut);

 private:
  // Logs "<step> not available yet" the first time a step is missed.
  void notAvailable(std::string_view step);

  MenuServices services_;
  std::set<std::string, std::less<>> noticed_;
};

}  // namespace tolvane
