#include "TolvaneDesktopApp/Menus/MainMenu.hpp"

#include <string_view>
#include <utility>

#include "Foundation/FatalError.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneMacOSUI/Image.hpp"
#include "TolvaneMacOSUtils/URL+Tolvane.hpp"
#include "TolvaneSharedUI/String+Ellipsis.hpp"

namespace tolvane {

namespace {

using AppKit::NSMenuItem;
using MacOSUI::actionItem;
using MacOSUI::handlerItem;
using MacOSUI::Image;
using MacOSUI::MenuItems;
using MacOSUI::submenuItem;
using Flags = AppKit::NSEvent::ModifierFlags;

void checkMainThread() {
  if (!MainActor::isMainThread()) Foundation::fatalError("The main menu must be made on the main thread only");
}

std::shared_ptr<NSMenuItem> separator() { return NSMenuItem::separator(); }

MenuItems applicationMenu(const std::string& appName, std::shared_ptr<NSMenuItem> servicesItem,
                          const std::shared_ptr<MenuCommands>& commands) {
  return {
      actionItem("About " + appName, "orderFrontStandardAboutPanel:"),
      separator(),
      actionItem("Check for updates", "checkForUpdates:", "",
                 Image::symbol("clock.arrow.trianglehead.counterclockwise.rotate.90")),
      actionItem(SharedUI::withEllipsis("Settings"), "openSettings", ",", Image::symbol("gear"), Flags::command()),
      separator(),
      std::move(servicesItem),
      separator(),
      actionItem("Hide " + appName, "hide:", "h", std::nullopt, Flags::command()),
      actionItem("Hide Others", "hideOtherApplications:", "h", std::nullopt, Flags::option() | Flags::command()),
      actionItem("Show All", "unhideAllApplications:"),
      separator(),
      handlerItem("Quit " + appName, "q", commands->quitHandler(), std::nullopt, Flags::command()),
  };
}

MenuItems fileMenu(const std::shared_ptr<MenuCommands>& commands) {
  return {handlerItem("Close", "w", commands->closeHandler(), std::nullopt, Flags::command())};
}

MenuItems editMenu() {
  auto substitutions = submenuItem("Substitutions", std::nullopt,
                                   {
                                       actionItem("Show Substitutions", "orderFrontSubstitutionsPanel:"),
                                       separator(),
                                       actionItem("Smart Copy/Paste", "toggleSmartInsertDelete:"),
                                       actionItem("Smart Quotes", "toggleAutomaticQuoteSubstitution:"),
                                       actionItem("Smart Dashes", "toggleAutomaticDashSubstitution:"),
                                       actionItem("Smart Links", "toggleAutomaticLinkDetection:"),
                                       actionItem("Data Detectors", "toggleAutomaticDataDetection:"),
                                       actionItem("Text Replacement", "toggleAutomaticTextReplacement:"),
                                   });
  auto transformations = submenuItem("Transformations", std::nullopt,
                                     {
                                         actionItem("Make Upper Case", "uppercaseWord:"),
                                         actionItem("Make Lower Case", "lowercaseWord:"),
                                         actionItem("Capitalize", "capitalizeWord:"),
                                     });
  auto speech = submenuItem("Speech", std::nullopt,
                            {
                                actionItem("Start Speaking", "startSpeaking:"),
                                actionItem("Stop Speaking", "stopSpeaking:"),
                            });
  return {
      actionItem("Undo", "undo:", "z", std::nullopt, Flags::command()),
      actionItem("Redo", "redo:", "z", std::nullopt, Flags::shift() | Flags::command()),
      separator(),
      actionItem("Cut", "cut:", "x", std::nullopt, Flags::command()),
      actionItem("Copy", "copy:", "c", std::nullopt, Flags::command()),
      actionItem("Paste", "paste:", "v", std::nullopt, Flags::command()),
      actionItem("Delete", "delete:"),
      actionItem("Select All", "selectAll:", "a", std::nullopt, Flags::command()),
      separator(),
      std::move(substitutions),
      std::move(transformations),
      std::move(speech),
  };
}

MenuItems viewMenu() {
  return {
      // Answered by the AI chat window; with no such window on the chain the
      // framework shows the item disabled.
      actionItem("Always on Top", "toggleFloating:", "p", Image::symbol("arrow.up"),
                 Flags::option() | Flags::command()),
      separator(),
      actionItem("Enter Full Screen", "toggleFullScreen:", "f", std::nullopt, Flags::control() | Flags::command()),
  };
}

MenuItems windowMenu() {
  return {
      actionItem("Minimize", "performMiniaturize:", "m", std::nullopt, Flags::command()),
      actionItem("Zoom", "performZoom:"),
      separator(),
      actionItem("Bring All to Front", "arrangeInFront:"),
  };
}

MenuItems helpMenu(const std::shared_ptr<MenuCommands>& commands) {
  MenuItems items{actionItem(SharedUI::withEllipsis("Send Feedback"), "toggleFeedback", "", Image::symbol("bubble"))};
  if (!isProduction(commands->services().flavor)) {
    items.push_back(handlerItem("Manual", "", commands->openHandler(URL::Web::tolvaneManual),
                                Image::symbol("questionmark.circle")));
  }
  items.push_back(handlerItem("Troubleshooting", "", commands->openHandler(URL::Web::tolvaneTroubleshooting),
                              Image::symbol("exclamationmark.circle")));
  return items;
}

// The submenu of the top-level item titled `title`, or nothing.
std::shared_ptr<AppKit::NSMenu> submenuTitled(const AppKit::NSMenu& menu, std::string_view title) {
  auto item = menu.itemWithTitle(title);
  return item ? item->submenu() : nullptr;
}

}  // namespace

MenuItems makeMainMenu(const std::string& appName, std::shared_ptr<NSMenuItem> servicesItem,
                       const std::shared_ptr<MenuCommands>& commands) {
  checkMainThread();
  if (!commands) Foundation::fatalError("The main menu needs its commands");
  return {
      submenuItem("Tolvane", std::nullopt, applicationMenu(appName, std::move(servicesItem), commands)),
      submenuItem("File", std::nullopt, fileMenu(commands)),
      submenuItem("Edit", std::nullopt, editMenu()),
      submenuItem("View", std::nullopt, viewMenu()),
      submenuItem("Window", std::nullopt, windowMenu()),
      submenuItem("Help", std::nullopt, helpMenu(commands)),
  };
}

std::shared_ptr<NSMenuItem> makeServicesItem() {
  checkMainThread();
  return submenuItem("Services", std::nullopt, {std::make_shared<NSMenuItem>()});
}

std::shared_ptr<AppKit::NSMenu> installMainMenu(AppKit::NSApplication& application, MenuItems topLevelItems,
                                                const std::shared_ptr<NSMenuItem>& servicesItem) {
  checkMainThread();
  auto menu = MacOSUI::menu(std::move(topLevelItems));
  application.setMainMenu(menu);
  application.setServicesMenu(servicesItem ? servicesItem->submenu() : nullptr);
  application.setWindowsMenu(submenuTitled(*menu, "Window"));
  application.setHelpMenu(submenuTitled(*menu, "Help"));
  return menu;
}

std::shared_ptr<AppKit::NSMenu> buildAndInstallMainMenu(AppKit::NSApplication& application, const std::string& appName,
                                                        const std::shared_ptr<MenuCommands>& commands) {
  auto servicesItem = makeServicesItem();
  auto items = makeMainMenu(appName, servicesItem, commands);
  return installMainMenu(application, std::move(items), servicesItem);
}

}  // namespace tolvane
