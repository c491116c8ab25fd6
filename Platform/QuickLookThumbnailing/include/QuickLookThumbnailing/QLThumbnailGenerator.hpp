#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "CoreGraphics/CGImage.hpp"
#include "Foundation/Error.hpp"
#include "Foundation/Geometry.hpp"
#include "Foundation/URL.hpp"

namespace QuickLookThumbnailing {

// A request for a file's thumbnail of at most `size` points at `scale`
// (representation type "thumbnail" only).
struct QLThumbnailGenerationRequest {
  Foundation::URL fileURL;
  Foundation::CGSize size;
  double scale = 1;
};

// A thumbnail: its bitmap.
struct QLThumbnailRepresentation {
  std::shared_ptr<const CoreGraphics::CGImage> cgImage;
};

// Called once with the representation or the error.
using QLThumbnailCompletion =
    std::function<void(std::optional<QLThumbnailRepresentation> representation, Foundation::AnyError error)>;

// The thumbnail generator. Here a PNG or JPEG file (by its bytes) gives its
// picture scaled down to fit size × scale pixels; any other file, a file
// larger than 64 MiB or one that does not decode gives the error
// "QLThumbnailErrorDomain" 0 ("generation failed"). Any thread; the
// completion runs on the calling thread before the call returns.
class QLThumbnailGenerator {
 public:
  static const QLThumbnailGenerator& shared();
  void generateBestRepresentation(const QLThumbnailGenerationRequest& request,
                                  const QLThumbnailCompletion& completion) const;
};

}  // namespace QuickLookThumbnailing
