#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "AppKit/NSSharingServicePicker.hpp"
#include "TolvaneDesktopApp/Records/IPCClientMetadata+SharingServiceSharedData.hpp"
#include "TolvaneIPC/IPCComponent.hpp"
#include "TolvaneKit/Coding/Codable.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

// The "sharingService" requests: the services that can take some items
// (with titles, cached icons and the system application behind the
// well-known ones), the system's share picker next to a rectangle of the
// sender's window, and one service performed. All three do their work on
// the main actor and keep no state.
namespace tolvane::SystemHandlers {

// Fails with "No valid items available to share".
[[noreturn]] void throwNoValidSharingItems();

struct SharingServiceGetMenuItemsHandler {
  static constexpr std::string_view method = "sharingService.getMenuItems";
  struct Input {
    SharingServiceSharedData data;
  };
  struct Output {
    struct Item {
      std::string id;
      std::string title;
      std::optional<std::string> tolvaneAppId;
      std::optional<std::string> imagePath;
      bool operator==(const Item&) const = default;
    };
    std::vector<Item> items;
    bool operator==(const Output&) const = default;
  };
  static Async<Output> handle(Input input, IPCComponent source);
};
BOOST_DESCRIBE_STRUCT(SharingServiceGetMenuItemsHandler::Input, (), (data))
BOOST_DESCRIBE_STRUCT(SharingServiceGetMenuItemsHandler::Output::Item, (), (id, title, tolvaneAppId, imagePath))
BOOST_DESCRIBE_STRUCT(SharingServiceGetMenuItemsHandler::Output, (), (items))

struct SharingServiceOpenPickerHandler {
  static constexpr std::string_view method = "sharingService.openPicker";
  struct Input {
    SharingServiceSharedData data;
    double referenceX = 0;
    double referenceY = 0;
    double referenceWidth = 0;
    double referenceHeight = 0;
  };
  using Output = void;
  static Async<void> handle(Input input, IPCComponent source);
};
BOOST_DESCRIBE_STRUCT(SharingServiceOpenPickerHandler::Input, (),
                      (data, referenceX, referenceY, referenceWidth, referenceHeight))

struct SharingServicePerformShareHandler {
  static constexpr std::string_view method = "sharingService.performShare";
  struct Input {
    SharingServiceSharedData data;
    std::string serviceId;
  };
  using Output = void;
  static Async<void> handle(Input input, IPCComponent source);
};
BOOST_DESCRIBE_STRUCT(SharingServicePerformShareHandler::Input, (), (data, serviceId))

// The system applications behind nine well-known services, by service
// name; built once, never changed.
const std::map<std::string, std::string, std::less<>>& sharingServiceApplicationPaths();

// The cached icon file of the service `name`: "<caches>/sharing-services/
// <name>", as plain text, returned at once while a task writes the icon
// there as PNG when no file is there yet (its failures are a warning,
// never the caller's). None, and nothing written, for a service of the
// application table, without an image, or whose name is not one safe path
// component. Main actor (it reads the image).
std::optional<std::string> cachedImagePath(const std::shared_ptr<const AppKit::NSSharingServiceImage>& image,
                                           const std::string& name);

}  // namespace tolvane::SystemHandlers
