// Writes the two-page sample document that the `make run` walk-through
// extracts ("tolvane.pdfExtraction"): one line of text on each page.
#include <cstdio>
#include <exception>
#include <filesystem>

#include "PDFKitTesting/PDFSamples.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output.pdf>\n", argv[0]);
    return 2;
  }
  try {
    const std::filesystem::path output(argv[1]);
    std::filesystem::create_directories(output.parent_path());
    PDFKit::testing::writeSamplePDF(output, {{{"Tolvane reads the first page."}}, {{"And the second one."}}});
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  return 0;
}
