#pragma once

#include <memory>
#include <string>

#include "AppKit/NSApplication.hpp"
#include "AppKit/NSMenu.hpp"
#include "TolvaneDesktopApp/Menus/MenuCommands.hpp"
#include "TolvaneMacOSUI/NSMenu+Item.hpp"

namespace tolvane {

// The main menu: the six top-level items "Tolvane", "File", "Edit", "View",
// "Window" and "Help", each with its submenu. Most entries are the
// framework's standard commands, sent along the responder chain (their
// target stays empty); the application's own are handler items over
// `commands` (the keyboard-aware quit, closing the key window, the manual
// and the troubleshooting page). `appName` is the application's display
// name; `servicesItem` becomes the application menu's sixth entry. The
// build flavor of the commands' services decides whether "Manual" is
// there. Main actor.
MacOSUI::MenuItems makeMainMenu(const std::string& appName, std::shared_ptr<AppKit::NSMenuItem> servicesItem,
                                const std::shared_ptr<MenuCommands>& commands);

// The "Services" item: a submenu item whose submenu holds one empty item,
// a place that the system fills with its services.
std::shared_ptr<AppKit::NSMenuItem> makeServicesItem();

// Installs a main menu made of `topLevelItems` on `application`: the main
// menu, the services menu (the submenu of `servicesItem`), the windows menu
// (the submenu of the top-level item titled "Window") and the help menu
// (that of "Help"); a menu whose item is missing is left unset. Returns the
// installed menu. Main actor.
std::shared_ptr<AppKit::NSMenu> installMainMenu(AppKit::NSApplication& application, MacOSUI::MenuItems topLevelItems,
                                                const std::shared_ptr<AppKit::NSMenuItem>& servicesItem);

// What the launch does once launching has finished: builds the "Services"
// item and the main menu for `appName` and installs them on `application`.
std::shared_ptr<AppKit::NSMenu> buildAndInstallMainMenu(AppKit::NSApplication& application, const std::string& appName,
                                                        const std::shared_ptr<MenuCommands>& commands);

}  // namespace tolvane
