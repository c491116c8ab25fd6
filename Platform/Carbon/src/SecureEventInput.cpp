#include "Carbon/SecureEventInput.hpp"

#include <atomic>
#include <utility>

#include "Foundation/NoDestructor.hpp"

namespace Carbon {

namespace {

// Swapped whole, so readers on other threads see the old or the new one.
// Never destroyed: a callback on a pool thread may still read it while the
// process exits.
std::atomic<std::shared_ptr<const SecureEventInputService>>& secureEventInputService() {
  static Foundation::NoDestructor<std::atomic<std::shared_ptr<const SecureEventInputService>>> service;
  return *service;
}

}  // namespace

void installSecureEventInputService(std::shared_ptr<const SecureEventInputService> service) {
  secureEventInputService().store(std::move(service));
}

std::shared_ptr<const SecureEventInputService> installedSecureEventInputService() {
  return secureEventInputService().load();
}

bool IsSecureEventInputEnabled() {  // NOLINT(readability-identifier-naming): the platform's name
  auto service = secureEventInputService().load();
  return service && service->isSecureEventInputEnabled();
}

}  // namespace Carbon
