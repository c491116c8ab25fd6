/*
 * Parses a size from text and computes the largest or smallest size of a given aspect ratio that
 * fits in or fills some bounds. The fit and fill functions all end in aspectSize; two take the
 * ratio as given, the others derive it from a size's width over height.
 */
#include "GeometryParseFailure.hpp"
#include "TolvaneFoundation/CGPoint+CGSize.hpp"
#include "TolvaneFoundation/Geometry+Format.hpp"

namespace Foundation {

std::optional<CGSize> sizeFromString(std::string_view text) {
  auto fields = parseGeometryFields(text, 2);
  if (!fields) {
    auto location = tolvane::Log::SourceCodeLocation::current();
    // Replaces only the function name, so the failure is logged under this one.
    location.function = "init(_:)";
    logGeometryParseFailure("Failed to parse CGSize from string", text, location);
    return std::nullopt;
  }
  return CGSize{(*fields)[0], (*fields)[1]};
}

CGFloat aspectRatio(const CGSize& size) { return size.width / size.height; }
bool isEmpty(const CGSize& size) { return size.width == 0 || size.height == 0; }
CGFloat area(const CGSize& size) { return size.width * size.height; }
CGSize operator*(CGFloat scale, const CGSize& size) { return {scale * size.width, scale * size.height}; }

namespace {

// The fitting and filling sizes of `ratio` in (W, H).
CGSize aspectSize(CGFloat ratio, const CGSize& bounds, bool fill) {
  CGFloat width = bounds.width;
  CGFloat height = bounds.height;
  // Returns early because the divisions below need a nonzero height and bounds that have a ratio.
  if (width == 0 || height == 0) return {0, 0};
  CGFloat boundsRatio = width / height;
  // In 100 by 100 bounds, ratio 0.5 fits as 50 by 100 and fills as 100 by 200; ratio 2 fits as 100
  // by 50.
  if (ratio < boundsRatio) return fill ? CGSize{width, width / ratio} : CGSize{ratio * height, height};
  if (ratio > boundsRatio) return fill ? CGSize{ratio * height, height} : CGSize{width, width / ratio};
  return {width, height};
}

}  // namespace

CGSize sizeWithAspectRatio(CGFloat ratio, const CGSize& fitting) { return aspectSize(ratio, fitting, false); }
CGSize sizeWithAspectRatioFilling(CGFloat ratio, const CGSize& filling) { return aspectSize(ratio, filling, true); }
CGSize fitting(const CGSize& size, const CGSize& bounds) { return aspectSize(aspectRatio(size), bounds, false); }
CGSize filling(const CGSize& size, const CGSize& bounds) { return aspectSize(aspectRatio(size), bounds, true); }

}  // namespace Foundation
