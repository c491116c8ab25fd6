/*
 * Keeps one process-wide set of the services that the web view code reads. The set is built from
 * the process at the first read, unless one was installed before. Readers share ownership of a
 * const object, so a later installation leaves a set they already hold alive and unchanged.
 */
#include "TolvaneDesktopApp/WebViewHost/WebViewHostServices.hpp"

#include <mutex>
#include <utility>

#include "Foundation/NoDestructor.hpp"
#include "TolvaneDesktopApp/BackendHost/OperatingSystem.hpp"
#include "TolvaneDesktopApp/WebViewHost/SharedWebProcessPool.hpp"

namespace tolvane {

namespace {
struct Slot {
  std::mutex mutex;
  std::shared_ptr<const WebViewHostServices> services;
};
// Never destroyed: pool threads may still read it while the process exits.
Slot& slot() {
  static Foundation::NoDestructor<Slot> instance;
  return *instance;
}
}  // namespace

WebViewHostServices WebViewHostServices::fromProcess() {
  WebViewHostServices services;
  services.buildFlavor = currentBuildFlavor();
  services.version = Version::current();
  services.developerFlags = DeveloperFeatureFlags::shared();
  services.operatingSystemVersion = operatingSystemVersionString();
  services.clock = continuousClock();
  services.defaults.emplace();
  // The product's website and its short links.
  services.feedbackHosts = {"tolvane.com", "tlvn.link"};
  // Reads developerFlags, so it has to come after they are filled in.
  services.processPool = makeSharedWebProcessPool(services.developerFlags.useSingleWebProcess);
  return services;
}

std::shared_ptr<const WebViewHostServices> WebViewHostServices::current() {
  auto& shared = slot();
  std::lock_guard lock(shared.mutex);
  // Building under the lock gives concurrent first callers the same set. The mutex is not
  // recursive, so fromProcess must not call current().
  if (!shared.services) shared.services = std::make_shared<const WebViewHostServices>(fromProcess());
  return shared.services;
}

void WebViewHostServices::setCurrent(std::shared_ptr<const WebViewHostServices> services) {
  auto& shared = slot();
  std::lock_guard lock(shared.mutex);
  // Installing null empties the slot, and the next current() builds from the process again.
  shared.services = std::move(services);
}

}  // namespace tolvane
