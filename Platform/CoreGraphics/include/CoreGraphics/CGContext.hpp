#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "CoreGraphics/CGImage.hpp"
#include "Foundation/Geometry.hpp"

namespace CoreGraphics {

// How a drawn image is resampled.
enum class CGInterpolationQuality : std::uint8_t { none, low, medium, high };

// A colour as red, green, blue and alpha, each 0…1.
struct CGColor {
  double red = 0;
  double green = 0;
  double blue = 0;
  double alpha = 1;
};

// A bitmap context (8 bits per component, device RGB, alpha premultiplied
// last) over its own zero-filled pixels, drawn by Cairo. Coordinates are
// the platform's: origin at the bottom left, y upwards. One owner, one
// thread at a time.
class CGContext {
 public:
  // Returns a transparent context of width × height pixels, or nothing
  // when a side is below 1 or above `kMaximumBitmapSide`.
  static std::unique_ptr<CGContext> createBitmap(std::int64_t width, std::int64_t height);
  ~CGContext();
  CGContext(const CGContext&) = delete;
  CGContext& operator=(const CGContext&) = delete;

  std::int64_t width() const { return width_; }
  std::int64_t height() const { return height_; }

  void setInterpolationQuality(CGInterpolationQuality quality) { quality_ = quality; }
  // Draws `image` stretched into `rect`.
  void drawImage(const CGImage& image, Foundation::CGRect rect);
  // Fills a rounded rectangle with a vertical linear gradient from `top` to
  // `bottom`.
  void fillRoundedRectWithVerticalGradient(Foundation::CGRect rect, double cornerRadius, CGColor top, CGColor bottom);

  // The pixels drawn so far as an image; nothing when the surface failed.
  std::shared_ptr<const CGImage> makeImage() const;

  // Cairo's context, for the text lines of this module.
  void* cairoContext() const { return cairo_; }

 private:
  CGContext(std::int64_t width, std::int64_t height, void* surface, void* cairo);

  std::int64_t width_;
  std::int64_t height_;
  void* surface_;
  void* cairo_;
  CGInterpolationQuality quality_ = CGInterpolationQuality::medium;
};

// One line of text in one font size (a text line of the platform's text
// layout), laid out by Pango in the system's sans-serif font, with colour
// emoji from the installed emoji font. Immutable; any thread.
class CTLine {
 public:
  CTLine(std::string text, double fontSize);
  ~CTLine();
  CTLine(const CTLine&) = delete;
  CTLine& operator=(const CTLine&) = delete;

  // The bounds of the drawn glyphs (ink), relative to the line's origin on
  // its baseline, y upwards; an empty rectangle when nothing is drawn.
  Foundation::CGRect imageBounds() const;
  // The typographic width, ascent and descent.
  double typographicWidth() const;
  double ascent() const;
  double descent() const;

  // Draws the line with its origin at `position` (bottom-left coordinates).
  void draw(CGContext& context, Foundation::CGPoint position) const;

 private:
  void* layout_;
  void* fontMap_;
  void* pangoContext_;
};

}  // namespace CoreGraphics
