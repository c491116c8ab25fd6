#include "TolvaneDesktopApp/SystemHandlers/EarlierEditionReadHandlers.hpp"
#include "TolvaneDesktopApp/SystemHandlers/SystemHandlers+Environment.hpp"

namespace tolvane::SystemHandlers {

Async<std::string> SystemGetDeviceTagFallbackSeedHandler::handle(IPCComponent source) {
  requireBackendSource(source);
  // Never fails: the defaults copy or a new seed stands in.
  co_return SystemHandlers::environment().deviceTagFallbackSeed();
}

}  // namespace tolvane::SystemHandlers
