#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "AppKit/NSImage.hpp"
#include "AppKit/NSMenu.hpp"
#include "AppKit/NSPopover.hpp"
#include "Foundation/Error.hpp"
#include "Foundation/Geometry.hpp"
#include "Foundation/NSObject.hpp"
#include "Foundation/URL.hpp"

namespace AppKit {

// An item to share, as the picker takes them: a URL, a text or an image.
using NSSharingItem = std::variant<Foundation::URL, std::string, std::shared_ptr<NSImage>>;
// The item's kind as the sharing services name what they take: "url"
// (web and file URLs), "text" or "image".
std::string sharingItemKind(const NSSharingItem& item);

// A sharing service as the system describes it: its name (the identifier
// `sharingServiceNamed:` takes; none when the system gives none), its
// title, and its icon's pixels (premultiplied RGBA rows, width × height × 4
// bytes; none when it has no icon).
struct NSSharingServiceDescription {
  std::optional<std::string> name;
  std::string title;
  std::int64_t iconWidth = 0;
  std::int64_t iconHeight = 0;
  std::vector<std::uint8_t> iconPixels;
  bool operator==(const NSSharingServiceDescription&) const = default;
};

// The seam behind the sharing services: which services the system proposes
// for items of the given kinds (in the system's order), the service of a
// name, a chosen service's share of `count` items (whether it shared; the
// service is known by its name, else its title) and a picker shown for
// `count` items at a rectangle of a view. The simulated desktop answers
// from its world. Any thread.
class NSSharingServiceBackend {
 public:
  virtual ~NSSharingServiceBackend() = default;
  virtual std::vector<NSSharingServiceDescription> proposedServices(const std::vector<std::string>& kinds) const = 0;
  virtual std::optional<NSSharingServiceDescription> serviceNamed(const std::string& name) const = 0;
  virtual bool share(const std::string& service, std::size_t count) const = 0;
  virtual void pickerShown(std::size_t count, Foundation::CGRect rect, NSRectEdge edge) const = 0;
};
// Installs the seam; without one the system proposes no service.
void installSharingServiceBackend(std::shared_ptr<const NSSharingServiceBackend> backend);

class NSSharingService;
class NSSharingServicePicker;

// What a sharing service tells and asks its delegate. Defaults: nothing
// is done, and no frame, image or window.
class NSSharingServiceDelegate {
 public:
  virtual ~NSSharingServiceDelegate() = default;
  virtual void willShareItems(NSSharingService& /*service*/, const std::vector<NSSharingItem>& /*items*/) {}
  virtual void didShareItems(NSSharingService& /*service*/, const std::vector<NSSharingItem>& /*items*/) {}
  virtual void didFailToShareItems(NSSharingService& /*service*/, const std::vector<NSSharingItem>& /*items*/,
                                   const Foundation::AnyError& /*error*/) {}
  virtual Foundation::CGRect sourceFrameOnScreenForShareItem(NSSharingService& /*service*/,
                                                             const NSSharingItem& /*item*/) {
    return {};
  }
  virtual std::shared_ptr<NSImage> transitionImageForShareItem(NSSharingService& /*service*/,
                                                               const NSSharingItem& /*item*/) {
    return nullptr;
  }
};

// A sharing service's icon as the system hands it over: premultiplied RGBA
// rows, width × height × 4 bytes.
struct NSSharingServiceImage {
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::vector<std::uint8_t> pixels;
};

// One sharing service: its name (key-value coding's "name", nil when the
// system gives none), its title (also its menu item's) and its image;
// performing it shares the items through the seam, telling its delegate
// (held weakly) before and after. Made shared. Main thread only.
class NSSharingService : public Foundation::NSObject {
 public:
  explicit NSSharingService(std::string title) : title_(std::move(title)) {}
  explicit NSSharingService(const NSSharingServiceDescription& description);

  // The service the system has under `name` (`sharingServiceNamed:`);
  // nothing when it has none.
  static std::shared_ptr<NSSharingService> named(const std::string& name);

  std::string className() const override { return "NSSharingService"; }
  const std::optional<std::string>& name() const { return name_; }
  const std::string& title() const { return title_; }
  const std::string& menuItemTitle() const { return title_; }
  // The icon; none without.
  const std::shared_ptr<const NSSharingServiceImage>& image() const { return image_; }
  std::shared_ptr<NSSharingServiceDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<NSSharingServiceDelegate>& delegate) { delegate_ = delegate; }

  // Shares the items (`performWithItems:`).
  void performWithItems(const std::vector<NSSharingItem>& items);

 protected:
  const Foundation::KeyValueCodingTable& keyValueCodingTable() const override;

 private:
  std::optional<std::string> nameValue() const { return name_; }

  std::optional<std::string> name_;
  std::string title_;
  std::shared_ptr<const NSSharingServiceImage> image_;
  std::weak_ptr<NSSharingServiceDelegate> delegate_;
};

// What a picker asks its delegate. Defaults: the proposed services
// unchanged, nothing done on a choice, no delegate for the service.
class NSSharingServicePickerDelegate {
 public:
  virtual ~NSSharingServicePickerDelegate() = default;
  virtual std::vector<std::shared_ptr<NSSharingService>> sharingServicesForItems(
      NSSharingServicePicker& /*picker*/, const std::vector<NSSharingItem>& /*items*/,
      std::vector<std::shared_ptr<NSSharingService>> proposed) {
    return proposed;
  }
  virtual void didChooseSharingService(NSSharingServicePicker& /*picker*/,
                                       const std::shared_ptr<NSSharingService>& /*service*/) {}
  virtual std::shared_ptr<NSSharingServiceDelegate> delegateForSharingService(
      NSSharingServicePicker& /*picker*/, const std::shared_ptr<NSSharingService>& /*service*/) {
    return nullptr;
  }
};

// The share sheet for some items. Its delegate (held weakly) is asked for
// the services on the main thread while the standard share menu item or
// its private "menu" key (`PrivateApi`, "NSSharingServicePicker.menu") is
// built: the menu holds one item per service, which chooses it. Made
// shared. Main thread only.
class NSSharingServicePicker : public std::enable_shared_from_this<NSSharingServicePicker> {
 public:
  explicit NSSharingServicePicker(std::vector<NSSharingItem> items) : items_(std::move(items)) {}

  const std::vector<NSSharingItem>& items() const { return items_; }
  std::shared_ptr<NSSharingServicePickerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<NSSharingServicePickerDelegate>& delegate) { delegate_ = delegate; }

  // The standard "Share" item (`standardShareMenuItem`): its action shows
  // the picker; it has no submenu.
  std::shared_ptr<NSMenuItem> standardShareMenuItem();
  // The services for the items, as the delegate answers for the proposed ones.
  std::vector<std::shared_ptr<NSSharingService>> services();
  // The menu of the services (the private "menu" key's value).
  std::shared_ptr<NSMenu> menu();
  // The user chooses `service`: the delegate hears it and gives the
  // service's delegate, and the service shares the items.
  void choose(const std::shared_ptr<NSSharingService>& service);
  // Shows the picker next to `rect` of `view` (in its coordinates), on the
  // `preferredEdge` side (`showRelativeToRect:ofView:preferredEdge:`).
  void showRelativeToRect(Foundation::CGRect rect, const NSView& view, NSRectEdge preferredEdge);

 private:
  std::vector<NSSharingItem> items_;
  std::weak_ptr<NSSharingServicePickerDelegate> delegate_;
};

}  // namespace AppKit
