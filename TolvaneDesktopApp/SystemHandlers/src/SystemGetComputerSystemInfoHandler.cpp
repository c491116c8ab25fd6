#include "TolvaneDesktopApp/SystemHandlers/SystemInfoHandlers.hpp"
#include "TolvaneDesktopApp/SystemHandlers/SystemServices.hpp"

namespace tolvane::SystemHandlers {

Async<std::optional<SystemGetComputerSystemInfoRequestOutput>> SystemGetComputerSystemInfoHandler::handle(
    IPCComponent /*source*/) {
  auto current = services();
  auto name = current.computerName();
  auto identifiers = current.hardwareIdentifiers();
  if (!identifiers) co_return std::nullopt;
  // The identifiers travel only in the reply: never logged or journaled.
  co_return SystemGetComputerSystemInfoRequestOutput{identifiers->uuid, identifiers->serialNumber, std::move(name)};
}

}  // namespace tolvane::SystemHandlers
