#include "TolvaneDesktopApp/PortalWindows/NSWindow+Capture.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneLog/CommonError.hpp"

namespace tolvane::PortalWindows {

const Defaults::Key<bool> kWindowCaptureSaveInExtensionMetadataFolder{
    "tolvane_windowCaptureSaveInExtensionMetadataFolder"};

bool windowCaptureSaveInExtensionMetadataFolder(const Defaults& defaults) {
  return defaults.value(kWindowCaptureSaveInExtensionMetadataFolder).value_or(false);
}

void setWindowCaptureSaveInExtensionMetadataFolder(const Defaults& defaults, bool save) {
  defaults.setValue(kWindowCaptureSaveInExtensionMetadataFolder, std::optional<bool>(save));
}

Foundation::URL captureDestination(const Foundation::URL& screenshotURL,
                                   const std::optional<Foundation::URL>& extensionMetadataURL,
                                   const Defaults& defaults) {
  if (extensionMetadataURL && windowCaptureSaveInExtensionMetadataFolder(defaults)) return *extensionMetadataURL;
  return screenshotURL;
}

Foundation::CGRect captureArea(Foundation::CGRect windowFrame, Foundation::NSEdgeInsets padding) {
  const double width = windowFrame.size.width + padding.left + padding.right;
  const double height = windowFrame.size.height + padding.top + padding.bottom;
  const double midX = windowFrame.origin.x + windowFrame.size.width / 2;
  const double midY = windowFrame.origin.y + windowFrame.size.height / 2;
  return {{midX - width / 2, midY - height / 2}, {width, height}};
}

Foundation::CGRect captureRect(Foundation::CGRect captureArea, Foundation::CGRect screenFrame) {
  const double screenTop = screenFrame.origin.y + screenFrame.size.height;
  return {{captureArea.origin.x, screenTop - captureArea.size.height - captureArea.origin.y}, captureArea.size};
}

void checkCaptureDestination(const Foundation::URL& /*destination*/) {
  throw CommonError(Log::Domains::App{}, "The destination check is not built yet");
}

std::shared_ptr<const CoreGraphics::CGImage> normalizedForStore(
    std::shared_ptr<const CoreGraphics::CGImage> image, const std::shared_ptr<AppKit::NSWindow>& /*targetWindow*/,
    const AppKit::NSScreen& /*screen*/, Foundation::NSEdgeInsets /*padding*/) {
  return image;
}

Async<void> captureScreenshot(std::weak_ptr<ScreenCaptureHost> host, Foundation::URL /*destination*/,
                              Continuation<Foundation::URL> continuation, Foundation::NSEdgeInsets /*padding*/) {
  CommonError error(Log::Domains::App{}, "The screen capture is not built yet");
  if (auto controller = host.lock()) controller->captureDidFail(error.clone());
  continuation.resumeThrowing(error);
  co_return;
}

}  // namespace tolvane::PortalWindows
