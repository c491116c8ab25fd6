// The graphics state, paths, clipping, fills, strokes, shadows and text
// of a bitmap context, over Cairo and Pango; the shadows' blur is pixman's.
#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <vector>

#include "CoreGraphics/CGBlur.hpp"
#include "CoreGraphics/CGContext.hpp"

namespace CoreGraphics {

namespace {

cairo_t* drawingCairo(void* context) { return static_cast<cairo_t*>(context); }

// NaN has to be caught first, since std::clamp hands it back unchanged; an infinite value ends at
// 0 or 1.
double unitValue(double value) { return std::isnan(value) ? 0.0 : std::clamp(value, 0.0, 1.0); }

// The colour's alpha is clamped first and then scaled, so a half-transparent colour (0.5) under a
// context alpha of 0.5 paints at 0.25. Callers pass `state_.alpha`, or 1 where the context's alpha
// is applied later.
void setDrawingSource(cairo_t* cairo, CGColor color, double alpha) {
  cairo_set_source_rgba(cairo, unitValue(color.red), unitValue(color.green), unitValue(color.blue),
                        unitValue(color.alpha) * alpha);
}

PangoWeight pangoWeight(CGFontWeight weight) {
  switch (weight) {
    case CGFontWeight::regular:
      return PANGO_WEIGHT_NORMAL;
    case CGFontWeight::medium:
      return PANGO_WEIGHT_MEDIUM;
    case CGFontWeight::semibold:
      return PANGO_WEIGHT_SEMIBOLD;
    case CGFontWeight::bold:
      return PANGO_WEIGHT_BOLD;
  }
  // Reached just for a value that names none of the enumerators.
  return PANGO_WEIGHT_NORMAL;
}

// Lengths and coordinates beyond this many pixels draw nothing a bitmap
// here can hold; Cairo's fixed-point numbers would overflow past them.
constexpr double kLargestDrawingCoordinate = 1e6;

bool drawable(double value) { return std::isfinite(value) && std::abs(value) <= kLargestDrawingCoordinate; }
// The four numbers are tested one by one, so the far edge may still lie at 2e6 (1e6 + 1e6). That
// is within the roughly 8.39 million that Cairo's 24.8 fixed-point coordinates hold.
bool drawable(Foundation::CGRect rect) {
  return drawable(rect.origin.x) && drawable(rect.origin.y) && drawable(rect.size.width) && drawable(rect.size.height);
}

}  // namespace

// Cairo's own stack and `states_` grow and shrink together: Cairo keeps the clip and the matrix,
// `state_` the alpha, colours, line width and shadow. The current path belongs to neither, so it
// survives both a save and a restore.
void CGContext::saveGState() {
  cairo_save(drawingCairo(cairo_));
  states_.push_back(state_);
}

void CGContext::restoreGState() {
  // An unmatched restore has to stop here: cairo_restore without a save puts the Cairo context
  // into an error state that it never leaves, and later drawing would do nothing.
  if (states_.empty()) return;
  cairo_restore(drawingCairo(cairo_));
  state_ = states_.back();
  states_.pop_back();
}

void CGContext::setAlpha(double alpha) { state_.alpha = unitValue(alpha); }

void CGContext::beginPath() { cairo_new_path(drawingCairo(cairo_)); }

// A point that is not drawable is skipped and the path stays as it was, so the next line starts
// from the previous current point.
void CGContext::moveTo(Foundation::CGPoint point) {
  if (!drawable(point.x) || !drawable(point.y)) return;
  cairo_move_to(drawingCairo(cairo_), point.x, point.y);
}

void CGContext::addLineTo(Foundation::CGPoint point) {
  if (!drawable(point.x) || !drawable(point.y)) return;
  cairo_line_to(drawingCairo(cairo_), point.x, point.y);
}

void CGContext::closePath() { cairo_close_path(drawingCairo(cairo_)); }

void CGContext::addRect(Foundation::CGRect rect) {
  if (!drawable(rect)) return;
  cairo_rectangle(drawingCairo(cairo_), rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
}

// Negative sizes are turned into the same rectangle with positive ones, and the radius is held to
// half the shorter side: 100 × 20 with radius 30 gets r = 10, which makes both ends half circles.
void CGContext::addRoundedRect(Foundation::CGRect rect, double radius) {
  if (!drawable(rect) || !drawable(radius)) return;
  auto* cairo = drawingCairo(cairo_);
  auto x = std::min(rect.origin.x, rect.origin.x + rect.size.width);
  auto y = std::min(rect.origin.y, rect.origin.y + rect.size.height);
  auto w = std::abs(rect.size.width);
  auto h = std::abs(rect.size.height);
  auto r = std::clamp(radius, 0.0, std::min(w, h) / 2);
  if (r <= 0) {
    cairo_rectangle(cairo, x, y, w, h);
    return;
  }
  constexpr double kQuarter = std::numbers::pi / 2;
  // Without a new subpath the first arc would be joined by a line to whatever point the path ended
  // on. The later arcs rely on that same joining: it draws the straight sides between the corners.
  cairo_new_sub_path(cairo);
  cairo_arc(cairo, x + w - r, y + r, r, -kQuarter, 0);
  cairo_arc(cairo, x + w - r, y + h - r, r, 0, kQuarter);
  cairo_arc(cairo, x + r, y + h - r, r, kQuarter, 2 * kQuarter);
  cairo_arc(cairo, x + r, y + r, r, 2 * kQuarter, 3 * kQuarter);
  cairo_close_path(cairo);
}

// The ellipse is a unit circle under a scaled matrix. The size test comes first because a scale of
// 0 would leave Cairo with a matrix it cannot invert, which is a lasting error.
void CGContext::addEllipseInRect(Foundation::CGRect rect) {
  if (!drawable(rect) || rect.width() <= 0 || rect.height() <= 0) return;
  auto* cairo = drawingCairo(cairo_);
  cairo_matrix_t matrix;
  cairo_get_matrix(cairo, &matrix);
  cairo_new_sub_path(cairo);
  cairo_translate(cairo, Foundation::CGRectGetMidX(rect), Foundation::CGRectGetMidY(rect));
  cairo_scale(cairo, rect.width() / 2, rect.height() / 2);
  cairo_arc(cairo, 0, 0, 1, 0, 2 * std::numbers::pi);
  cairo_close_path(cairo);
  // Cairo has already transformed the points, so the ellipse keeps its shape when the matrix is
  // put back. If the scale stayed, a later stroke's line width would be stretched with it.
  cairo_set_matrix(cairo, &matrix);
}

// Intersects the clip with the path and clears the path. A clip can just shrink, so widening it
// again takes a `restoreGState` to a state saved earlier.
void CGContext::clip() {
  auto* cairo = drawingCairo(cairo_);
  cairo_set_fill_rule(cairo, CAIRO_FILL_RULE_WINDING);
  cairo_clip(cairo);
}

// Requires `state_.shadow` to hold a value, which `fillPath` checks. The path is drawn on a
// surface of its own, blurred there and painted back at the offset; the context's path is left in
// place for the fill that follows.
void CGContext::paintShadowOfPath() {
  auto* cairo = drawingCairo(cairo_);
  const auto& shadow = *state_.shadow;
  if (!drawable(shadow.offset.width) || !drawable(shadow.offset.height) || !drawable(shadow.blur)) return;
  // The path's extent in the device's pixels (y down), grown by the blur.
  double x1 = 0;
  double y1 = 0;
  double x2 = 0;
  double y2 = 0;
  cairo_fill_extents(cairo, &x1, &y1, &x2, &y2);
  cairo_user_to_device(cairo, &x1, &y1);
  cairo_user_to_device(cairo, &x2, &y2);
  // The blur radius is twice the Gaussian's sigma, and the margin covers three sigmas plus a
  // pixel: blur 10 gives sigma 5 and margin 16.
  auto sigma = std::max(shadow.blur, 0.0) / 2;
  auto margin = std::ceil(3 * sigma) + 1;
  // The context's flip swaps the order of the two y values (on a bitmap 100 high, 10 and 30 become
  // 90 and 70), hence the min and max.
  auto left = std::floor(std::min(x1, x2)) - margin;
  auto top = std::floor(std::min(y1, y2)) - margin;
  auto right = std::ceil(std::max(x1, x2)) + margin;
  auto bottom = std::ceil(std::max(y1, y2)) + margin;
  // Only what can land on the bitmap is drawn.
  auto dx = shadow.offset.width;
  // The offset is measured with y upwards, device rows run downwards: a height of -3 moves the
  // shadow 3 rows down.
  auto dy = -shadow.offset.height;
  // A shape pixel at x lands at x + dx, so those between -dx and width - dx are visible; the
  // margin keeps the neighbours that blur into them. With width 200, dx 10 and margin 16, the kept
  // range is -26 to 206.
  left = std::max(left, -dx - margin);
  top = std::max(top, -dy - margin);
  right = std::min(right, static_cast<double>(width_) - dx + margin);
  bottom = std::min(bottom, static_cast<double>(height_) - dy + margin);
  auto w = static_cast<std::int64_t>(right - left);
  auto h = static_cast<std::int64_t>(bottom - top);
  if (w < 1 || h < 1 || w > kMaximumBitmapSide || h > kMaximumBitmapSide) return;

  auto* shape = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(w), static_cast<int>(h));
  auto* shapeCairo = cairo_create(shape);
  cairo_matrix_t matrix;
  cairo_get_matrix(cairo, &matrix);
  // Shifting the copied matrix puts device pixel (left, top) at the surface's corner. It must be
  // set before the path is appended, because cairo_copy_path gives user coordinates.
  matrix.x0 -= left;
  matrix.y0 -= top;
  cairo_set_matrix(shapeCairo, &matrix);
  auto* path = cairo_copy_path(cairo);
  cairo_append_path(shapeCairo, path);
  cairo_path_destroy(path);
  cairo_set_fill_rule(shapeCairo, CAIRO_FILL_RULE_WINDING);
  // Full alpha here, as `state_.alpha` is applied when the shape is painted back; using it twice
  // would turn 0.5 into 0.25.
  setDrawingSource(shapeCairo, shadow.color, 1);
  cairo_fill(shapeCairo);
  cairo_destroy(shapeCairo);
  cairo_surface_flush(shape);

  if (sigma > 0) {
    // Cairo's ARGB words and the blur's RGBA bytes differ only in the
    // order of the colour channels, which a blur treats alike.
    auto stride = cairo_image_surface_get_stride(shape);
    auto* bytes = cairo_image_surface_get_data(shape);
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(w * h * 4));
    // Copied row by row, since Cairo's stride may be longer than the 4 × w bytes that
    // `gaussianBlur` expects.
    for (std::int64_t y = 0; y < h; ++y) {
      std::memcpy(pixels.data() + y * w * 4, bytes + y * stride, static_cast<std::size_t>(w * 4));
    }
    auto blurred = gaussianBlur(pixels, w, h, sigma, CGBlurEdge::transparent, 0, 0, w, h);
    // An empty result means the blur was refused or failed; the shape is then painted with sharp
    // edges.
    if (!blurred.empty()) {
      for (std::int64_t y = 0; y < h; ++y) {
        std::memcpy(bytes + y * stride, blurred.data() + y * w * 4, static_cast<std::size_t>(w * 4));
      }
    }
    cairo_surface_mark_dirty(shape);
  }

  cairo_save(cairo);
  // `left` and `top` are device pixels, so the context's matrix must not apply to them. Its clip
  // still does.
  cairo_identity_matrix(cairo);
  cairo_set_source_surface(cairo, shape, left + dx, top + dy);
  cairo_paint_with_alpha(cairo, state_.alpha);
  cairo_restore(cairo);
  cairo_surface_destroy(shape);
}

// The order matters: the shadow reads the path and cairo_fill clears it. The winding rule is set
// first because the extents measured for the shadow depend on it too.
void CGContext::fillPath() {
  auto* cairo = drawingCairo(cairo_);
  cairo_set_fill_rule(cairo, CAIRO_FILL_RULE_WINDING);
  if (state_.shadow) paintShadowOfPath();
  setDrawingSource(cairo, state_.fill, state_.alpha);
  cairo_fill(cairo);
}

void CGContext::strokePath() {
  auto* cairo = drawingCairo(cairo_);
  if (!drawable(state_.lineWidth) || state_.lineWidth <= 0) {
    // Clears the path as cairo_stroke would have, so that it does not leak into the next shape.
    cairo_new_path(cairo);
    return;
  }
  cairo_set_line_width(cairo, state_.lineWidth);
  setDrawingSource(cairo, state_.stroke, state_.alpha);
  cairo_stroke(cairo);
}

// Drops any path under construction. A rectangle that `addRect` rejects leaves the path empty, and
// nothing is painted.
void CGContext::fillRect(Foundation::CGRect rect) {
  beginPath();
  addRect(rect);
  fillPath();
}

void CGContext::fillEllipseInRect(Foundation::CGRect rect) {
  beginPath();
  addEllipseInRect(rect);
  fillPath();
}

// Wraps the text to the rectangle's width and cuts off what runs past its edges. The current path
// is lost, as cairo_restore does not bring it back.
void CGContext::drawText(const std::string& text, Foundation::CGRect rect, const CGTextStyle& style) {
  if (!drawable(rect) || rect.width() <= 0 || rect.height() <= 0 || text.empty()) return;
  if (!std::isfinite(style.fontSize) || style.fontSize <= 0) return;
  auto* cairo = drawingCairo(cairo_);
  cairo_save(cairo);
  cairo_new_path(cairo);
  cairo_rectangle(cairo, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
  cairo_clip(cairo);
  // Text is laid out downwards from the rectangle's top.
  cairo_translate(cairo, Foundation::CGRectGetMinX(rect), Foundation::CGRectGetMaxY(rect));
  cairo_scale(cairo, 1, -1);
  auto* layout = pango_cairo_create_layout(cairo);
  pango_layout_set_text(layout, text.c_str(), static_cast<int>(std::min<std::size_t>(text.size(), INT32_MAX)));
  // Pango counts in 1/1024 of a unit: 200 becomes 204800. The largest drawable width, 1e6, gives
  // about 1.02e9 and still fits an int.
  pango_layout_set_width(layout, static_cast<int>(rect.width() * PANGO_SCALE));
  pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  pango_layout_set_alignment(layout,
                             style.alignment == CGTextAlignment::centred ? PANGO_ALIGN_CENTER : PANGO_ALIGN_LEFT);
  auto* description = pango_font_description_from_string("Sans");
  pango_font_description_set_weight(description, pangoWeight(style.weight));
  pango_font_description_set_absolute_size(description, std::min(style.fontSize, 100000.0) * PANGO_SCALE);
  pango_layout_set_font_description(layout, description);
  // The layout has taken its own copy of the description.
  pango_font_description_free(description);
  setDrawingSource(cairo, style.color, state_.alpha);
  pango_cairo_show_layout(cairo, layout);
  g_object_unref(layout);
  cairo_restore(cairo);
}

}  // namespace CoreGraphics
