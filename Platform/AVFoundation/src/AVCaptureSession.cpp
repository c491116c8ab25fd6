#include "AVFoundation/AVCaptureSession.hpp"

#include <atomic>
#include <utility>

#include "Foundation/NoDestructor.hpp"

namespace AVFoundation {

namespace {

// Never destroyed: a capture queue may ask while the process exits.
std::atomic<std::shared_ptr<AudioCaptureService>>& installedCapture() {
  static Foundation::NoDestructor<std::atomic<std::shared_ptr<AudioCaptureService>>> service;
  return *service;
}

}  // namespace

void installAudioCaptureService(std::shared_ptr<AudioCaptureService> service) {
  installedCapture().store(std::move(service));
}

std::shared_ptr<AudioCaptureService> audioCaptureService() { return installedCapture().load(); }

}  // namespace AVFoundation
