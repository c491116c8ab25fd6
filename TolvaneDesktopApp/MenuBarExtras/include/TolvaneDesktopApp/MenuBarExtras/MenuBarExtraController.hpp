#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "AppKit/NSAppearance.hpp"
#include "AppKit/NSImage.hpp"
#include "AppKit/NSMenu.hpp"
#include "AppKit/NSStatusItem.hpp"
#include "AppKit/NSView.hpp"
#include "Foundation/NSObject.hpp"
#include "TolvaneDesktopApp/MenuBarExtras/MenuBarStatusItem.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"
#include "TolvaneMacOSUtils/Shortcut/Shortcut.hpp"

namespace tolvane {

// The rendered icons of every menu bar extra (status and menu items; never
// the error icon): at most 200, the oldest dropped first, never cleared.
// Keyed "<icon text>|dark|2.0". Main actor.
class MenuBarExtraImageCache {
 public:
  static constexpr std::size_t kCountLimit = 200;
  static MenuBarExtraImageCache& shared();
  std::shared_ptr<AppKit::NSImage> object(const std::string& key) const;
  void setObject(std::shared_ptr<AppKit::NSImage> image, const std::string& key);
  std::size_t count() const { return images_.size(); }
  // Forgets everything (each test its own).
  void removeAllObjectsForTesting();

  // "<icon>|dark|2.0": the scale in the default decimal form of a double.
  static std::string key(std::string_view icon, bool isDark, double scale);

 private:
  std::map<std::string, std::shared_ptr<AppKit::NSImage>, std::less<>> images_;
  std::vector<std::string> order_;
};

// Turns a data URL of a picture into a 16 by 16 point image: the text after
// the first ",", strict base64, bytes that decode as an image (a picture of
// more than 100 megapixels is refused before decoding). Nothing otherwise.
std::shared_ptr<AppKit::NSImage> menuBarExtraImage(std::string_view dataURL);

// One menu bar extra of an extension in the system menu bar: its status
// item and menu, kept in step with the backend's models, and the user's
// clicks, menu openings and removals sent back to the backend. Made,
// driven and cleaned up by the menu bar extra service. Main actor.
class MenuBarExtraController final : public AppKit::NSMenuDelegate,
                                     public AppKit::NSActionTarget,
                                     public std::enable_shared_from_this<MenuBarExtraController> {
 public:
  // The error icon's description for the main page (49 characters).
  static constexpr std::string_view kErrorIcon = R"({"source":"warning-16","tintColor":"tolvane-red"})";
  static constexpr double kIconSize = 16;
  static constexpr long kIconRequestSize = 16;

  // Observes "AppleInterfaceStyle" from the start; no status item yet.
  static std::shared_ptr<MenuBarExtraController> make(std::string itemId);
  ~MenuBarExtraController() override;
  MenuBarExtraController(const MenuBarExtraController&) = delete;
  MenuBarExtraController& operator=(const MenuBarExtraController&) = delete;

  // The item id with every "." as "_", and the default of its place.
  static std::string autosaveName(std::string_view itemId);
  static std::string preferredPositionKey(std::string_view itemId);

  void update(std::shared_ptr<const MenuBarStatusItem> model, bool isLoading, bool supportsPrimaryAction);
  // Invisible without reporting a removal; the next applied model shows it.
  void hide();
  void showError(std::string commandName, std::string errorMessage);
  // Ends every observation and takes the status item out of the bar (not
  // reported as a removal; its saved place is kept).
  void cleanup();

  void menuWillOpen(AppKit::NSMenu& menu) override;
  void menuDidClose(AppKit::NSMenu& menu) override;

  const std::string& itemId() const { return itemId_; }
  const std::shared_ptr<AppKit::NSStatusItem>& statusItem() const { return statusItem_; }
  const std::shared_ptr<AppKit::NSMenu>& menu() const { return menu_; }
  bool isLoading() const { return isLoading_; }
  bool menuIsOpen() const { return menuIsOpen_; }
  bool supportsPrimaryAction() const { return supportsPrimaryAction_; }
  const std::optional<std::string>& currentIconJson() const { return currentIconJson_; }
  const std::optional<std::string>& currentErrorMessage() const { return currentErrorMessage_; }
  bool isHiddenProgrammatically() const { return isHiddenProgrammatically_; }

  // "right" when the current event holds Control or is a right-mouse-up,
  // else "left".
  static std::string currentClickType();

 private:
  explicit MenuBarExtraController(std::string itemId);
  void ensureStatusItem();
  void applyStatusItemModel(const MenuBarStatusItem& model);
  void configurePrimaryAction(AppKit::NSStatusBarButton& button);
  void setMenuModel(std::shared_ptr<const MenuBarStatusItem> model);
  std::vector<std::shared_ptr<AppKit::NSMenuItem>> buildMenuItems(const std::vector<MenuBarStatusItem>& children);
  void appendMenuItem(const MenuBarStatusItem& child, std::vector<std::shared_ptr<AppKit::NSMenuItem>>& items);
  std::shared_ptr<AppKit::NSMenuItem> makeActionItem(const MenuBarStatusItem& child);
  void visibilityChanged();
  void appearanceChanged(bool isDark);

  void menuItemClicked(const AppKit::NSActionSender& sender);
  void primaryStatusItemClicked();
  void errorButtonClicked();

  // Icons (MenuBarExtraController+Icons.cpp).
  void applyStatusItemIcon(const std::string& iconJson);
  Async<void> renderAndApplyStatusItemIcon(std::string iconJson, bool isDark);
  void configureMenuItemIcon(const std::shared_ptr<AppKit::NSMenuItem>& item, const MenuBarStatusItem& model);
  Async<void> renderErrorIcon(bool isDark);
  double scaleFactor() const;
  // The menu items' appearance and scale, read once per menu build.
  struct MenuIconContext {
    bool isDark = false;
    double scale = 2;
  };
  MenuIconContext menuIconContext() const;

  std::string itemId_;
  std::shared_ptr<AppKit::NSStatusItem> statusItem_;
  std::shared_ptr<AppKit::NSMenu> menu_;
  bool isLoading_ = false;
  bool menuIsOpen_ = false;
  bool supportsPrimaryAction_ = false;
  std::optional<std::string> primaryActionCallbackId_;
  std::shared_ptr<const MenuBarStatusItem> previousModel_;
  std::shared_ptr<const MenuBarStatusItem> pendingMenuModel_;
  std::shared_ptr<const MenuBarStatusItem> currentMenuModel_;
  std::optional<std::string> currentIconJson_;
  bool menuBarIsDark_ = false;
  std::optional<std::string> currentErrorMessage_;
  std::optional<std::string> currentErrorCommandName_;
  std::shared_ptr<AppKit::NSAppearanceObservation> appearanceObservation_;
  std::shared_ptr<Foundation::NSKeyValueObservation> systemAppearanceObservation_;
  std::shared_ptr<Foundation::NSKeyValueObservation> visibilityObservation_;
  std::shared_ptr<Foundation::NSKeyValueObservation> positionObservation_;
  bool isHiddenProgrammatically_ = false;
  // The key equivalents of the shortcut texts seen (a rebuilt menu reads
  // the same texts again); emptied when it holds 256.
  static constexpr std::size_t kShortcutCacheLimit = 256;
  std::map<std::string, std::optional<Keyboard::Shortcut>, std::less<>> shortcuts_;
  // Set while `setMenuModel` builds the menu.
  std::optional<MenuIconContext> buildingIconContext_;
};

}  // namespace tolvane
