#include "QuickLookThumbnailing/QLThumbnailGenerator.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>

#include "CoreGraphics/CGContext.hpp"
#include "CoreGraphics/CGImageCoding.hpp"

namespace QuickLookThumbnailing {

namespace {

constexpr std::uintmax_t kQuickLookLargestFile = 64U << 20U;

Foundation::AnyError quickLookFailed() { return std::make_shared<Foundation::NSError>("QLThumbnailErrorDomain", 0); }

}  // namespace

const QLThumbnailGenerator& QLThumbnailGenerator::shared() {
  static const QLThumbnailGenerator generator;
  return generator;
}

void QLThumbnailGenerator::generateBestRepresentation(const QLThumbnailGenerationRequest& request,
                                                      const QLThumbnailCompletion& completion) const {
  std::ifstream file(request.fileURL.path(), std::ios::binary | std::ios::ate);
  if (!file || file.tellg() < 0 || static_cast<std::uintmax_t>(file.tellg()) > kQuickLookLargestFile) {
    completion(std::nullopt, quickLookFailed());
    return;
  }
  file.seekg(0);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  auto image = CoreGraphics::CGImageCreateWithEncodedData(bytes);
  if (!image) {
    completion(std::nullopt, quickLookFailed());
    return;
  }
  auto limitWidth = request.size.width * request.scale;
  auto limitHeight = request.size.height * request.scale;
  auto factor =
      std::min(limitWidth / static_cast<double>(image->width()), limitHeight / static_cast<double>(image->height()));
  if (std::isfinite(factor) && factor > 0 && factor < 1) {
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
