#include "TolvaneDesktopApp/SystemHandlers/SystemHandlers+Environment.hpp"

#include <atomic>
#include <utility>

#include "Foundation/Bundle.hpp"
#include "Foundation/NoDestructor.hpp"
#include "Security/FileKeychainService.hpp"
#include "TolvaneDesktopApp/BackendHost/DeviceTagFallbackSeed.hpp"
#include "TolvaneMacOSUtils/URL+Tolvane.hpp"

namespace tolvane::SystemHandlers {

namespace {

std::atomic<std::shared_ptr<const Environment>>& installedSystemHandlersEnvironment() {
  static Foundation::NoDestructor<std::atomic<std::shared_ptr<const Environment>>> slot(
      std::make_shared<const Environment>());
  return *slot;
}

Keychain systemHandlersProgramKeychain() {
  // Its shared access group is the build's entitlement setting.
  return Keychain(std::make_shared<Security::FileKeychainService>(Security::FileKeychainService::defaultFolder()));
}

}  // namespace

void setEnvironment(Environment environment) {
  installedSystemHandlersEnvironment().store(std::make_shared<const Environment>(std::move(environment)));
}

Environment environment() {
  Environment environment = *installedSystemHandlersEnvironment().load();
  if (!environment.keychain) environment.keychain = systemHandlersProgramKeychain;
  if (!environment.deviceTagFallbackSeed) {
    environment.deviceTagFallbackSeed = [keychain = environment.keychain] {
      return DeviceTagFallbackSeed::current(keychain()).read();
    };
  }
  if (!environment.mainBundleIdentifier) {
    environment.mainBundleIdentifier = []() -> std::optional<std::string> {
      const auto& bundle = Foundation::Bundle::main();
      if (!bundle) return std::nullopt;
      return bundle->bundleIdentifier();
    };
  }
  if (!environment.cachesDirectory) environment.cachesDirectory = [] { return URL::tolvaneCachesDirectory(); };
  return environment;
}

}  // namespace tolvane::SystemHandlers
