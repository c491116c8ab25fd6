/*
 * Answers capture permission queries by forwarding them to one process-wide service held in an
 * atomic shared pointer. Each call loads its own reference, so replacing the service on another
 * thread cannot destroy it under a running call. With none installed, the status is restricted and
 * requests are refused.
 */
#include "AVFoundation/AVCaptureDevice.hpp"

#include <boost/asio/post.hpp>

#include <atomic>
#include <utility>

#include "Dispatch/SharedThreadPool.hpp"
#include "Foundation/NoDestructor.hpp"

namespace AVFoundation {

namespace {

// Never destroyed: a pool thread may ask while the process exits.
std::atomic<std::shared_ptr<const CaptureAuthorizationService>>& installed() {
  static Foundation::NoDestructor<std::atomic<std::shared_ptr<const CaptureAuthorizationService>>> service;
  return *service;
}

}  // namespace

void installCaptureAuthorizationService(std::shared_ptr<const CaptureAuthorizationService> service) {
  installed().store(std::move(service));
}

AVAuthorizationStatus AVCaptureDevice::authorizationStatusForMediaType(const AVMediaType& mediaType) {
  auto service = installed().load();
  return service ? service->authorizationStatus(mediaType) : AVAuthorizationStatusRestricted;
}

void AVCaptureDevice::requestAccessForMediaType(const AVMediaType& mediaType, AVRequestAccessCompletion completion) {
  if (auto service = installed().load()) {
    service->requestAccess(mediaType, std::move(completion));
    return;
  }
  // The refusal is posted, not called here, so the completion never runs inside the caller's own
  // stack frame.
  if (completion) {
    boost::asio::post(Dispatch::sharedThreadPool(), [completion = std::move(completion)] { completion(false); });
  }
}

}  // namespace AVFoundation
