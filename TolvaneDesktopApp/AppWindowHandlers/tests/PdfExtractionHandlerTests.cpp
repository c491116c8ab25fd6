// "tolvane.pdfExtraction" through the handler table over documents written
// with Cairo's PDF surface: the one-line text and the page count, the three
// errors with their paths, and files that are no document (a folder, FIFO,
// device, empty or malformed file), which answer at once.
#include "TolvaneDesktopApp/AppWindowHandlers/PdfExtractionHandler.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "AppHandlerRequests.hpp"
#include "PDFKitTesting/PDFSamples.hpp"
#include "TolvaneKitTesting/PlantedFIFO.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"

namespace tolvane::testing {
namespace {

struct PdfExtractionProvider {
  static RequestHandlerSlots requestHandlerSlots() {
    auto slots = RequestHandlerSlots::notImplemented();
    replacePdfExtractionHandlers(slots);
    return slots;
  }
};

const RequestHandlerTable& pdfExtractionTable() {
  static const auto table = makeRequestHandlerTable<PdfExtractionProvider>();
  return table;
}

std::string pdfRequest(const std::filesystem::path& path) {
  return JSON::encoder().encode(AppWindowHandlers::TolvanePdfExtractionHandler::Input{path.string()});
}

std::string pdfReply(const std::string& text, std::int64_t pageCount) {
  return JSON::encoder().encode(AppWindowHandlers::TolvanePdfExtractionHandler::Output{text, pageCount});
}

class PdfExtractionHandlerTest : public AppHandlerFixture {
 protected:
  AppHandlerReply extract(const std::filesystem::path& path) {
    return send(pdfExtractionTable(), "tolvane.pdfExtraction", pdfRequest(path));
  }
  TemporaryFolder folder_{"pdf-extraction"};
};

struct PdfDocumentCase {
  std::string name;
  std::vector<PDFKit::testing::SamplePage> pages;
  std::string text;
  std::int64_t pageCount;
};

class PdfDocumentTextTest : public PdfExtractionHandlerTest, public ::testing::WithParamInterface<PdfDocumentCase> {};

TEST_P(PdfDocumentTextTest, answersTheWordsOnOneLineAndEveryPage) {
  auto path = folder_ / (GetParam().name + ".pdf");
  PDFKit::testing::writeSamplePDF(path, GetParam().pages);

  auto reply = extract(path);

  ASSERT_EQ(reply.error, std::nullopt);
  EXPECT_EQ(reply.json, pdfReply(GetParam().text, GetParam().pageCount));
}

INSTANTIATE_TEST_SUITE_P(
    PdfExtraction, PdfDocumentTextTest,
    ::testing::Values(PdfDocumentCase{"emptyPageBetween", {{{"a"}}, {}, {{"b"}}}, "a b", 3},
                      PdfDocumentCase{
                          "linesOfOnePage", {{{"first line", "second   line"}}}, "first line second line", 1},
                      PdfDocumentCase{"twoPages", {{{"one"}}, {{"two", "three"}}}, "one two three", 2},
                      // Scanned pages: no words, but they count.
                      PdfDocumentCase{"picturesOnly", {{{}, true}, {{}, true}}, "", 2}),
    [](const auto& info) { return info.param.name; });

TEST_F(PdfExtractionHandlerTest, nothingAtThePathIsFileNotFound) {
  auto path = folder_ / "missing.pdf";
  EXPECT_EQ(extract(path).error, "File not found: " + path.string());
}

TEST_F(PdfExtractionHandlerTest, aRelativePathIsUsedAsGiven) {
  auto reply = send(pdfExtractionTable(), "tolvane.pdfExtraction", R"({"filePath": "no-such-dir/x.pdf"})");
  EXPECT_EQ(reply.error, "File not found: no-such-dir/x.pdf");
}

// Whatever exists but is no document is "Invalid PDF file", at once.
TEST_F(PdfExtractionHandlerTest, somethingThatIsNoDocumentIsInvalid) {
  auto empty = folder_ / "empty.pdf";
  std::ofstream(empty).flush();
  auto malformed = folder_ / "malformed.pdf";
  std::ofstream(malformed) << "%PDF-1.7\n1 0 obj << /Type /Catalog >>\n%%EOF\n";
  auto words = folder_ / "words.pdf";
  std::ofstream(words) << "just words";
  for (const auto& path :
       std::vector<std::filesystem::path>{folder_.path(), "/dev/null", "/dev/zero", empty, malformed, words}) {
    EXPECT_EQ(extract(path).error, "Invalid PDF file: " + path.string()) << path;
  }
}

TEST_F(PdfExtractionHandlerTest, aFifoIsInvalidWithoutWaitingForAWriter) {
  PlantedFIFO fifo(folder_ / "fifo.pdf");
  std::optional<std::string> error;
  EXPECT_TRUE(fifo.returnsWithoutBlocking([&] {
    try {
      AppWindowHandlers::TolvanePdfExtractionHandler::extractPDFText(fifo.path().string());
    } catch (const Foundation::Error& failure) {
      error = failure.localizedDescription();
    }
  }));
  EXPECT_EQ(error, "Invalid PDF file: " + fifo.path().string());
}

TEST_F(PdfExtractionHandlerTest, aRequestWithoutAPathFailsToDecode) {
  for (const auto* data : {R"({})", R"({"filePath": 1})", R"({"filePath": null})"}) {
    EXPECT_EQ(send(pdfExtractionTable(), "tolvane.pdfExtraction", data).error, "Failed to decode request") << data;
  }
}

struct JoinedTextCase {
  std::vector<std::string> pages;
  std::string joined;
};

class PdfJoinedTextTest : public ::testing::TestWithParam<JoinedTextCase> {};

TEST_P(PdfJoinedTextTest, trimsAndCollapsesEveryRunOfWhiteSpace) {
  EXPECT_EQ(AppWindowHandlers::TolvanePdfExtractionHandler::joinedPageText(GetParam().pages), GetParam().joined);
}

INSTANTIATE_TEST_SUITE_P(PdfExtraction, PdfJoinedTextTest,
                         ::testing::Values(JoinedTextCase{{"a\tb\n\nc  d"}, "a b c d"},
                                           // No-break spaces are white space too.
                                           JoinedTextCase{{"x\u00A0\u00A0y"}, "x y"},
                                           JoinedTextCase{{"a", "", "b"}, "a b"},
                                           JoinedTextCase{{"  lead", "trail \n"}, "lead trail"},
                                           JoinedTextCase{{"\u2028a\u3000\u0085b\r\n"}, "a b"},
                                           JoinedTextCase{{"", " \n\t"}, ""}, JoinedTextCase{{}, ""},
                                           // Words across pages stay apart, even without spaces.
                                           JoinedTextCase{{"end.", "Start"}, "end. Start"}));

}  // namespace
}  // namespace tolvane::testing
