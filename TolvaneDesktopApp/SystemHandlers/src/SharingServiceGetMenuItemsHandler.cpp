#include <utility>

#include "TolvaneDesktopApp/SystemHandlers/SharingServiceHandlers.hpp"
#include "TolvaneFoundation/NSObject+KVO.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneMacOSUtils/Wrappers/SharingServicePicker.hpp"

namespace tolvane::SystemHandlers {

namespace {

// The service's name by key-value coding; none when the read fails or
// gives nil.
std::optional<std::string> sharingServiceName(const AppKit::NSSharingService& service) {
  try {
    return safeValue<std::optional<std::string>>(service, "name");
  } catch (const Foundation::Error&) {
    return std::nullopt;
  }
}

}  // namespace

Async<SharingServiceGetMenuItemsHandler::Output> SharingServiceGetMenuItemsHandler::handle(Input input,
                                                                                           IPCComponent /*source*/) {
  auto listing = MainActor::startTask([data = std::move(input.data)]() -> Async<Output> {
    auto items = data.sharingItems();
    if (items.empty()) throwNoValidSharingItems();
    Output output;
    for (const auto& service : SharingService::shared()->sharingServices(std::move(items))) {
      if (!service) continue;
      auto name = sharingServiceName(*service);
      if (!name) continue;
      Output::Item item;
      item.id = *name;
      item.title = service->menuItemTitle();
      const auto& applications = sharingServiceApplicationPaths();
      if (auto found = applications.find(*name); found != applications.end()) item.tolvaneAppId = found->second;
      item.imagePath = cachedImagePath(service->image(), *name);
      output.items.push_back(std::move(item));
    }
    co_return output;
  });
  co_return co_await listing.value();
}

}  // namespace tolvane::SystemHandlers
