#include "KeychainValueRead.hpp"
#include "TolvaneDesktopApp/SystemHandlers/EarlierEditionReadHandlers.hpp"
#include "TolvaneDesktopApp/SystemHandlers/SystemHandlers+Environment.hpp"

namespace tolvane::SystemHandlers {

Async<SystemReadClassicKeychainValueRequestOutput> SystemReadClassicKeychainValueHandler::handle(Input input,
                                                                                                 IPCComponent source) {
  requireBackendSource(source);
  auto keychain = SystemHandlers::environment().keychain();
  co_return Output{readKeychainValue(input.service, input.account, "Classic keychain item not found",
                                     [&keychain](std::string_view account, std::string_view service) {
                                       return keychain.readString(account, service);
                                     })};
}

}  // namespace tolvane::SystemHandlers
