#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "CoreGraphics/CGImage.hpp"
#include "TolvaneDesktopApp/WebViewImages/SourceImage.hpp"

namespace tolvane {

// The pixel arithmetic that the image sources share: proportions, proposed
// rectangles, trimming, redrawing, the size rules and the square crop.
// Plain functions over values; any thread. "Nothing" is how each reports an
// image that cannot be made.

// A requested or computed width and height.
struct ImageSize {
  double width = 0;
  double height = 0;
  bool operator==(const ImageSize&) const = default;
};

// The trimming parameters every caller passes.
inline constexpr std::uint8_t kTrimAlphaThreshold = 24;
inline constexpr double kTrimLargestInsetRatio = 0.25;

// Width / height of the image's size in points, else of its first
// representation with a positive size; nothing otherwise.
std::optional<double> aspectRatio(const SourceImage& image);
// The pixel size of the image's natural bitmap, else of its first
// representation with positive pixel sizes; nothing otherwise.
std::optional<std::pair<std::int64_t, std::int64_t>> pixelSize(const SourceImage& image);

// The bitmap proposed for the rectangle that the requested sizes and the
// image's proportions give (each side at least 1); nothing when neither
// size is requested (the caller then asks for the natural bitmap) or the
// image has no bitmap for it.
std::shared_ptr<const CoreGraphics::CGImage> targetSizeImage(std::optional<double> width, std::optional<double> height,
                                                             const SourceImage& image);

// The image without its uniform transparent padding: the smallest margin
// of pixels with alpha above `threshold`, capped at floor(ratio × shorter
// side), removed on all four sides. Nothing when nothing is trimmed.
std::shared_ptr<const CoreGraphics::CGImage> trimmingTransparentPadding(
    const CoreGraphics::CGImage& image, std::uint8_t threshold = kTrimAlphaThreshold,
    double largestInsetRatio = kTrimLargestInsetRatio);

// The image redrawn at the sizes rounded half away from zero (at least 1)
// with high-quality interpolation; the same image when it has that size;
// nothing for a size that is not finite or over the largest bitmap side.
std::shared_ptr<const CoreGraphics::CGImage> resized(const std::shared_ptr<const CoreGraphics::CGImage>& image,
                                                     double width, double height);

// The size of an icon: fitted inside the requested box keeping the image's
// proportions (its pixel size when nothing is requested).
ImageSize iconSize(std::optional<double> width, std::optional<double> height, std::int64_t pixelWidth,
                   std::int64_t pixelHeight);

// The rectangle proposed to a preview image for the box `box`.
ImageSize previewProposedSize(ImageSize box, std::optional<double> ratio);
// The size a preview's bitmap is fitted to inside `box`.
ImageSize previewFittedSize(ImageSize box, std::int64_t pixelWidth, std::int64_t pixelHeight);

// The output size of a contact thumbnail drawn from `image` (a square).
// Nothing when a side is not finite or over the largest bitmap side.
std::optional<std::pair<std::int64_t, std::int64_t>> thumbnailSize(std::optional<double> width,
                                                                   std::optional<double> height,
                                                                   const SourceImage& image);
// The thumbnail of `image` drawn at `size` with high-quality interpolation.
std::shared_ptr<const CoreGraphics::CGImage> drawThumbnail(const SourceImage& image,
                                                           std::pair<std::int64_t, std::int64_t> size);

// The centred square of the image; nothing for an empty image.
std::shared_ptr<const CoreGraphics::CGImage> centerSquareCropped(const CoreGraphics::CGImage& image);
// An image of the centred square of the image's natural bitmap, its size in
// points its pixel size; nothing when it has no bitmap.
std::optional<SourceImage> squareCropped(const SourceImage& image);

// Rounds half away from zero to an integer; nothing when the value is not
// finite or does not fit a signed 64-bit integer.
std::optional<std::int64_t> roundedImageSide(double value);

}  // namespace tolvane
