/*
 * Builds the menu bar as a tree of items and hands the finished tree to the application object.
 * The steps run in a fixed order: the services item comes first, then the top-level items that
 * take it in, then the installation, which needs the same services item again to reach its
 * submenu. Entries are either selectors without a target or closures obtained from the commands,
 * and those closures keep the commands alive as long as the menu holds them. The window and help
 * menus are found again by their titles, so the titles given while building and those looked up
 * while installing must agree.
 */
#include "TolvaneDesktopApp/Menus/MainMenu.hpp"

#include <string_view>
#include <utility>

#include "Dispatch/MainThreadPrecondition.hpp"
#include "Foundation/FatalError.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneMacOSUI/NSImage+Helpers.hpp"
#include "TolvaneMacOSUtils/URL+Tolvane.hpp"
#include "TolvaneSharedUI/String+Ellipsis.hpp"

namespace tolvane {

namespace {

using AppKit::NSMenuItem;
using MacOSUI::actionItem;
using MacOSUI::MenuItems;
using MacOSUI::submenuItem;
using MacOSUI::symbolImage;
using ClosureItem = MacOSUI::NSMenu::Item;
using Flags = AppKit::NSEvent::ModifierFlags;

std::shared_ptr<NSMenuItem> separator() { return NSMenuItem::separator(); }

// The services item is placed by its position in the list, and it is the same object whose submenu
// installMainMenu registers later. The commands must not be null here; makeMainMenu checks that
// before it calls.
MenuItems applicationMenu(const std::string& appName, std::shared_ptr<NSMenuItem> servicesItem,
                          const std::shared_ptr<MenuCommands>& commands) {
  // "Hide" and "Hide Others" share the key "h" and differ only by the Option modifier.
  // "openSettings" has no trailing colon because a selector's colon stands for an argument; with
  // one added it would name a different method.
  return {
      actionItem("About " + appName, "orderFrontStandardAboutPanel:"),
      separator(),
      actionItem("Check for updates", "checkForUpdates:", "",
                 symbolImage("clock.arrow.trianglehead.counterclockwise.rotate.90")),
      actionItem(SharedUI::withEllipsis("Settings"), "openSettings", ",", symbolImage("gear"), Flags::command()),
      separator(),
      std::move(servicesItem),
      separator(),
      actionItem("Hide " + appName, "hide:", "h", nullptr, Flags::command()),
      actionItem("Hide Others", "hideOtherApplications:", "h", nullptr, Flags::option() | Flags::command()),
      actionItem("Show All", "unhideAllApplications:"),
      separator(),
      ClosureItem::make("Quit " + appName, nullptr, "q", Flags::command(), commands->quitHandler()),
  };
}

// A closure item, so the choice runs closeKeyWindow, which asks for the key window at that moment
// and not when the menu is built.
MenuItems fileMenu(const std::shared_ptr<MenuCommands>& commands) {
  return {ClosureItem::make("Close", nullptr, "w", Flags::command(), commands->closeHandler())};
}

// The nested submenus are built as locals first and then moved into the list, which keeps the
// order of the entries readable in one place.
MenuItems editMenu() {
  // These selectors are answered by the focused text view, so the entries need no state or code
  // here.
  auto substitutions = submenuItem("Substitutions", nullptr,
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
  auto transformations = submenuItem("Transformations", nullptr,
                                     {
                                         actionItem("Make Upper Case", "uppercaseWord:"),
                                         actionItem("Make Lower Case", "lowercaseWord:"),
                                         actionItem("Capitalize", "capitalizeWord:"),
                                     });
  auto speech = submenuItem("Speech", nullptr,
                            {
                                actionItem("Start Speaking", "startSpeaking:"),
                                actionItem("Stop Speaking", "stopSpeaking:"),
                            });
  // Undo and Redo share the key "z"; Shift tells them apart. "Delete" is given no key of its own.
  return {
      actionItem("Undo", "undo:", "z", nullptr, Flags::command()),
      actionItem("Redo", "redo:", "z", nullptr, Flags::shift() | Flags::command()),
      separator(),
      actionItem("Cut", "cut:", "x", nullptr, Flags::command()),
      actionItem("Copy", "copy:", "c", nullptr, Flags::command()),
      actionItem("Paste", "paste:", "v", nullptr, Flags::command()),
      actionItem("Delete", "delete:"),
      actionItem("Select All", "selectAll:", "a", nullptr, Flags::command()),
      separator(),
      std::move(substitutions),
      std::move(transformations),
      std::move(speech),
  };
}

// Both keys need a second modifier besides Command, so this menu leaves plain Command-P and
// Command-F untaken.
MenuItems viewMenu() {
  return {
      // Answered by the AI chat window; with no such window on the chain the
      // framework shows the item disabled.
      actionItem("Always on Top", "toggleFloating:", "p", symbolImage("arrow.up"), Flags::option() | Flags::command()),
      separator(),
      actionItem("Enter Full Screen", "toggleFullScreen:", "f", nullptr, Flags::control() | Flags::command()),
  };
}

// No open windows are listed here: AppKit adds them itself to the menu that is registered as the
// windows menu.
MenuItems windowMenu() {
  return {
      actionItem("Minimize", "performMiniaturize:", "m", nullptr, Flags::command()),
      actionItem("Zoom", "performZoom:"),
      separator(),
      actionItem("Bring All to Front", "arrangeInFront:"),
  };
}

MenuItems helpMenu(const std::shared_ptr<MenuCommands>& commands) {
  MenuItems items{actionItem(SharedUI::withEllipsis("Send Feedback"), "toggleFeedback", "", symbolImage("bubble"))};
  // The flavor is read once, while the menu is built. Production gives two entries, "Send
  // Feedback" and "Troubleshooting"; the other flavors get "Manual" between them, which is why the
  // list grows by push_back.
  if (!isProduction(commands->services().flavor)) {
    items.push_back(ClosureItem::make("Manual", symbolImage("questionmark.circle"),
                                      commands->openHandler(URL::Web::tolvaneManual)));
  }
  items.push_back(ClosureItem::make("Troubleshooting", symbolImage("exclamationmark.circle"),
                                    commands->openHandler(URL::Web::tolvaneTroubleshooting)));
  return items;
}

// The submenu of the top-level item titled `title`, or nothing.
std::shared_ptr<AppKit::NSMenu> submenuTitled(const AppKit::NSMenu& menu, std::string_view title) {
  // The lookup goes by the visible title. A missing item and an item without a submenu both give
  // null, which the caller passes on as "unset".
  auto item = menu.itemWithTitle(title);
  return item ? item->submenu() : nullptr;
}

}  // namespace

MenuItems makeMainMenu(const std::string& appName, std::shared_ptr<NSMenuItem> servicesItem,
                       const std::shared_ptr<MenuCommands>& commands) {
  Dispatch::preconditionMainThread("The main menu");
  // The helpers dereference the commands without a test of their own, so a null pointer is stopped
  // here with a clear message.
  if (!commands) Foundation::fatalError("The main menu needs its commands");
  // "Window" and "Help" are also lookup keys in installMainMenu; changing either title here alone
  // leaves that menu unregistered.
  return {
      submenuItem("Tolvane", nullptr, applicationMenu(appName, std::move(servicesItem), commands)),
      submenuItem("File", nullptr, fileMenu(commands)),
      submenuItem("Edit", nullptr, editMenu()),
      submenuItem("View", nullptr, viewMenu()),
      submenuItem("Window", nullptr, windowMenu()),
      submenuItem("Help", nullptr, helpMenu(commands)),
  };
}

std::shared_ptr<NSMenuItem> makeServicesItem() {
  Dispatch::preconditionMainThread("The main menu");
  // The submenu starts with just the blank item; it becomes the system's services menu only when
  // installMainMenu registers it.
  return submenuItem("Services", nullptr, MenuItems{std::make_shared<NSMenuItem>()});
}

std::shared_ptr<AppKit::NSMenu> installMainMenu(AppKit::NSApplication& application, MenuItems topLevelItems,
                                                const std::shared_ptr<NSMenuItem>& servicesItem) {
  Dispatch::preconditionMainThread("The main menu");
  // The list is moved away here, so the later lookups go through the new menu and not through
  // topLevelItems.
  auto menu = MacOSUI::menu(std::move(topLevelItems));
  application.setMainMenu(menu);
  // This has to be the item that sits inside the installed tree. An item from a second
  // makeServicesItem call would register a submenu that the user never sees.
  application.setServicesMenu(servicesItem ? servicesItem->submenu() : nullptr);
  application.setWindowsMenu(submenuTitled(*menu, "Window"));
  application.setHelpMenu(submenuTitled(*menu, "Help"));
  return menu;
}

std::shared_ptr<AppKit::NSMenu> buildAndInstallMainMenu(AppKit::NSApplication& application, const std::string& appName,
                                                        const std::shared_ptr<MenuCommands>& commands) {
  auto servicesItem = makeServicesItem();
  // The services item is copied and not moved, because the installation below still needs it.
  auto items = makeMainMenu(appName, servicesItem, commands);
  return installMainMenu(application, std::move(items), servicesItem);
}

}  // namespace tolvane
