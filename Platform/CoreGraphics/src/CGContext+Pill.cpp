/*
 * Fills and strokes rounded rectangles and draws text straight on a context's Cairo handle, with
 * colours given by the caller; the alpha, fill and shadow set on the `CGContext` play no part.
 * Each drawing call sits between cairo_save and cairo_restore, so source, line width and matrix
 * come back afterwards, while a fill or stroke clears the current path. A `PillTextLine` lays its
 * text out once without any context, so callers can measure it before choosing where `draw` should
 * put it.
 */
#include "CoreGraphics/CGContext+Pill.hpp"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <numbers>

namespace CoreGraphics {

namespace {

cairo_t* pillCairo(CGContext& context) { return static_cast<cairo_t*>(context.cairoContext()); }

// The path of a rounded rectangle; a radius beyond half the shorter side
// (or a negative or non-finite one) is clamped.
void pillRoundedRectPath(cairo_t* cairo, Foundation::CGRect rect, double radius) {
  double x = std::min(rect.origin.x, rect.origin.x + rect.size.width);
  double y = std::min(rect.origin.y, rect.origin.y + rect.size.height);
  double w = rect.width();
  double h = rect.height();
  double limit = std::min(w, h) / 2;
  // An 80 × 24 rectangle with radius 50 gets r = 12. An infinite radius gives square corners, not
  // the roundest ones: with r = 0 each arc shrinks to the corner point itself.
  double r = std::isfinite(radius) ? std::clamp(radius, 0.0, limit) : 0.0;
  cairo_new_sub_path(cairo);
  cairo_arc(cairo, x + w - r, y + r, r, -std::numbers::pi / 2, 0);
  cairo_arc(cairo, x + w - r, y + h - r, r, 0, std::numbers::pi / 2);
  cairo_arc(cairo, x + r, y + h - r, r, std::numbers::pi / 2, std::numbers::pi);
  cairo_arc(cairo, x + r, y + r, r, std::numbers::pi, 3 * std::numbers::pi / 2);
  cairo_close_path(cairo);
}

void pillSetColor(cairo_t* cairo, CGColor color) {
  cairo_set_source_rgba(cairo, color.red, color.green, color.blue, color.alpha);
}

}  // namespace

void fillPillRoundedRect(CGContext& context, Foundation::CGRect rect, double cornerRadius, CGColor color) {
  auto* cairo = pillCairo(context);
  cairo_save(cairo);
  pillRoundedRectPath(cairo, rect, cornerRadius);
  pillSetColor(cairo, color);
  cairo_fill(cairo);
  cairo_restore(cairo);
}

void strokePillRoundedRect(CGContext& context, Foundation::CGRect rect, double cornerRadius, double lineWidth,
                           CGColor color) {
  auto* cairo = pillCairo(context);
  cairo_save(cairo);
  pillRoundedRectPath(cairo, rect, cornerRadius);
  // The line is centred on the path, so a width of 2 reaches 1 beyond the rectangle. A width of 0,
  // also used for negative and non-finite ones, paints nothing.
  cairo_set_line_width(cairo, std::isfinite(lineWidth) ? std::max(0.0, lineWidth) : 0.0);
  pillSetColor(cairo, color);
  cairo_stroke(cairo);
  cairo_restore(cairo);
}

// The line owns the font map, the Pango context and the layout, and the destructor releases all
// three. With no width set on the layout, the text does not wrap.
PillTextLine::PillTextLine(std::string text, double fontSize, bool medium) {
  auto* fontMap = pango_cairo_font_map_new();
  auto* context = pango_font_map_create_context(fontMap);
  auto* layout = pango_layout_new(context);
  pango_layout_set_text(layout, text.c_str(), static_cast<int>(std::min<std::size_t>(text.size(), INT32_MAX)));
  auto* description = pango_font_description_from_string("Sans");
  pango_font_description_set_weight(description, medium ? PANGO_WEIGHT_MEDIUM : PANGO_WEIGHT_NORMAL);
  // Pango's absolute size is in device units times PANGO_SCALE; sizes
  // beyond its integer range are no size a bitmap here can show.
  auto scaled = std::clamp(std::isfinite(fontSize) ? fontSize : 0.0, 0.0, 100000.0) * PANGO_SCALE;
  pango_font_description_set_absolute_size(description, scaled);
  pango_layout_set_font_description(layout, description);
  pango_font_description_free(description);
  // Digits of one width, so a running clock does not jitter.
  auto* attributes = pango_attr_list_new();
  // The list takes over the attribute, and the layout holds its own reference to the list, so just
  // the list is released here.
  pango_attr_list_insert(attributes, pango_attr_font_features_new("tnum"));
  pango_layout_set_attributes(layout, attributes);
  pango_attr_list_unref(attributes);
  fontMap_ = fontMap;
  pangoContext_ = context;
  layout_ = layout;
}

PillTextLine::~PillTextLine() {
  g_object_unref(static_cast<PangoLayout*>(layout_));
  g_object_unref(static_cast<PangoContext*>(pangoContext_));
  g_object_unref(static_cast<PangoFontMap*>(fontMap_));
}

// Uses the logical extents, not the inked ones, so the space around the glyphs counts; 1536 Pango
// units are 1.5.
double PillTextLine::width() const {
  PangoRectangle logical{};
  pango_layout_get_extents(static_cast<PangoLayout*>(layout_), nullptr, &logical);
  return static_cast<double>(logical.width) / PANGO_SCALE;
}

double PillTextLine::height() const {
  PangoRectangle logical{};
  pango_layout_get_extents(static_cast<PangoLayout*>(layout_), nullptr, &logical);
  return static_cast<double>(logical.height) / PANGO_SCALE;
}

// `origin` is the bottom left of the line box: with y = 10 and a height of 18, Pango starts at y =
// 28 and works down. Although const, this updates the shared layout, so two draws of one line must
// not overlap.
void PillTextLine::draw(CGContext& context, Foundation::CGPoint origin, CGColor color) const {
  auto* cairo = pillCairo(context);
  cairo_save(cairo);
  // Text is laid out downwards from the line box's top: undo the context's
  // flip at that top.
  cairo_translate(cairo, origin.x, origin.y + height());
  cairo_scale(cairo, 1, -1);
  pillSetColor(cairo, color);
  auto* layout = static_cast<PangoLayout*>(layout_);
  // The layout was made without a Cairo target. It has to take on this one's matrix and font
  // options once the flip is set, then drop its cached measurements, before it is shown.
  pango_cairo_update_context(cairo, pango_layout_get_context(layout));
  pango_layout_context_changed(layout);
  pango_cairo_show_layout(cairo, layout);
  cairo_restore(cairo);
}

}  // namespace CoreGraphics
