// "tolvane.pdfExtraction" through the handler table (decode, open, every
// page's text, the one-line join, encode) on a generated 50-page document,
// beside poppler-cpp's own page-text loop over the same file.
#include <poppler-document.h>
#include <poppler-page.h>

#include <memory>
#include <string>
#include <vector>

#include "PDFKitTesting/PDFSamples.hpp"
#include "Ratios.hpp"
#include "TolvaneDesktopApp/AppWindowHandlers/PdfExtractionHandler.hpp"
#include "TolvaneIPC/JSON.hpp"
#include "TolvaneKitTesting/Blocking.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"

namespace {

using namespace tolvane;

// Fifty pages of a few lines each.
std::filesystem::path writePdfBenchmarkDocument(const tolvane::testing::TemporaryFolder& folder) {
  std::vector<PDFKit::testing::SamplePage> pages;
  for (int page = 0; page < 50; ++page) {
    PDFKit::testing::SamplePage sample;
    for (int line = 0; line < 20; ++line) {
      sample.lines.push_back("Page " + std::to_string(page) + " line " + std::to_string(line) +
                             ": the quick brown fox jumps over the lazy dog.");
    }
    pages.push_back(std::move(sample));
  }
  auto path = folder / "fifty-pages.pdf";
  PDFKit::testing::writeSamplePDF(path, pages);
  return path;
}

// Passed as a type to `makeRequestHandlerTable`, which takes its slots from the static function;
// slots other than the PDF extraction ones stay as `notImplemented` gives them.
struct PdfBenchmarkProvider {
  static RequestHandlerSlots requestHandlerSlots() {
    auto slots = RequestHandlerSlots::notImplemented();
    replacePdfExtractionHandlers(slots);
    return slots;
  }
};

void BM_PdfExtractionRequest(benchmark::State& state) {
  tolvane::testing::TemporaryFolder folder("tolvane-pdf-bench");
  auto path = writePdfBenchmarkDocument(folder);
  const auto table = makeRequestHandlerTable<PdfBenchmarkProvider>();
  // Lookup and input encoding happen once, before the loop, so neither is timed. The entry takes
  // JSON text, so decoding is still part of each request.
  auto entry = table.at("tolvane.pdfExtraction");
  const auto data = JSON::encoder().encode(AppWindowHandlers::TolvanePdfExtractionHandler::Input{path.string()});
  for (auto _ : state) {
    // The reply is encoded inside the coroutine, so `runBlocking` returns only once the text is
    // made and the encoding counts in the request's time.
    auto reply = tolvane::testing::runBlocking([entry, data]() -> Async<std::string> {
      auto result = co_await entry(data, IPCComponent::backend(), RequestOptions{});
      co_return JSON::encoder().encodeRef(result->ref());
    });
    benchmark::DoNotOptimize(reply);
  }
}

void BM_PopplerPageTextLoop(benchmark::State& state) {
  tolvane::testing::TemporaryFolder folder("tolvane-pdf-bench");
  auto path = writePdfBenchmarkDocument(folder);
  for (auto _ : state) {
    // Opened afresh in each iteration, because the request beside it starts from a path too.
    std::unique_ptr<poppler::document> document(poppler::document::load_from_file(path.string()));
    std::string text;
    for (int index = 0; index < document->pages(); ++index) {
      std::unique_ptr<poppler::page> page(document->create_page(index));
      // An empty rectangle asks poppler for the whole page. `to_utf8` gives a byte vector, not a
      // string, hence the append by iterators.
      auto bytes = page->text(poppler::rectf(), poppler::page::non_raw_non_physical_layout).to_utf8();
      text.append(bytes.begin(), bytes.end());
      text.push_back(' ');
    }
    benchmark::DoNotOptimize(text);
  }
}

}  // namespace

// `UseRealTime` times the wait in `runBlocking` by the wall clock and adds "/real_time" to the
// reported name, which the ratio in `main` has to spell the same way; a name that isn't found
// drops the ratio from the output.
BENCHMARK(BM_PdfExtractionRequest)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PopplerPageTextLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
  return tolvane::bench::runWithRatios(
      argc, argv,
      {
          {"pdfExtraction request beside poppler's page-text loop", "BM_PdfExtractionRequest/real_time",
           "BM_PopplerPageTextLoop/real_time", 1.3},
      });
}
