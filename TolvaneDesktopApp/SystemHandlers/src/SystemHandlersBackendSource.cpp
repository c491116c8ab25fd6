#include "TolvaneDesktopApp/SystemHandlers/EarlierEditionReadHandlers.hpp"
#include "TolvaneIPC/RequestHandlerErrorReason.hpp"

namespace tolvane::SystemHandlers {

void requireBackendSource(const IPCComponent& source) {
  if (source.isBackend()) return;
  throw RequestHandlerError(RequestHandlerErrorReason::unexpectedSource(source.rawValue()));
}

}  // namespace tolvane::SystemHandlers
