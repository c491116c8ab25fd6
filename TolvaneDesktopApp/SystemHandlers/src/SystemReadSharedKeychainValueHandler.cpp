#include "KeychainValueRead.hpp"
#include "TolvaneDesktopApp/SystemHandlers/EarlierEditionReadHandlers.hpp"
#include "TolvaneDesktopApp/SystemHandlers/SystemHandlers+Environment.hpp"

namespace tolvane::SystemHandlers {

Async<SystemReadSharedKeychainValueRequestOutput> SystemReadSharedKeychainValueHandler::handle(Input input,
                                                                                               IPCComponent source) {
  requireBackendSource(source);
  auto keychain = SystemHandlers::environment().keychain();
  // A process without the shared group reads as a missing item (-25300).
  co_return Output{readKeychainValue(input.service, input.account, "Shared keychain item not found",
                                     [&keychain](std::string_view account, std::string_view service) {
                                       return keychain.readSharedString(account, service);
                                     })};
}

}  // namespace tolvane::SystemHandlers
