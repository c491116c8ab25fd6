#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "AppKit/NSImage.hpp"
#include "AppKit/NSMenu.hpp"
#include "AppKit/WindowServerConnection.hpp"

namespace AppKit {

// The length that lets a status item be as wide as its content.
inline constexpr double NSVariableStatusItemLength = -1;
// The length of a square status item.
inline constexpr double NSSquareStatusItemLength = -2;

class NSStatusItem;

// The button of a status item: its image, shown by resource name. Part of its
// item (same lifetime). Main thread only.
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

 private:
  friend class NSStatusItem;
  explicit NSStatusBarButton(NSStatusItem& item) : item_(item) {}
  // The item this button belongs to: a member of it, so never outlived.
  NSStatusItem& item_;
  std::shared_ptr<NSImage> image_;
  std::optional<std::string> imageName_;
  bool imageIsTemplate_ = false;
};

// An item in the system's status bar: its length, its button and its menu.
// It shows while it lives: releasing the last owner removes it from the
// status bar. Made by `NSStatusBar::statusItem`. Main thread only.
class NSStatusItem {
 public:
  ~NSStatusItem();
  NSStatusItem(const NSStatusItem&) = delete;
  NSStatusItem& operator=(const NSStatusItem&) = delete;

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
};

// The system's status bar. Main thread only.
class NSStatusBar {
 public:
  static NSStatusBar& system();
  // Makes a status item of `length` (`NSVariableStatusItemLength` or
  // points) over the shared application's window-server connection.
  std::shared_ptr<NSStatusItem> statusItem(double length);
  // The living item with `identifier`, or nothing.
  std::shared_ptr<NSStatusItem> item(std::uint64_t identifier) const;

 private:
  std::uint64_t nextId_ = 1;
  // Weak: an item lives as long as its owners keep it.
  std::map<std::uint64_t, std::weak_ptr<NSStatusItem>> items_;
};

}  // namespace AppKit
