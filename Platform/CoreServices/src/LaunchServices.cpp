/*
 * Answers which applications open a URL by forwarding to a process-wide service, and checks
 * whether a bundle folder could be registered. The two lookups read the service pointer
 * atomically, so installation and lookup may happen on different threads. Registration never
 * touches that service: it inspects the bundle on disk and returns a status without storing
 * anything.
 */
#include "CoreServices/LaunchServices.hpp"

#include <atomic>
#include <utility>

#include <sys/stat.h>

#include "Foundation/Bundle.hpp"
#include "Foundation/NoDestructor.hpp"

namespace CoreServices {

namespace {

// Never destroyed: readers may still hold it while the process exits.
std::atomic<std::shared_ptr<const LaunchServicesService>>& installedService() {
  static Foundation::NoDestructor<std::atomic<std::shared_ptr<const LaunchServicesService>>> service;
  return *service;
}

}  // namespace

void installLaunchServicesService(std::shared_ptr<const LaunchServicesService> service) {
  installedService().store(std::move(service));
}

std::optional<std::vector<Foundation::URL>> LSCopyApplicationURLsForURL(const Foundation::URL& url, LSRolesMask roles) {
  // The loaded pointer shares ownership, so the service outlives this call even if another thread
  // installs a replacement meanwhile.
  auto service = installedService().load();
  if (!service) return std::nullopt;
  return service->applicationURLsForURL(url, roles);
}

std::optional<Foundation::URL> LSCopyDefaultApplicationURLForURL(const Foundation::URL& url, LSRolesMask roles) {
  auto service = installedService().load();
  if (!service) return std::nullopt;
  return service->defaultApplicationURLForURL(url, roles);
}

std::int32_t LSRegisterURL(const Foundation::URL& url, bool /*update*/) {
  if (!url.isFileURL()) return kParamErr;
  std::string path = url.path();
  // An embedded NUL would cut the path short at c_str() below, so a different file would be
  // examined.
  if (path.empty() || path.find('\0') != std::string::npos) return kParamErr;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (auto bundle = Foundation::Bundle::at(path)) {
    if (!bundle->bundleIdentifier() || !bundle->stringForInfoDictionaryKey("CFBundleExecutable")) {
      return kLSNoRegistrationInfoErr;
    }
    return 0;
  }
  // No dictionary read: a file that is there is malformed, a missing one
  // leaves the bundle without the information.
  struct stat status {};
  std::string info = path + "/Contents/Info.plist";
  // lstat does not follow links, so a symbolic link named Info.plist counts as missing
  // information, not as malformed data.
  if (::lstat(info.c_str(), &status) == 0 && S_ISREG(status.st_mode)) return kLSDataErr;
  return kLSNoRegistrationInfoErr;
}

}  // namespace CoreServices
