/*
 * Turns a picture file into a thumbnail in one synchronous pass: a bounded read, a decode, a
 * scale-down where needed, then the completion. A failed read or decode returns early with an
 * error, so each path calls the completion exactly once. Nothing is kept between requests, and the
 * shared generator has no state.
 */
#include "QuickLookThumbnailing/QLThumbnailGenerator.hpp"

#include <algorithm>
#include <cmath>

#include "CoreGraphics/CGContext.hpp"
#include "CoreGraphics/CGImageCoding.hpp"
#include "Foundation/BoundedFileRead.hpp"

namespace QuickLookThumbnailing {

namespace {

constexpr std::size_t kQuickLookLargestFile = 64U << 20U;

// Makes a new error per call; a failed read and a failed decode look the same to the caller.
Foundation::AnyError quickLookFailed() { return std::make_shared<Foundation::NSError>("QLThumbnailErrorDomain", 0); }

}  // namespace

const QLThumbnailGenerator& QLThumbnailGenerator::shared() {
  static const QLThumbnailGenerator generator;
  return generator;
}

void QLThumbnailGenerator::generateBestRepresentation(const QLThumbnailGenerationRequest& request,
                                                      const QLThumbnailCompletion& completion) const {
  // The path comes from a page: a device or a FIFO fails here at once.
  auto file = Foundation::readBoundedFile(request.fileURL.path(), kQuickLookLargestFile, Foundation::FileLinks::follow);
  if (!file) {
    completion(std::nullopt, quickLookFailed());
    return;
  }
  std::vector<std::uint8_t> bytes(file.bytes.begin(), file.bytes.end());
  auto image = CoreGraphics::CGImageCreateWithEncodedData(bytes);
  if (!image) {
    completion(std::nullopt, quickLookFailed());
    return;
  }
  auto limitWidth = request.size.width * request.scale;
  auto limitHeight = request.size.height * request.scale;
  // The smaller ratio makes both sides fit and keeps the proportions: 400 × 200 within 160 × 160
  // gives min(0.4, 0.8) = 0.4, so 160 × 80.
  auto factor =
      std::min(limitWidth / static_cast<double>(image->width()), limitHeight / static_cast<double>(image->height()));
  // A factor of 1 or more leaves the picture as it is, since thumbnails are not enlarged. The
  // finite check keeps NaN out of the integer casts below.
  if (std::isfinite(factor) && factor > 0 && factor < 1) {
    // A very thin picture could round to zero: 1000 × 1 at 0.1 gives a height of 0, raised to 1
    // here.
    auto width = std::max(1.0, std::round(static_cast<double>(image->width()) * factor));
    auto height = std::max(1.0, std::round(static_cast<double>(image->height()) * factor));
    // Smaller than the decoded image, so within the bitmap limit.
    auto context =
        CoreGraphics::CGContext::createBitmap(static_cast<std::int64_t>(width), static_cast<std::int64_t>(height));
    if (context) {
      context->setInterpolationQuality(CoreGraphics::CGInterpolationQuality::high);
      context->drawImage(*image, {{0, 0}, {width, height}});
      if (auto scaled = context->makeImage()) image = scaled;
    }
  }
  completion(QLThumbnailRepresentation{image}, nullptr);
}

}  // namespace QuickLookThumbnailing
