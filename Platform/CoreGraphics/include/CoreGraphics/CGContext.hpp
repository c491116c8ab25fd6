#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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

// The weight of drawn text (the platform's font weights the system uses).
enum class CGFontWeight : std::uint8_t { regular, medium, semibold, bold };
// Where text sits across its rectangle.
enum class CGTextAlignment : std::uint8_t { natural, centred };

// How `CGContext::drawText` draws: the system font at `fontSize` points
// (pixels of the context) in `weight` and `color`, aligned in the
// rectangle.
struct CGTextStyle {
  double fontSize = 12;
  CGFontWeight weight = CGFontWeight::regular;
  CGColor color;
  CGTextAlignment alignment = CGTextAlignment::natural;
};

// A shadow cast by what is filled or drawn: `offset` in the context's
// coordinates (y up, so (0, -8) falls below), `blur` the platform's blur
// (a Gaussian of σ = blur / 2), `color`.
struct CGShadow {
  Foundation::CGSize offset;
  double blur = 0;
  CGColor color{0, 0, 0, 1.0 / 3.0};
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

  // --- The graphics state --------------------------------------------------
  // Saves and restores the whole state: clip, colours, line width, alpha,
  // shadow. A restore without a save does nothing.
  void saveGState();
  void restoreGState();
  std::size_t gStateDepth() const { return states_.size(); }

  void setFillColor(CGColor color) { state_.fill = color; }
  void setStrokeColor(CGColor color) { state_.stroke = color; }
  void setLineWidth(double width) { state_.lineWidth = width; }
  // The alpha every later drawing is multiplied by, kept within 0…1 (a
  // value that is not a number is 0).
  void setAlpha(double alpha);
  // The shadow of every later fill and image (nothing: none).
  void setShadow(std::optional<CGShadow> shadow) { state_.shadow = shadow; }

  // --- The current path -------------------------------------------------------
  void beginPath();
  void moveTo(Foundation::CGPoint point);
  void addLineTo(Foundation::CGPoint point);
  void closePath();
  void addRect(Foundation::CGRect rect);
  // A rectangle with corners of `radius` (at most half the shorter side).
  void addRoundedRect(Foundation::CGRect rect, double radius);
  void addEllipseInRect(Foundation::CGRect rect);
  // Intersects the clip with the current path (non-zero winding) and ends
  // the path.
  void clip();
  // Fills the current path (non-zero winding) with the fill colour, its
  // shadow first, and ends the path.
  void fillPath();
  // Strokes the current path with the stroke colour and line width and
  // ends the path.
  void strokePath();
  void fillRect(Foundation::CGRect rect);
  void fillEllipseInRect(Foundation::CGRect rect);

  // Draws `text` in `rect` from its top, wrapped at its width and clipped
  // to it, laid out by Pango in the system's sans-serif font.
  void drawText(const std::string& text, Foundation::CGRect rect, const CGTextStyle& style);

  // The pixels drawn so far as an image; nothing when the surface failed.
  std::shared_ptr<const CGImage> makeImage() const;

  // Cairo's context, for the text lines of this module.
  void* cairoContext() const { return cairo_; }

 private:
  CGContext(std::int64_t width, std::int64_t height, void* surface, void* cairo);

  // What Cairo does not keep of the graphics state.
  struct State {
    CGColor fill{0, 0, 0, 1};
    CGColor stroke{0, 0, 0, 1};
    double lineWidth = 1;
    double alpha = 1;
    std::optional<CGShadow> shadow;
  };
  // Paints the current path's fill as a blurred shadow (the path stays).
  void paintShadowOfPath();

  std::int64_t width_;
  std::int64_t height_;
  void* surface_;
  void* cairo_;
  CGInterpolationQuality quality_ = CGInterpolationQuality::medium;
  State state_;
  std::vector<State> states_;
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
