/*
 * Extracts the plain text of a PDF file together with its page count. The path is checked, the
 * document opened and the pages read in order; their texts are then joined and the white space
 * collapsed, so the result has no line breaks and no space at either end. Each check that fails
 * throws a CommonError whose message ends with the path.
 */
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "Foundation/URL.hpp"
#include "PDFKit/PDFDocument.hpp"
#include "TolvaneDesktopApp/AppWindowHandlers/PdfExtractionHandler.hpp"
#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneLog/CommonError.hpp"

namespace tolvane::AppWindowHandlers {

namespace {

[[noreturn]] void pdfExtractionFailure(std::string reason) {
  throw CommonError(Log::Domains::App{}, std::move(reason));
}

// The text with its white space (Unicode White_Space, which holds the line
// breaks) trimmed from both ends and each inner run made one space. Bytes
// that are no UTF-8 are kept as they are.
std::string pdfCollapsedWhitespace(const std::string& text) {
  std::string result;
  result.reserve(text.size());
  bool pendingSpace = false;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t offset = 0;
  while (offset < length) {
    const std::int32_t start = offset;
    UChar32 point = 0;
    U8_NEXT(bytes, offset, length, point);
    // U8_NEXT yields a negative value for an ill-formed sequence, so those bytes skip this branch
    // and are copied below.
    if (point >= 0 && u_isUWhiteSpace(point) != 0) {
      // White space only marks a pending space, which is written when the next other character
      // arrives. While the result is empty nothing is marked, so a leading run vanishes, and a
      // trailing run is never followed by a write: "  a   b " becomes "a b".
      pendingSpace = !result.empty();
      continue;
    }
    if (pendingSpace) result.push_back(' ');
    pendingSpace = false;
    result.append(text, static_cast<std::size_t>(start), static_cast<std::size_t>(offset - start));
  }
  return result;
}

}  // namespace

std::string TolvanePdfExtractionHandler::joinedPageText(const std::vector<std::string>& pageTexts) {
  std::string joined;
  for (const auto& text : pageTexts) {
    if (text.empty()) continue;
    joined += text;
    // Keeps the last word of one page apart from the first word of the next; the collapse below
    // removes any surplus.
    joined += ' ';
  }
  return pdfCollapsedWhitespace(joined);
}

TolvanePdfExtractionHandler::Output TolvanePdfExtractionHandler::extractPDFText(const std::string& filePath) {
  std::error_code error;
  // Nothing at all (a dangling link neither): "not found"; anything else
  // that is no document is "invalid".
  if (!std::filesystem::exists(std::filesystem::path(filePath), error)) {
    pdfExtractionFailure("File not found: " + filePath);
  }
  auto absolute = std::filesystem::absolute(std::filesystem::path(filePath), error);
  if (error) pdfExtractionFailure("Invalid PDF file: " + filePath);
  auto document = PDFKit::PDFDocument::make(Foundation::URL::fileURL(absolute.string()));
  if (!document) pdfExtractionFailure("Invalid PDF file: " + filePath);
  const int count = document->pageCount();
  if (count < 1) pdfExtractionFailure("PDF file contains no pages: " + filePath);
  std::vector<std::string> texts;
  texts.reserve(static_cast<std::size_t>(count));
  for (int index = 0; index < count; ++index) {
    auto page = document->page(index);
    // A page that can't be had is skipped, yet the returned count stays the document's: with one
    // of 3 pages missing, two texts are joined and 3 is reported.
    if (!page) continue;
    texts.push_back(page->string().value_or(std::string()));
  }
  return {joinedPageText(texts), count};
}

Async<TolvanePdfExtractionHandler::Output> TolvanePdfExtractionHandler::handle(Input input, IPCComponent /*source*/) {
  co_return extractPDFText(input.filePath);
}

}  // namespace tolvane::AppWindowHandlers

namespace tolvane {

RequestHandlerSlots& replacePdfExtractionHandlers(RequestHandlerSlots& slots) {
  return slots.replace<AppWindowHandlers::TolvanePdfExtractionHandler>();
}

}  // namespace tolvane
