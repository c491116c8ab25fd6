#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace PDFKit::testing {

// One page of a sample document: its lines of text, top to bottom (none:
// a page without text), and whether it carries a filled picture instead of
// text, as a scanned page does.
struct SamplePage {
  std::vector<std::string> lines;
  bool picture = false;
};

// Writes a document of these pages (A4, Cairo's PDF surface, a sans-serif
// face) to `path`, replacing any file there. Throws `std::runtime_error`
// when Cairo fails.
void writeSamplePDF(const std::filesystem::path& path, const std::vector<SamplePage>& pages);

}  // namespace PDFKit::testing
