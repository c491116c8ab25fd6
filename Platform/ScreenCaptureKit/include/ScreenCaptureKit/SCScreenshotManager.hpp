#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "CoreGraphics/CGImage.hpp"
#include "Foundation/Error.hpp"
#include "Foundation/Geometry.hpp"

namespace ScreenCaptureKit {

// Whom a screenshot is for: the canonical form, or this display as it
// shows (`local`).
enum class SCScreenshotDisplayIntent : std::int64_t { canonical = 0, local = 1 };
// Which images a screenshot gives: standard range, high range or both.
enum class SCScreenshotDynamicRange : std::int64_t { sdr = 0, hdr = 1, sdrAndHdr = 2 };

// How a screenshot is taken. A plain value. The simulated window server
// draws no cursor, shadows or high range, so only the rectangle of the call
// shapes the picture; the fields are kept as the caller set them.
struct SCScreenshotConfiguration {
  SCScreenshotDisplayIntent displayIntent = SCScreenshotDisplayIntent::canonical;
  SCScreenshotDynamicRange dynamicRange = SCScreenshotDynamicRange::sdr;
  Foundation::CGRect sourceRect{};
  bool includeChildWindows = true;
  bool showsCursor = true;
  bool ignoreShadows = false;
  bool operator==(const SCScreenshotConfiguration&) const = default;
};

// What a screenshot gives: the standard-range image (at the scale of the
// screen the rectangle meets most) and, when asked for, a high-range one
// (never here). Either may be missing.
struct SCScreenshotOutput {
  std::shared_ptr<const CoreGraphics::CGImage> sdrImage;
  std::shared_ptr<const CoreGraphics::CGImage> hdrImage;
};

// The error domain of the screenshots' failures and its codes.
inline constexpr const char* kSCStreamErrorDomain = "com.apple.ScreenCaptureKit.SCStreamErrorDomain";
inline constexpr std::int64_t kSCStreamErrorUserDeclined = -3801;
inline constexpr std::int64_t kSCStreamErrorFailedToStart = -3802;

// The screenshots of the screen. Stateless; any thread.
class SCScreenshotManager {
 public:
  // Called once with the output, or with nothing and the error.
  using CompletionHandler = std::function<void(std::shared_ptr<const SCScreenshotOutput>, Foundation::AnyError)>;

  // Takes a picture of `rect` (points, global coordinates with the origin
  // at the top left of the main screen) with what shows in it, and calls
  // `completionHandler` on a thread of the shared pool, never in the
  // caller. Without screen-recording access it fails with
  // `kSCStreamErrorUserDeclined`; without a window server, or when the
  // window server fails, with `kSCStreamErrorFailedToStart` (the window
  // server's text as the description). A rectangle that shows nothing
  // gives an output without images.
  // NOLINTNEXTLINE(readability-identifier-naming): the platform's name
  static void captureScreenshotWithRect(Foundation::CGRect rect, SCScreenshotConfiguration configuration,
                                        CompletionHandler completionHandler);
};

}  // namespace ScreenCaptureKit
