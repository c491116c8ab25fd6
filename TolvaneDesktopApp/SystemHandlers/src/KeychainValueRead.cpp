#include "KeychainValueRead.hpp"

#include "Security/SecItem.hpp"
#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneLog/Logger.hpp"
#include "TolvaneMacOSUtils/OSError.hpp"

namespace tolvane::SystemHandlers {

std::optional<std::string> readKeychainValue(
    const std::string& service, const std::string& account, const char* notFound,
    const std::function<std::string(std::string_view account, std::string_view service)>& read) {
  if (account.empty()) return std::nullopt;
  try {
    return read(account, service);
  } catch (const OSError& error) {
    if (error.status() != Security::errSecItemNotFound) throw;
    // Names only, never the value.
    Log::logger::info(Log::Domains::App{}, notFound, nullptr, false, [&](Log::MessageEvent& event) {
      event.metadata().set("Service", service);
      event.metadata().set("Account", account);
    });
    return std::nullopt;
  }
}

}  // namespace tolvane::SystemHandlers
