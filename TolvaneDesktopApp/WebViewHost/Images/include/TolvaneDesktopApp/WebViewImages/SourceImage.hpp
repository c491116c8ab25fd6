#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "CoreGraphics/CGContext.hpp"
#include "CoreGraphics/CGImage.hpp"
#include "Foundation/Geometry.hpp"

namespace tolvane {

// Draws an image into a context's rectangle (the platform's drawing
// handler); returns whether it drew.
using SourceImageDrawingHandler = std::function<bool(CoreGraphics::CGContext&, Foundation::CGRect)>;

// One representation of a source image: a bitmap (its pixels) or a drawing
// handler, with its size in points and, for bitmaps, in pixels.
struct SourceImageRep {
  Foundation::CGSize size;
  std::int64_t pixelsWide = 0;
  std::int64_t pixelsHigh = 0;
  std::shared_ptr<const CoreGraphics::CGImage> bitmap;
  SourceImageDrawingHandler drawingHandler;
};

// An image as the image sources get it from the workspace, Quick Look or a
// contact (the platform's image with its representations): a size in points
// and its representations in order. Unlike the application's images it has
// pixels and is not bound to the main thread: each job makes and uses its
// own. A plain value.
class SourceImage {
 public:
  SourceImage() = default;
  explicit SourceImage(Foundation::CGSize size) : size_(size) {}

  // An image of one bitmap representation whose size in points is its
  // pixel size.
  static SourceImage withBitmap(std::shared_ptr<const CoreGraphics::CGImage> bitmap);
  // An image of `size` drawn on demand by `handler`.
  static SourceImage withDrawingHandler(Foundation::CGSize size, SourceImageDrawingHandler handler);
  // An image of the encoded bytes (PNG or JPEG); nothing when they do not
  // decode.
  static std::optional<SourceImage> withData(const std::vector<std::uint8_t>& data);

  Foundation::CGSize size() const { return size_; }
  const std::vector<SourceImageRep>& representations() const { return representations_; }
  void addRepresentation(SourceImageRep representation) { representations_.push_back(std::move(representation)); }

  // The bitmap for a drawing into `proposedRect` (`CGImageForProposedRect`):
  // of the bitmap representations, the smallest that covers the rectangle,
  // else the largest; without a bitmap, the first drawing handler drawn into
  // a bitmap of the rectangle's size (of the image's size without a
  // rectangle). Without a rectangle the largest bitmap. Nothing when there
  // is no representation or no bitmap can be made.
  std::shared_ptr<const CoreGraphics::CGImage> cgImage(std::optional<Foundation::CGRect> proposedRect) const;

 private:
  Foundation::CGSize size_;
  std::vector<SourceImageRep> representations_;
};

}  // namespace tolvane
