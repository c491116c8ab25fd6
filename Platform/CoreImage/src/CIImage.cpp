/*
 * Builds image recipes by copying and renders them in one go. Clamping, cropping and blurring each
 * return a copy that shares the source bitmap, so no pixel is computed until createCGImage runs.
 * Rendering keeps one fixed order: clamp the source, blur it, then clear what lies outside the
 * crop. The filter refuses inputs that this order cannot express. Rectangles have y pointing up
 * while bitmap rows count down, and createCGImage converts between the two.
 */
#include "CoreImage/CIImage.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "CoreGraphics/CGBlur.hpp"

namespace CoreImage {

namespace {

// The reach of a blur's kernel beyond the image: 3σ, as the blur's own.
double blurReach(double sigma) {
  // The cap keeps the reported extent from outgrowing the largest kernel radius, and rounding up
  // keeps it on whole pixels: σ 2 gives 6, σ 2.5 gives 8.
  return std::ceil(std::min(3 * sigma, static_cast<double>(CoreGraphics::kMaximumBlurRadius)));
}

bool finiteRect(const Foundation::CGRect& rect) {
  return std::isfinite(rect.origin.x) && std::isfinite(rect.origin.y) && std::isfinite(rect.size.width) &&
         std::isfinite(rect.size.height);
}

}  // namespace

CIImage::CIImage(std::shared_ptr<const CoreGraphics::CGImage> image) : source_(std::move(image)) {}

bool CIImage::isInfinite() const { return clamped_ && !crop_; }

Foundation::CGRect CIImage::extent() const {
  if (!source_) return {};
  Foundation::CGRect own{{0, 0}, {static_cast<double>(source_->width()), static_cast<double>(source_->height())}};
  if (blurSigma_ && !clamped_) {
    auto reach = blurReach(*blurSigma_);
    own = {{-reach, -reach}, {own.size.width + 2 * reach, own.size.height + 2 * reach}};
  }
  // A clamped image has pixels everywhere, so its crop alone is the extent.
  if (crop_) return clamped_ ? *crop_ : Foundation::CGRectIntersection(own, *crop_);
  return own;
}

CIImage CIImage::clampedToExtent() const {
  auto copy = *this;
  // Clamping repeats the edge of what is there now.
  if (!copy.crop_ && !copy.blurSigma_) copy.clamped_ = true;
  return copy;
}

CIImage CIImage::croppedTo(Foundation::CGRect rect) const {
  auto copy = *this;
  auto standard = Foundation::CGRectStandardize(rect);
  copy.crop_ = copy.crop_ ? Foundation::CGRectIntersection(*copy.crop_, standard) : standard;
  // extent() is asked of this image, not of the copy, so an earlier crop and the blur's reach both
  // bound the new crop.
  if (!copy.clamped_) copy.crop_ = Foundation::CGRectIntersection(*copy.crop_, extent());
  return copy;
}

std::optional<CIFilter> CIFilter::named(std::string_view name) {
  if (name != "CIGaussianBlur") return std::nullopt;
  return CIFilter();
}

void CIFilter::setValue(double value, std::string_view key) {
  if (key == "inputRadius") radius_ = value;
}

std::optional<CIImage> CIFilter::outputImage() const {
  if (!input_ || !input_->source_) return std::nullopt;
  if (!std::isfinite(radius_) || radius_ < 0 || radius_ > kMaximumRadius) return std::nullopt;
  // The crop is rendered after the blur, so blurring an already cropped image has no place in the
  // recipe.
  if (input_->blurSigma_ || input_->crop_) return std::nullopt;
  auto output = *input_;
  // Radius 0 records no blur, so that output can still be blurred later.
  if (radius_ > 0) output.blurSigma_ = radius_;
  return output;
}

std::shared_ptr<const CoreGraphics::CGImage> CIContext::createCGImage(const CIImage& image,
                                                                      Foundation::CGRect rect) const {
  // NaN would slip through the range checks below, as its comparisons are false, and then reach
  // the integer casts.
  if (!image.source_ || !finiteRect(rect)) return nullptr;
  auto standard = Foundation::CGRectStandardize(rect);
  auto left = std::floor(standard.origin.x);
  auto bottom = std::floor(standard.origin.y);
  auto right = std::ceil(standard.origin.x + standard.size.width);
  auto top = std::ceil(standard.origin.y + standard.size.height);
  auto limit = static_cast<double>(CoreGraphics::kMaximumBitmapSide);
  if (right - left < 1 || top - bottom < 1 || right - left > limit || top - bottom > limit) return nullptr;
  // The size check says nothing of how far away the rectangle lies; this bound keeps the casts
  // below in range.
  if (std::abs(left) > limit || std::abs(bottom) > limit) return nullptr;
  Foundation::CGRect pixelRect{{left, bottom}, {right - left, top - bottom}};
  // An infinite image skips the test because extent() reports just its bitmap's rectangle.
  if (!image.isInfinite() && !Foundation::CGRectIntersectsRect(pixelRect, image.extent())) return nullptr;

  const auto& source = *image.source_;
  auto width = static_cast<std::int64_t>(right - left);
  auto height = static_cast<std::int64_t>(top - bottom);
  // Source position of the output's top left pixel. With a source 20 high and a rectangle from y 0
  // to 10, output row 0 reads source row 10.
  auto outX = static_cast<std::int64_t>(left);
  // The source's rows count from its top.
  auto outY = source.height() - static_cast<std::int64_t>(top);
  auto edge = image.clamped_ ? CoreGraphics::CGBlurEdge::clamp : CoreGraphics::CGBlurEdge::transparent;

  std::vector<std::uint8_t> pixels;
  if (image.blurSigma_) {
    pixels = CoreGraphics::gaussianBlur(source.pixels(), source.width(), source.height(), *image.blurSigma_, edge, outX,
                                        outY, width, height);
    if (pixels.empty()) return nullptr;
  } else {
    pixels.assign(static_cast<std::size_t>(width * height * 4), 0);
    for (std::int64_t y = 0; y < height; ++y) {
      auto sy = outY + y;
      // Rows beyond the bitmap read its nearest row: with height 20, row 25 becomes 19.
      if (image.clamped_) sy = std::clamp<std::int64_t>(sy, 0, source.height() - 1);
      if (sy < 0 || sy >= source.height()) continue;
      for (std::int64_t x = 0; x < width; ++x) {
        auto sx = outX + x;
        if (image.clamped_) sx = std::clamp<std::int64_t>(sx, 0, source.width() - 1);
        if (sx < 0 || sx >= source.width()) continue;
        std::copy_n(source.pixels().data() + sy * source.bytesPerRow() + sx * 4, 4,
                    pixels.data() + (y * width + x) * 4);
      }
    }
  }
  if (image.crop_) {
    // Outside the crop nothing is left.
    const auto& crop = *image.crop_;
    for (std::int64_t y = 0; y < height; ++y) {
      // A pixel is judged by its centre: with top 20, row 15 lies at y 4.5. The half-open test
      // below gives each centre to one of two adjoining crops.
      auto centreY = top - static_cast<double>(y) - 0.5;
      for (std::int64_t x = 0; x < width; ++x) {
        auto centreX = left + static_cast<double>(x) + 0.5;
        bool inside = centreX >= Foundation::CGRectGetMinX(crop) && centreX < Foundation::CGRectGetMaxX(crop) &&
                      centreY >= Foundation::CGRectGetMinY(crop) && centreY < Foundation::CGRectGetMaxY(crop);
        if (!inside) std::fill_n(pixels.data() + (y * width + x) * 4, 4, 0);
      }
    }
  }
  return CoreGraphics::CGImage::make(width, height, std::move(pixels));
}

}  // namespace CoreImage
