#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace AVFoundation {

// The media types the capture authorisation is asked for, by the platform's
// four-character names.
using AVMediaType = std::string;
inline const AVMediaType AVMediaTypeVideo = "vide";  // NOLINT(readability-identifier-naming,cert-err58-cpp)
inline const AVMediaType AVMediaTypeAudio = "soun";  // NOLINT(readability-identifier-naming,cert-err58-cpp)

// The platform's capture authorisation statuses; other numbers are kept.
using AVAuthorizationStatus = std::int64_t;
inline constexpr AVAuthorizationStatus AVAuthorizationStatusNotDetermined = 0;  // NOLINT(readability-identifier-naming)
inline constexpr AVAuthorizationStatus AVAuthorizationStatusRestricted = 1;     // NOLINT(readability-identifier-naming)
inline constexpr AVAuthorizationStatus AVAuthorizationStatusDenied = 2;         // NOLINT(readability-identifier-naming)
inline constexpr AVAuthorizationStatus AVAuthorizationStatusAuthorized = 3;     // NOLINT(readability-identifier-naming)

// Called once with whether access was granted, on a thread of the service's
// choice.
using AVRequestAccessCompletion = std::function<void(bool granted)>;

// The seam behind the capture device's class calls: this process's capture
// decisions. The simulated desktop answers from its world. Any thread.
class CaptureAuthorizationService {
 public:
  virtual ~CaptureAuthorizationService() = default;
  virtual AVAuthorizationStatus authorizationStatus(const AVMediaType& mediaType) const = 0;
  // Prompts when it was never decided; `completion` runs once, never inside
  // this call.
  virtual void requestAccess(const AVMediaType& mediaType, AVRequestAccessCompletion completion) const = 0;
};

// Installs the service behind the class calls; swapped atomically.
void installCaptureAuthorizationService(std::shared_ptr<const CaptureAuthorizationService> service);

// The capture device's authorisation class calls. Without a service there
// is no camera or microphone here: restricted, and a request is refused.
// Any thread.
class AVCaptureDevice {
 public:
  static AVAuthorizationStatus authorizationStatusForMediaType(const AVMediaType& mediaType);
  static void requestAccessForMediaType(const AVMediaType& mediaType, AVRequestAccessCompletion completion);
};

}  // namespace AVFoundation
