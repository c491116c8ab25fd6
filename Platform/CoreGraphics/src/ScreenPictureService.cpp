#include "CoreGraphics/ScreenPictureService.hpp"

#include <atomic>
#include <utility>

#include "Foundation/NoDestructor.hpp"

namespace CoreGraphics {

namespace {

// Swapped whole, so readers on other threads see the old or the new one.
// Never destroyed: pool threads may still read it while the process exits.
std::atomic<std::shared_ptr<const ScreenPictureService>>& screenPictureService() {
  static Foundation::NoDestructor<std::atomic<std::shared_ptr<const ScreenPictureService>>> service;
  return *service;
}

}  // namespace

void installScreenPictureService(std::shared_ptr<const ScreenPictureService> service) {
  screenPictureService().store(std::move(service));
}

std::shared_ptr<const ScreenPictureService> installedScreenPictureService() { return screenPictureService().load(); }

}  // namespace CoreGraphics
