#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Foundation/URL.hpp"
#include "ServiceManagement/ServiceManagementService.hpp"
#include "TolvaneDesktopApp/Launch/Keychain.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

namespace tolvane::SystemHandlers {

// What the sharing, earlier-edition and login-item handlers reach beyond
// their requests. An empty member is the program's own. Swapped whole and
// atomically (never destroyed: requests may still run on pool threads at
// exit); read once per request, from any thread. The page windows the
// share picker attaches to are the window handlers' (`AppWindowHandlers`).
struct Environment {
  // The keychain of the two reads (the program's: the user's keychain
  // folder, the build's shared access group).
  std::function<Keychain()> keychain;
  // `DeviceTagFallbackSeed::read()` over the program's keychain.
  std::function<std::string()> deviceTagFallbackSeed;
  // The main bundle's identifier; none outside a bundle.
  std::function<std::optional<std::string>()> mainBundleIdentifier;
  // The application's caches folder (`URL::tolvaneCachesDirectory`).
  std::function<Foundation::URL()> cachesDirectory;
  // The service manager the login items are repaired with (none: the
  // installed one).
  std::shared_ptr<ServiceManagement::ServiceManagementService> serviceManagement;
  // Hears each icon write as it starts, so that a test can wait for it
  // (the program never waits: the reply goes out at once).
  std::function<void(Task<void>)> iconWriteStarted;
};

void setEnvironment(Environment environment);
// The installed environment with the program's own in every empty member.
Environment environment();

}  // namespace tolvane::SystemHandlers
