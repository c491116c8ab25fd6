/*
 * Builds the status item's menu and keeps the item itself, showing or hiding it on request.
 * Whether `statusBar_` is set is the whole visibility state: showing builds a new item, whose
 * builder callback fills the menu through `makeStatusMenu`, and then gives the Open entry its
 * shortcut; hiding drops the pointer. The application name, logo and flavor come from the services
 * inside the `MenuCommands` object, which also supplies the menu's handlers. Main-thread use and
 * non-null commands are preconditions.
 */
#include "TolvaneDesktopApp/Menus/StatusBar.hpp"

#include <utility>

#include "Dispatch/MainThreadPrecondition.hpp"
#include "Foundation/FatalError.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneMacOSUI/Asset.hpp"
#include "TolvaneMacOSUI/NSImage+Helpers.hpp"
#include "TolvaneMacOSUI/NSStatusItem+Init.hpp"
#include "TolvaneMacOSUI/TolvaneLogoVariant+Image.hpp"
#include "TolvaneMacOSUtils/URL+Tolvane.hpp"
#include "TolvaneSharedUI/String+Ellipsis.hpp"

namespace tolvane {

namespace {

using AppKit::NSMenuItem;
using MacOSUI::actionItem;
using MacOSUI::MenuItems;
using MacOSUI::symbolImage;
using ClosureItem = MacOSUI::NSMenu::Item;
using Flags = AppKit::NSEvent::ModifierFlags;

// An asset that keeps the template setting stored with it.
std::shared_ptr<AppKit::NSImage> ownAsset(const MacOSUI::ImageAssetName& name) { return MacOSUI::assetImage(name); }
// An asset always drawn as a template.
std::shared_ptr<AppKit::NSImage> templateAsset(const MacOSUI::ImageAssetName& name) {
  // AppKit draws a template image from its alpha channel alone, so it can tint it for light, dark
  // and highlighted menus.
  return MacOSUI::assetImage(name, true);
}

bool showsDiagnostics(BuildFlavor flavor) { return !isProduction(flavor); }

}  // namespace

// Settled at compile time: an x86_64 program running translated on an arm64 machine still gets
// x86_64 here. The translation state has to come from elsewhere, which is why `processorLine`
// takes it as an argument.
SystemInfo::CPU buildArchitecture() {
#if defined(__aarch64__)
  return SystemInfo::CPU::arm64;
#elif defined(__x86_64__)
  return SystemInfo::CPU::x86_64;
#else
#error "The program is built for x86_64 or arm64 only"
#endif
}

std::string processorLine(SystemInfo::ProcessTranslation translation) {
  std::string line = "CPU: ";
  line += SystemInfo::description(translation);
  line += " ";
  line += SystemInfo::rawValue(buildArchitecture());
  return line;
}

// The titles are fixed when the menu is built, so a different `appName` needs a new menu. Entries
// with a selector name are sent along the responder chain, while the closure items run handlers
// obtained from `commands`.
MenuItems makeStatusMenu(const std::string& appName, const std::shared_ptr<MenuCommands>& commands) {
  Dispatch::preconditionMainThread("The status item");
  // Checked before `services()` is called through the pointer on the next line.
  if (!commands) Foundation::fatalError("The status menu needs its commands");
  const auto& services = commands->services();
  const bool diagnostics = showsDiagnostics(services.flavor);
  MenuItems items;
  // Its key equivalent comes from `updateStatusBarShortcut`.
  items.push_back(actionItem("Open " + appName, "toggleMain:", "", ownAsset(MacOSUI::ImageAssets::appWindowList16)));
  items.push_back(NSMenuItem::separator());
  items.push_back(actionItem(SharedUI::withEllipsis("Send Feedback"), "toggleFeedback", "",
                             ownAsset(MacOSUI::ImageAssets::speechBubbleImportant16)));
  if (diagnostics) {
    items.push_back(ClosureItem::make("Manual", ownAsset(MacOSUI::ImageAssets::info16),
                                      commands->openHandler(URL::Web::tolvaneManual)));
  }
  items.push_back(ClosureItem::make("Troubleshooting", ownAsset(MacOSUI::ImageAssets::warning16),
                                    commands->openHandler(URL::Web::tolvaneTroubleshooting)));
  items.push_back(NSMenuItem::separator());
  items.push_back(ClosureItem::make("Subscribe for Updates", ownAsset(MacOSUI::ImageAssets::envelope16),
                                    commands->openHandler(URL::Web::tolvaneNewsletter)));
  items.push_back(ClosureItem::make("Join our Community", templateAsset(MacOSUI::ImageAssets::slackLogo16),
                                    commands->openHandler(URL::Web::tolvaneSlackCommunity)));
  items.push_back(
      ClosureItem::make("Follow us", ownAsset(MacOSUI::ImageAssets::x16), commands->openHandler(URL::Web::tolvaneX)));
  items.push_back(ClosureItem::make("Subscribe to Our Channel", templateAsset(MacOSUI::ImageAssets::youtubeMono16),
                                    commands->openHandler(URL::Web::tolvaneYoutube)));
  items.push_back(NSMenuItem::separator());
  if (diagnostics) {
    // No action: the framework shows it disabled.
    items.push_back(actionItem("Version: " + services.versionText(), std::nullopt));
    // Disabled by hand in addition to having no action, so the line stays a plain statement of
    // fact.
    auto processor = actionItem(processorLine(services.processTranslation()), std::nullopt);
    processor->setEnabled(false);
    items.push_back(std::move(processor));
  }
  items.push_back(actionItem("About " + appName, "orderFrontStandardAboutPanel:"));
  items.push_back(actionItem("Check for updates", "checkForUpdates:", "",
                             symbolImage("clock.arrow.trianglehead.counterclockwise.rotate.90")));
  items.push_back(
      actionItem(SharedUI::withEllipsis("Settings"), "openSettings", ",", symbolImage("gear"), Flags::command()));
  if (diagnostics) {
    items.push_back(NSMenuItem::separator());
    items.push_back(ClosureItem::make("Reveal Logs", symbolImage("doc.text"), commands->revealLogsHandler()));
  }
  items.push_back(NSMenuItem::separator());
  // The framework's default mask (Command) stays, so holding Option shows
  // the restart in its place.
  items.push_back(actionItem("Quit " + appName, "terminate:"));
  // AppKit swaps an alternate in only when it directly follows its partner, has the same key
  // equivalent and differs in modifier mask. Here both keys are empty and the masks are Command
  // and Option, so nothing may be inserted between Quit and Restart.
  auto restart = ClosureItem::make("Restart " + appName, symbolImage("arrow.clockwise"), "", Flags::option(),
                                   commands->restartHandler());
  restart->setAlternate(true);
  items.push_back(std::move(restart));
  return items;
}

StatusBar::StatusBar(std::shared_ptr<MenuCommands> commands) : commands_(std::move(commands)) {
  // Tests the member, because the parameter has already been moved from and is empty by now.
  if (!commands_) Foundation::fatalError("The status item needs its commands");
}

void StatusBar::setStatusBarItemVisible(bool visible) {
  Dispatch::preconditionMainThread("The status item");
  // Asking for the state that already holds does nothing; in particular, showing a visible item
  // does not rebuild its menu.
  if (visible == (statusBar_ != nullptr)) return;
  if (!visible) {
    statusBar_.reset();
    return;
  }
  statusBar_ = makeStatusBar();
  // Has to follow the assignment above, since the update returns early while `statusBar_` is null.
  updateStatusBarShortcut();
}

// Can be called at any time on the main thread: without an item or a menu it does nothing, and the
// next showing applies the shortcut then current.
void StatusBar::updateStatusBarShortcut() {
  Dispatch::preconditionMainThread("The status item");
  if (!statusBar_ || !statusBar_->menu()) return;
  for (const auto& item : statusBar_->menu()->items()) {
    // The entry is found by its selector rather than its title, which contains the application
    // name. Changing the selector in `makeStatusMenu` without changing it here would leave the
    // entry without a shortcut.
    if (item->action() != "toggleMain:") continue;
    commands_->applyKeyboardShortcut(*item, commands_->mainWindowShortcut());
    return;
  }
}

std::shared_ptr<AppKit::NSStatusItem> StatusBar::makeStatusBar() const {
  Dispatch::preconditionMainThread("The status item");
  const auto& services = commands_->services();
  auto appName = services.appName();
  // Outside development and internal builds the logo is always the default.
  auto variant = isPrivate(services.flavor) ? services.logoVariant() : TolvaneLogoVariant::default_;
  auto commands = commands_;
  // The builder captures the two locals by reference, so it is valid only until this function
  // returns.
  return MacOSUI::statusItem(
      MacOSUI::logoImage(variant, services.flavor), AppKit::NSVariableStatusItemLength,
      [&appName, &commands](AppKit::NSStatusItem&) { return makeStatusMenu(appName, commands); });
}

}  // namespace tolvane
