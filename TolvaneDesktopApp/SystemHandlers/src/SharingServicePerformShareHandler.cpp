#include <utility>

#include "AppKit/NSSharingServicePicker.hpp"
#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneDesktopApp/SystemHandlers/SharingServiceHandlers.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneLog/CommonError.hpp"

namespace tolvane::SystemHandlers {

Async<void> SharingServicePerformShareHandler::handle(Input input, IPCComponent /*source*/) {
  auto sharing = MainActor::startTask([data = std::move(input.data),
                                       serviceId = std::move(input.serviceId)]() -> Async<void> {
    auto items = data.sharingItems();
    if (items.empty()) throwNoValidSharingItems();
    auto service = AppKit::NSSharingService::named(serviceId);
    if (!service) {
      throw CommonError(Log::Domains::App{}, Log::Message("Failed to perform sharing service with id ") + serviceId);
    }
    // No delegate: the outcome is the system's.
    service->performWithItems(items);
    co_return;
  });
  co_await sharing.value();
}

}  // namespace tolvane::SystemHandlers
