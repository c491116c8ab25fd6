#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "AppKit/NSImage.hpp"
#include "AppKit/NSView.hpp"

namespace AppKit {

// How an image view fits its image to its bounds (the platform's values).
enum class NSImageScaling : std::int64_t {
  scaleProportionallyDown = 0,
  scaleAxesIndependently = 1,
  scaleNone = 2,
  scaleProportionallyUpOrDown = 3,
};

// A view that shows one image (model, not pixels): the image and its
// scaling. Main thread only.
class NSImageView : public NSView {
 public:
  explicit NSImageView(Foundation::CGRect frame = {}) : NSView(frame) {}
  // A view of the image's size showing `image` (`imageViewWithImage:`).
  static std::shared_ptr<NSImageView> withImage(std::shared_ptr<NSImage> image);

  std::string className() const override { return "NSImageView"; }

  const std::shared_ptr<NSImage>& image() const { return image_; }
  void setImage(std::shared_ptr<NSImage> image);
  NSImageScaling imageScaling() const { return imageScaling_; }
  void setImageScaling(NSImageScaling scaling) { imageScaling_ = scaling; }

 private:
  std::shared_ptr<NSImage> image_;
  NSImageScaling imageScaling_ = NSImageScaling::scaleProportionallyDown;
};

}  // namespace AppKit
