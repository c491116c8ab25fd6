#pragma once

#include <string>

#include "CoreGraphics/CGContext.hpp"
#include "Foundation/Geometry.hpp"

namespace CoreGraphics {

// The drawing a small status pill needs (a rounded bar and its label):
// solid rounded rectangles, filled and stroked, and one line of text in the
// system font with digits of one width, in a colour. Platform coordinates
// (origin bottom left).

// Fills the rounded rectangle `rect` (corner radius clamped to half the
// shorter side) with `color`.
void fillPillRoundedRect(CGContext& context, Foundation::CGRect rect, double cornerRadius, CGColor color);
// Strokes the outline of the rounded rectangle `rect` with `lineWidth`.
void strokePillRoundedRect(CGContext& context, Foundation::CGRect rect, double cornerRadius, double lineWidth,
                           CGColor color);

// One line of text in the system's sans-serif font at `fontSize`, medium
// or regular weight, with tabular (monospaced) digits. Immutable; one
// thread at a time.
class PillTextLine {
 public:
  PillTextLine(std::string text, double fontSize, bool medium);
  ~PillTextLine();
  PillTextLine(const PillTextLine&) = delete;
  PillTextLine& operator=(const PillTextLine&) = delete;

  // The typographic width and the line's height (ascent and descent).
  double width() const;
  double height() const;
  // Draws the line in `color` with the bottom-left corner of its line box
  // at `origin`.
  void draw(CGContext& context, Foundation::CGPoint origin, CGColor color) const;

 private:
  void* layout_;
  void* fontMap_;
  void* pangoContext_;
};

}  // namespace CoreGraphics
