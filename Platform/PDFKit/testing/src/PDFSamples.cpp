/*
 * Draws sample pages onto a Cairo PDF surface, one sheet for each entry, and checks for errors
 * once at the end, since Cairo keeps the first error in the object's status.
 */
#include "PDFKitTesting/PDFSamples.hpp"

#include <cairo-pdf.h>
#include <cairo.h>

#include <stdexcept>

namespace PDFKit::testing {

void writeSamplePDF(const std::filesystem::path& path, const std::vector<SamplePage>& pages) {
  constexpr double kWidth = 595;
  constexpr double kHeight = 842;
  cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), kWidth, kHeight);
  cairo_t* context = cairo_create(surface);
  cairo_select_font_face(context, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(context, 14);
  for (const auto& page : pages) {
    if (page.picture) {
      cairo_set_source_rgb(context, 0.2, 0.3, 0.8);
      cairo_rectangle(context, 50, 50, 300, 200);
      cairo_fill(context);
    }
    // Back to black, or the text would take the picture's blue.
    cairo_set_source_rgb(context, 0, 0, 0);
    double y = 80;
    for (const auto& line : page.lines) {
      cairo_move_to(context, 50, y);
      cairo_show_text(context, line.c_str());
      // Baselines fall at 80, 104, 128 and so on.
      y += 24;
    }
    cairo_show_page(context);
  }
  cairo_destroy(context);
  // Finishing writes out the remaining output, so the status is read after it and before the
  // surface is released.
  cairo_surface_finish(surface);
  auto status = cairo_surface_status(surface);
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) throw std::runtime_error(cairo_status_to_string(status));
}

}  // namespace PDFKit::testing
