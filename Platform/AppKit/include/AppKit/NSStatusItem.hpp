#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "AppKit/NSImage.hpp"
#include "AppKit/NSMenu.hpp"
#include "AppKit/NSResponder.hpp"
#include "AppKit/WindowServerConnection.hpp"
#include "Foundation/NSObject.hpp"

namespace Foundation {
class NSUserDefaults;
}

namespace AppKit {

// The length that lets a status item be as wide as its content.
inline constexpr double NSVariableStatusItemLength = -1;
// The length of a square status item.
inline constexpr double NSSquareStatusItemLength = -2;

class NSStatusItem;

// The button of a status item: its image (shown by resource name), title,
// tool tip, and the action a click sends when the item has no menu. Part of
// its item (same lifetime). Main thread only.
class NSStatusBarButton {
 public:
  // The image (`setImage:`): shown by its source name
  // (`NSImage::sourceName`) with its template flag; the window server is
  // told at once. Nothing clears both.
  const std::shared_ptr<NSImage>& image() const { return image_; }
  void setImage(std::shared_ptr<NSImage> image);
  const std::optional<std::string>& imageName() const { return imageName_; }
  // Sets the image; the window server is told at once.
  void setImageName(std::optional<std::string> name);
  // Whether the image is a template image (drawn in the status bar's own
  // colour); the window server is told at once.
  bool imageIsTemplate() const { return imageIsTemplate_; }
  void setImageIsTemplate(bool isTemplate);

  const std::string& title() const { return title_; }
  void setTitle(std::string title);
  const std::string& toolTip() const { return toolTip_; }
  void setToolTip(std::string toolTip);

  // Where the image sits beside the title (the platform's raw values).
  enum class ImagePosition : std::uint8_t { noImage = 0, imageOnly = 1, imageLeft = 2 };
  ImagePosition imagePosition() const { return imagePosition_; }
  void setImagePosition(ImagePosition position) { imagePosition_ = position; }
  // How the image is fitted into the button.
  enum class ImageScaling : std::uint8_t { proportionallyDown = 0, axesIndependently = 1, none = 2 };
  ImageScaling imageScaling() const { return imageScaling_; }
  void setImageScaling(ImageScaling scaling) { imageScaling_ = scaling; }
  // The tint of a template image, by colour name; none: the bar's own.
  const std::optional<std::string>& contentTintColor() const { return contentTintColor_; }
  void setContentTintColor(std::optional<std::string> color) { contentTintColor_ = std::move(color); }
  // The mouse events on which the button sends its action
  // (`sendActionOn:`, an event-type mask): left-mouse-up by default.
  static constexpr std::uint64_t kLeftMouseUpMask = 1ULL << 2;
  static constexpr std::uint64_t kRightMouseUpMask = 1ULL << 4;
  std::uint64_t sendActionOnMask() const { return sendActionOn_; }
  void sendActionOn(std::uint64_t mask) { sendActionOn_ = mask; }

  // The action a click sends (to `target`, or along the responder chain
  // when it has none) while the item has no menu; the sender is the item.
  const std::optional<std::string>& action() const { return action_; }
  void setAction(std::optional<std::string> selector);
  // Held weakly, as the platform does.
  std::shared_ptr<NSActionTarget> target() const { return target_.lock(); }
  void setTarget(const std::shared_ptr<NSActionTarget>& target) { target_ = target; }

  // The frame of the button's window in screen coordinates, as the status
  // bar lays it out now (the window server is asked); none while the button
  // is in no window (its item removed, hidden or shown nowhere).
  std::optional<Foundation::CGRect> windowFrame() const;

 private:
  friend class NSStatusItem;
  explicit NSStatusBarButton(NSStatusItem& item) : item_(item) {}
  // The item this button belongs to: a member of it, so never outlived.
  NSStatusItem& item_;
  std::shared_ptr<NSImage> image_;
  std::optional<std::string> imageName_;
  bool imageIsTemplate_ = false;
  std::string title_;
  std::string toolTip_;
  std::optional<std::string> action_;
  std::weak_ptr<NSActionTarget> target_;
  ImagePosition imagePosition_ = ImagePosition::noImage;
  ImageScaling imageScaling_ = ImageScaling::proportionallyDown;
  std::optional<std::string> contentTintColor_;
  std::uint64_t sendActionOn_ = kLeftMouseUpMask;
};

// An item in the system's status bar: its length, its button and its menu,
// its autosave name, behaviour and visibility. It shows while it lives and
// is visible: releasing the last owner, or `NSStatusBar::removeStatusItem`,
// removes it from the status bar. Key-value observable: "visible" (a
// `bool`), which the user's Command-drag out of the bar turns off when the
// behaviour allows removal. Made by `NSStatusBar::statusItem`. Main thread
// only.
class NSStatusItem : public Foundation::NSObject {
 public:
  // What the user may do with the item (the platform's raw values).
  struct Behavior {
    std::uint64_t rawValue = 0;
    // The user may drag it out of the status bar.
    static constexpr Behavior removalAllowed() { return {1ULL << 1}; }
    // Removing it ends the application.
    static constexpr Behavior terminationOnRemoval() { return {1ULL << 2}; }
    constexpr bool contains(Behavior other) const { return (rawValue & other.rawValue) == other.rawValue; }
    friend constexpr Behavior operator|(Behavior a, Behavior b) { return {a.rawValue | b.rawValue}; }
    friend constexpr bool operator==(Behavior, Behavior) = default;
  };

  static constexpr Foundation::KeyPath<NSStatusItem, bool> kVisibleKeyPath{"visible"};

  ~NSStatusItem() override;
  NSStatusItem(const NSStatusItem&) = delete;
  NSStatusItem& operator=(const NSStatusItem&) = delete;
  std::string className() const override { return "NSStatusItem"; }

  // This process's id of the item in the window server.
  std::uint64_t identifier() const { return id_; }
  double length() const { return length_; }
  void setLength(double length);
  NSStatusBarButton& button() { return button_; }
  const NSStatusBarButton& button() const { return button_; }
  const std::shared_ptr<NSMenu>& menu() const { return menu_; }
  // Sets the menu shown when the item is clicked; later changes to the
  // menu reach the window server too.
  void setMenu(std::shared_ptr<NSMenu> menu);

  // The name under which the status bar keeps the item's place: setting it
  // reads the default "NSStatusItem Preferred Position <name>" of the
  // status bar's defaults (`preferredPosition`).
  const std::string& autosaveName() const { return autosaveName_; }
  void setAutosaveName(std::string name);
  // The saved position read with the autosave name; none without one.
  const std::optional<double>& preferredPosition() const { return preferredPosition_; }
  Behavior behavior() const { return behavior_; }
  void setBehavior(Behavior behavior);
  bool isVisible() const { return visible_; }
  // Observers of "visible" are told each change.
  void setVisible(bool visible);
  // Whether `NSStatusBar::removeStatusItem` took it out (it shows no more).
  bool isRemoved() const { return removed_; }

  // The window server's click (`StatusItemClicked`): opens the menu (or
  // closes it when it is open), else sends the button's action. Nothing
  // while the item is invisible or removed.
  void windowServerClicked(const StatusItemClicked& click);
  // The user's drag out of the status bar: the item becomes invisible when
  // its behaviour allows removal.
  void windowServerRemovedByUser();

  // The default that keeps the place of an item named `autosaveName`.
  static std::string preferredPositionKey(std::string_view autosaveName);

 protected:
  const Foundation::KeyValueCodingTable& keyValueCodingTable() const override;

 private:
  friend class NSStatusBar;
  friend class NSStatusBarButton;
  NSStatusItem(std::shared_ptr<WindowServerConnection> connection, std::uint64_t id, double length);
  // Tells the window server the item as it is now.
  void publish();

  std::shared_ptr<WindowServerConnection> connection_;
  std::uint64_t id_;
  double length_;
  NSStatusBarButton button_;
  std::shared_ptr<NSMenu> menu_;
  std::string autosaveName_;
  std::optional<double> preferredPosition_;
  Behavior behavior_;
  bool visible_ = true;
  bool removed_ = false;
};

// The system's status bar. Main thread only.
class NSStatusBar {
 public:
  // The bar's height, in points.
  static constexpr double kThickness = 22;

  static NSStatusBar& system();
  // Makes a status item of `length` (`NSVariableStatusItemLength` or
  // points) over the shared application's window-server connection.
  std::shared_ptr<NSStatusItem> statusItem(double length);
  // The living item with `identifier`, or nothing.
  std::shared_ptr<NSStatusItem> item(std::uint64_t identifier) const;
  double thickness() const { return kThickness; }
  // Takes `item` out of the status bar for good and, as the platform does,
  // deletes the default that kept its place ("NSStatusItem Preferred
  // Position <autosave name>"). An item removed already changes nothing.
  void removeStatusItem(const std::shared_ptr<NSStatusItem>& item);

  // The defaults that keep the items' places: the application's standard
  // defaults, installed by the program (or a test); none keeps nothing.
  const std::shared_ptr<Foundation::NSUserDefaults>& userDefaults() const { return defaults_; }
  void setUserDefaults(std::shared_ptr<Foundation::NSUserDefaults> defaults) { defaults_ = std::move(defaults); }

 private:
  std::uint64_t nextId_ = 1;
  // Weak: an item lives as long as its owners keep it.
  std::map<std::uint64_t, std::weak_ptr<NSStatusItem>> items_;
  std::shared_ptr<Foundation::NSUserDefaults> defaults_;
};

}  // namespace AppKit
