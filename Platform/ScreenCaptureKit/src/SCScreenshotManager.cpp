#include "ScreenCaptureKit/SCScreenshotManager.hpp"

#include <string>
#include <utility>

#include "ApplicationServices/PermissionService.hpp"
#include "CoreGraphics/ScreenPictureService.hpp"
#include "Dispatch/DispatchQueue.hpp"

namespace ScreenCaptureKit {

namespace {

Foundation::AnyError streamError(std::int64_t code, std::string description) {
  return std::make_shared<Foundation::NSError>(
      kSCStreamErrorDomain, code,
      Foundation::UserInfo{{Foundation::NSLocalizedDescriptionKey, std::move(description)}});
}

// The pictures are taken off the caller's thread, as the platform's are;
// concurrent, so one slow picture holds up no other.
const Dispatch::DispatchQueue& screenshotQueue() {
  // Leaked: pool threads may still post to it while the process exits.
  static const auto* queue =
      new Dispatch::DispatchQueue("com.apple.ScreenCaptureKit.screenshot", Dispatch::DispatchQoS::userInitiated,
                                  Dispatch::DispatchQueue::Attributes::concurrentQueue());
  return *queue;
}

}  // namespace

void SCScreenshotManager::captureScreenshotWithRect(Foundation::CGRect rect, SCScreenshotConfiguration configuration,
                                                    CompletionHandler completionHandler) {
  // Nothing the simulated window server draws depends on the configuration.
  static_cast<void>(configuration);
  screenshotQueue().async([rect, completionHandler = std::move(completionHandler)] {
    if (!ApplicationServices::CGPreflightScreenCaptureAccess()) {
      completionHandler(nullptr, streamError(kSCStreamErrorUserDeclined,
                                             "The user declined TCCs for application, window, display capture"));
      return;
    }
    auto service = CoreGraphics::installedScreenPictureService();
    if (!service) {
      completionHandler(nullptr, streamError(kSCStreamErrorFailedToStart, "No window server to capture from"));
      return;
    }
    auto picture = service->pictureOfRect(rect);
    if (picture.error) {
      completionHandler(nullptr, streamError(kSCStreamErrorFailedToStart, *picture.error));
      return;
    }
    auto output = std::make_shared<SCScreenshotOutput>();
    output->sdrImage = std::move(picture.image);
    completionHandler(std::move(output), nullptr);
  });
}

}  // namespace ScreenCaptureKit
