// Documents written with Cairo's PDF surface, read back: the page count,
// each page's text, and the files that are no document (a folder, a FIFO,
// a device, an empty or malformed file), which answer at once.
#include "PDFKit/PDFDocument.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "PDFKitTesting/PDFSamples.hpp"

namespace PDFKit {
namespace {

// Runs each test against files in a temporary folder of its own, which the constructor creates and
// the destructor deletes with all it holds. A test writes its files there, opens them through
// PDFDocument::make with a file URL, and then checks the page count and page text. A null result
// means the file was refused, so tests that go on to read pages assert a document first.
class PDFDocumentTest : public ::testing::Test {
 protected:
  PDFDocumentTest() {
    // The process id and the test's name keep folders apart when several test processes run at
    // once.
    folder_ =
        std::filesystem::temp_directory_path() / ("pdfkit-" + std::to_string(::getpid()) + "-" +
                                                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder_);
  }
  ~PDFDocumentTest() override { std::filesystem::remove_all(folder_); }

  std::filesystem::path folder_;
};

// The two markers keep a missing page and a page without a string apart from an empty string, and
// being no whitespace they fail the blank-text checks below.
std::string pdfPageText(const PDFDocument& document, int index) {
  auto page = document.page(index);
  return page ? page->string().value_or("<none>") : "<no page>";
}

TEST_F(PDFDocumentTest, readsEveryPageInOrder) {
  auto path = folder_ / "three.pdf";
  testing::writeSamplePDF(path, {{{"first page"}}, {}, {{"third", "page"}}});

  auto document = PDFDocument::make(Foundation::URL::fileURL(path.string()));

  ASSERT_NE(document, nullptr);
  EXPECT_EQ(document->pageCount(), 3);
  EXPECT_NE(pdfPageText(*document, 0).find("first page"), std::string::npos);
  // A page without text has an empty text layer.
  auto empty = pdfPageText(*document, 1);
  EXPECT_EQ(empty.find_first_not_of(" \n\r\t\f"), std::string::npos) << empty;
  auto third = pdfPageText(*document, 2);
  EXPECT_LT(third.find("third"), third.find("page")) << third;
}

TEST_F(PDFDocumentTest, aPageIndexOutsideTheDocumentHasNoPage) {
  auto path = folder_ / "one.pdf";
  testing::writeSamplePDF(path, {{{"only"}}});
  auto document = PDFDocument::make(Foundation::URL::fileURL(path.string()));
  ASSERT_NE(document, nullptr);
  EXPECT_TRUE(document->page(0).has_value());
  // With one page, index 1 is the first past the end.
  EXPECT_FALSE(document->page(1).has_value());
  EXPECT_FALSE(document->page(-1).has_value());
}

TEST_F(PDFDocumentTest, aPictureOnlyPageCountsButHasNoWords) {
  auto path = folder_ / "scan.pdf";
  testing::writeSamplePDF(path, {{{}, true}, {{}, true}});
  auto document = PDFDocument::make(Foundation::URL::fileURL(path.string()));
  ASSERT_NE(document, nullptr);
  EXPECT_EQ(document->pageCount(), 2);
  auto text = pdfPageText(*document, 0);
  EXPECT_EQ(text.find_first_not_of(" \n\r\t\f"), std::string::npos) << text;
}

// What is no document gives none, without waiting on the file.
TEST_F(PDFDocumentTest, filesThatAreNoDocumentGiveNone) {
  auto fifo = folder_ / "fifo";
  // Nothing ever writes to this FIFO, so an ordinary blocking open for reading would hang here.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto empty = folder_ / "empty.pdf";
  std::ofstream(empty).flush();
  auto malformed = folder_ / "malformed.pdf";
  // The header is a PDF's, so looking at the first bytes alone would not rule this file out.
  std::ofstream(malformed) << "%PDF-1.4\nthis is not a document\n";
  auto text = folder_ / "text.pdf";
  std::ofstream(text) << "plain words";

  // /dev/null ends at once while /dev/zero never does, so reading it to its end would not return.
  const std::vector<std::string> paths = {
      folder_.string(), fifo.string(),      "/dev/null",   "/dev/zero",
      empty.string(),   malformed.string(), text.string(), (folder_ / "missing").string()};
  for (const auto& path : paths) {
    EXPECT_EQ(PDFDocument::make(Foundation::URL::fileURL(path)), nullptr) << path;
  }
}

TEST_F(PDFDocumentTest, aURLThatIsNoFileURLGivesNone) {
  EXPECT_EQ(PDFDocument::make(*Foundation::URL::fromString("https://example.com/a.pdf")), nullptr);
}

}  // namespace
}  // namespace PDFKit
