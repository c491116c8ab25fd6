/*
 * Creates bitmap contexts on Cairo image surfaces, draws images, gradients and Pango text into
 * them, and copies the result out as a `CGImage`. `createBitmap` flips the y axis so that the
 * origin is at the bottom left; images and text, which run from the top down, are flipped back
 * locally between a save and a restore. Pixels change layout at two points, packed from R, G, B, A
 * bytes into Cairo's words in `drawImage` and unpacked in `makeImage`; both layouts are
 * premultiplied, so no colour is recomputed. A `CTLine` belongs to no context and can be measured
 * before it is drawn.
 */
#include "CoreGraphics/CGContext.hpp"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>

namespace CoreGraphics {

namespace {

cairo_t* cgCairo(void* context) { return static_cast<cairo_t*>(context); }
cairo_surface_t* cgSurface(void* surface) { return static_cast<cairo_surface_t*>(surface); }

// Cairo's ARGB32 is one native-endian 32-bit word per pixel, premultiplied.
std::uint32_t cgPackedPixel(const std::uint8_t* rgba) {
  // The bytes 11, 22, 33, 44 (hexadecimal; R, G, B, A) become the word 44112233. `makeImage` does
  // the reverse, so the two must change together.
  return (static_cast<std::uint32_t>(rgba[3]) << 24U) | (static_cast<std::uint32_t>(rgba[0]) << 16U) |
         (static_cast<std::uint32_t>(rgba[1]) << 8U) | static_cast<std::uint32_t>(rgba[2]);
}

cairo_filter_t cgFilter(CGInterpolationQuality quality) {
  switch (quality) {
    case CGInterpolationQuality::none:
      return CAIRO_FILTER_NEAREST;
    case CGInterpolationQuality::low:
      return CAIRO_FILTER_FAST;
    case CGInterpolationQuality::medium:
      return CAIRO_FILTER_GOOD;
    case CGInterpolationQuality::high:
      return CAIRO_FILTER_BEST;
  }
  return CAIRO_FILTER_GOOD;
}

}  // namespace

// Returns null for a side out of range or when Cairo fails. The range check also keeps the casts
// to int and the later width × height × 4 from overflowing.
std::unique_ptr<CGContext> CGContext::createBitmap(std::int64_t width, std::int64_t height) {
  if (width < 1 || height < 1 || width > kMaximumBitmapSide || height > kMaximumBitmapSide) return nullptr;
  auto* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(width), static_cast<int>(height));
  // Cairo reports failure through an object in an error state, not a null pointer, so the status
  // is what to test, and the failed object is released too.
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  auto* cairo = cairo_create(surface);
  if (cairo_status(cairo) != CAIRO_STATUS_SUCCESS) {
    cairo_destroy(cairo);
    cairo_surface_destroy(surface);
    return nullptr;
  }
  // The platform's origin is the bottom left.
  cairo_translate(cairo, 0, static_cast<double>(height));
  // Together with the translation this maps y to height - y: on a bitmap 100 high, y = 30 lies 70
  // down from the top.
  cairo_scale(cairo, 1, -1);
  return std::unique_ptr<CGContext>(new CGContext(width, height, surface, cairo));
}

CGContext::CGContext(std::int64_t width, std::int64_t height, void* surface, void* cairo)
    : width_(width), height_(height), surface_(surface), cairo_(cairo) {}

CGContext::~CGContext() {
  // The Cairo context holds its own reference to the surface, and the second call drops the one
  // kept from `createBitmap`.
  cairo_destroy(cgCairo(cairo_));
  cairo_surface_destroy(cgSurface(surface_));
}

// Copies the image to a temporary Cairo surface on each call and scales that to the rectangle,
// using `quality_` and `state_.alpha`. An empty rectangle returns early, as it would mean a scale
// of 0, which Cairo treats as an error.
void CGContext::drawImage(const CGImage& image, Foundation::CGRect rect) {
  if (rect.width() <= 0 || rect.height() <= 0) return;
  auto* source = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(image.width()),
                                            static_cast<int>(image.height()));
  if (cairo_surface_status(source) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(source);
    return;
  }
  // Writing to the bytes directly needs a flush before and a mark_dirty after, or Cairo may work
  // from stale contents.
  cairo_surface_flush(source);
  auto* bytes = cairo_image_surface_get_data(source);
  auto stride = cairo_image_surface_get_stride(source);
  for (std::int64_t y = 0; y < image.height(); ++y) {
    // The stride is in bytes, so the row is located before the cast to words.
    auto* row = reinterpret_cast<std::uint32_t*>(bytes + y * stride);  // NOLINT: Cairo's rows are 32-bit words
    const auto* rgba = image.pixels().data() + y * image.bytesPerRow();
    for (std::int64_t x = 0; x < image.width(); ++x) row[x] = cgPackedPixel(rgba + x * 4);
  }
  cairo_surface_mark_dirty(source);

  auto* cairo = cgCairo(cairo_);
  cairo_save(cairo);
  auto minX = std::min(rect.origin.x, rect.origin.x + rect.size.width);
  auto minY = std::min(rect.origin.y, rect.origin.y + rect.size.height);
  // The image's top row goes to the rectangle's top (the larger y).
  cairo_translate(cairo, minX, minY + rect.height());
  // From here on, units are image pixels. A 100 × 50 image drawn to 200 × 100 at (10, 20) is
  // scaled by 2 and -2: its top edge lies at y = 120, its bottom edge at 20.
  cairo_scale(cairo, rect.width() / static_cast<double>(image.width()),
              -rect.height() / static_cast<double>(image.height()));
  cairo_set_source_surface(cairo, source, 0, 0);
  auto* pattern = cairo_get_source(cairo);
  cairo_pattern_set_filter(pattern, cgFilter(quality_));
  // Repeating the edge pixels stops the filter from mixing transparency into the image's border
  // when it is scaled. It also makes the source endless, so the clip below is what confines the
  // paint to the rectangle.
  cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
  cairo_rectangle(cairo, 0, 0, static_cast<double>(image.width()), static_cast<double>(image.height()));
  cairo_clip(cairo);
  cairo_paint_with_alpha(cairo, state_.alpha);
  cairo_restore(cairo);
  cairo_surface_destroy(source);
}

// Paints with the two given colours alone; `state_.alpha`, the fill colour and the shadow are not
// applied.
void CGContext::fillRoundedRectWithVerticalGradient(Foundation::CGRect rect, double cornerRadius, CGColor top,
                                                    CGColor bottom) {
  auto* cairo = cgCairo(cairo_);
  auto x = rect.origin.x;
  auto y = rect.origin.y;
  auto w = rect.width();
  auto h = rect.height();
  auto r = std::min(cornerRadius, std::min(w, h) / 2);
  cairo_save(cairo);
  // Starts apart from any earlier point; each further arc is joined to the one before by a
  // straight side.
  cairo_new_sub_path(cairo);
  constexpr double kQuarter = std::numbers::pi / 2;
  cairo_arc(cairo, x + w - r, y + r, r, -kQuarter, 0);
  cairo_arc(cairo, x + w - r, y + h - r, r, 0, kQuarter);
  cairo_arc(cairo, x + r, y + h - r, r, kQuarter, 2 * kQuarter);
  cairo_arc(cairo, x + r, y + r, r, 2 * kQuarter, 3 * kQuarter);
  cairo_close_path(cairo);
  // y grows upwards here: the top colour sits at the larger y.
  auto* gradient = cairo_pattern_create_linear(0, y + h, 0, y);
  // Offset 0 is the start of the gradient's line, at y + h: for y = 10 and h = 30, `top` is at 40
  // and `bottom` at 10.
  cairo_pattern_add_color_stop_rgba(gradient, 0, top.red, top.green, top.blue, top.alpha);
  cairo_pattern_add_color_stop_rgba(gradient, 1, bottom.red, bottom.green, bottom.blue, bottom.alpha);
  cairo_set_source(cairo, gradient);
  cairo_fill(cairo);
  // The Cairo context took its own reference when the source was set.
  cairo_pattern_destroy(gradient);
  cairo_restore(cairo);
}

// Returns a copy, so later drawing does not change the image; null when the surface is in an error
// state.
std::shared_ptr<const CGImage> CGContext::makeImage() const {
  auto* surface = cgSurface(surface_);
  // Finishes pending drawing before the bytes are read directly.
  cairo_surface_flush(surface);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) return nullptr;
  const auto* bytes = cairo_image_surface_get_data(surface);
  auto stride = cairo_image_surface_get_stride(surface);
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width_ * height_ * 4));
  for (std::int64_t y = 0; y < height_; ++y) {
    std::uint32_t word = 0;
    for (std::int64_t x = 0; x < width_; ++x) {
      std::memcpy(&word, bytes + y * stride + x * 4, sizeof word);
      auto* out = pixels.data() + (y * width_ + x) * 4;
      out[0] = static_cast<std::uint8_t>(word >> 16U);
      out[1] = static_cast<std::uint8_t>(word >> 8U);
      out[2] = static_cast<std::uint8_t>(word);
      out[3] = static_cast<std::uint8_t>(word >> 24U);
    }
  }
  return CGImage::make(width_, height_, std::move(pixels));
}

CTLine::CTLine(std::string text, double fontSize) {
  auto* fontMap = pango_cairo_font_map_new();
  auto* context = pango_font_map_create_context(fontMap);
  auto* layout = pango_layout_new(context);
  pango_layout_set_text(layout, text.c_str(), static_cast<int>(std::min<std::size_t>(text.size(), INT32_MAX)));
  auto* description = pango_font_description_from_string("Sans");
  // Pango's absolute size is in device units times PANGO_SCALE; sizes
  // beyond its integer range are no size a bitmap here can show.
  auto scaled = std::clamp(fontSize, 0.0, 100000.0) * PANGO_SCALE;
  pango_font_description_set_absolute_size(description, std::isfinite(scaled) ? scaled : 0.0);
  pango_layout_set_font_description(layout, description);
  pango_font_description_free(description);
  fontMap_ = fontMap;
  pangoContext_ = context;
  layout_ = layout;
}

CTLine::~CTLine() {
  g_object_unref(static_cast<PangoLayout*>(layout_));
  g_object_unref(static_cast<PangoContext*>(pangoContext_));
  g_object_unref(static_cast<PangoFontMap*>(fontMap_));
}

// The inked area relative to the baseline, in whole pixels; empty when nothing is inked, as with
// spaces. With the baseline 12 below the top and ink from 3 to 14, y is 12 - 14 = -2: the glyphs
// reach 2 below the baseline.
Foundation::CGRect CTLine::imageBounds() const {
  PangoRectangle ink{};
  pango_layout_get_pixel_extents(static_cast<PangoLayout*>(layout_), &ink, nullptr);
  if (ink.width <= 0 || ink.height <= 0) return {};
  auto baseline = static_cast<double>(pango_layout_get_baseline(static_cast<PangoLayout*>(layout_))) / PANGO_SCALE;
  // Pango measures downwards from the layout's top; the platform upwards
  // from the baseline.
  return {{static_cast<double>(ink.x), baseline - static_cast<double>(ink.y + ink.height)},
          {static_cast<double>(ink.width), static_cast<double>(ink.height)}};
}

double CTLine::typographicWidth() const {
  PangoRectangle logical{};
  pango_layout_get_extents(static_cast<PangoLayout*>(layout_), nullptr, &logical);
  return static_cast<double>(logical.width) / PANGO_SCALE;
}

// The distance from the layout's top down to the first baseline.
double CTLine::ascent() const {
  return static_cast<double>(pango_layout_get_baseline(static_cast<PangoLayout*>(layout_))) / PANGO_SCALE;
}

// What the logical height leaves below the baseline: a height of 18 with an ascent of 14 gives 4.
double CTLine::descent() const {
  PangoRectangle logical{};
  pango_layout_get_extents(static_cast<PangoLayout*>(layout_), nullptr, &logical);
  return static_cast<double>(logical.height) / PANGO_SCALE - ascent();
}

// `position` is on the baseline, at the left. The text is opaque black whatever the context's
// colours and alpha are.
void CTLine::draw(CGContext& context, Foundation::CGPoint position) const {
  auto* cairo = cgCairo(context.cairoContext());
  cairo_save(cairo);
  // Text is laid out downwards: undo the context's flip around the baseline.
  cairo_translate(cairo, position.x, position.y);
  cairo_scale(cairo, 1, -1);
  // After the flip, a negative y moves up: with y = 20 and an ascent of 14 the layout starts at
  // 34, which puts its baseline back at 20.
  cairo_translate(cairo, 0, -ascent());
  cairo_set_source_rgba(cairo, 0, 0, 0, 1);
  auto* layout = static_cast<PangoLayout*>(layout_);
  // Must follow the transforms above: the layout was built without a Cairo target and takes this
  // one's matrix and font options now.
  pango_cairo_update_context(cairo, pango_layout_get_context(layout));
  pango_layout_context_changed(layout);
  pango_cairo_show_layout(cairo, layout);
  cairo_restore(cairo);
}

}  // namespace CoreGraphics
