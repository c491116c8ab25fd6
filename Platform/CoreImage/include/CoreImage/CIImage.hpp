#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "CoreGraphics/CGImage.hpp"
#include "Foundation/Geometry.hpp"

namespace CoreImage {

// An image as a recipe: a bitmap, optionally clamped to its extent (its
// edge pixels repeated without end), blurred and cropped, rendered only
// when a context asks (`CIContext::createCGImage`). Coordinates are the
// platform's: origin at the bottom left of the bitmap, y upwards, one unit
// a pixel. A value; any thread.
class CIImage {
 public:
  // The platform's `CIImage(cgImage:)`: extent (0, 0, width, height).
  explicit CIImage(std::shared_ptr<const CoreGraphics::CGImage> image);

  // Where the image has pixels; `isInfinite` for a clamped image that was
  // not cropped since.
  Foundation::CGRect extent() const;
  bool isInfinite() const;
  // The edge pixels repeated outward without end.
  CIImage clampedToExtent() const;
  // Only the part inside `rect` (intersected with what it has).
  CIImage croppedTo(Foundation::CGRect rect) const;

 private:
  friend class CIContext;
  friend class CIFilter;
  std::shared_ptr<const CoreGraphics::CGImage> source_;
  bool clamped_ = false;
  // A Gaussian blur of this σ in pixels, applied to the (clamped) source.
  std::optional<double> blurSigma_;
  std::optional<Foundation::CGRect> crop_;
};

// A filter by name with its inputs as keys. Only "CIGaussianBlur" is made
// ("inputImage", "inputRadius": default 10, σ = the radius in pixels);
// another name is no filter.
class CIFilter {
 public:
  static std::optional<CIFilter> named(std::string_view name);

  void setInputImage(CIImage image) { input_ = std::move(image); }
  // Sets "inputRadius"; another key changes nothing. A negative, non-finite
  // radius makes no output.
  void setValue(double value, std::string_view key);
  // The blurred image; nothing without an input, with a bad radius, or for
  // an input that is blurred already (one blur per image is rendered).
  std::optional<CIImage> outputImage() const;

  // The largest radius rendered: a larger one gives no output, so a
  // request cannot ask for a kernel beyond the blur's cap.
  static constexpr double kMaximumRadius = 1000;

 private:
  CIFilter() = default;
  std::optional<CIImage> input_;
  double radius_ = 10;
};

// Renders images to bitmaps. Any thread; the renders share nothing.
class CIContext {
 public:
  // The pixels of `image` in `rect` (made integral outward), transparent
  // where the image has none. Nothing when the rectangle does not meet the
  // image's extent, is not finite, or a side exceeds the bitmap limit.
  std::shared_ptr<const CoreGraphics::CGImage> createCGImage(const CIImage& image, Foundation::CGRect rect) const;
};

}  // namespace CoreImage
