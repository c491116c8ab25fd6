#pragma once

#include <boost/describe.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "TolvaneIPC/IPCComponent.hpp"
#include "TolvaneIPC/RequestHandlerRegistry.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

namespace tolvane::AppWindowHandlers {

// "tolvane.pdfExtraction": the words of a PDF file on one line, and its
// page count. Stateless; runs on the request's task.
struct TolvanePdfExtractionHandler {
  struct Input {
    // Used as given: absolute, or relative to the process's folder.
    std::string filePath;
  };
  struct Output {
    std::string text;
    std::int64_t pageCount = 0;
    bool operator==(const Output&) const = default;
  };
  static constexpr std::string_view method = "tolvane.pdfExtraction";
  static Async<Output> handle(Input input, IPCComponent source);

  // The extraction itself, synchronous. Throws `CommonError` (the
  // application's domain) "File not found: <path>", "Invalid PDF file:
  // <path>" (also for a folder, FIFO, device or a file that is no readable
  // PDF) or "PDF file contains no pages: <path>".
  static Output extractPDFText(const std::string& filePath);

  // The pages' texts joined into one line: each non-empty text followed by
  // one space, white space and line breaks trimmed from both ends, every
  // run of white space (Unicode's White_Space, line breaks and tabs
  // included) one space.
  static std::string joinedPageText(const std::vector<std::string>& pageTexts);
};

BOOST_DESCRIBE_STRUCT(TolvanePdfExtractionHandler::Input, (), (filePath))
BOOST_DESCRIBE_STRUCT(TolvanePdfExtractionHandler::Output, (), (text, pageCount))

}  // namespace tolvane::AppWindowHandlers

namespace tolvane {

// Puts the handler into its slot.
RequestHandlerSlots& replacePdfExtractionHandlers(RequestHandlerSlots& slots);

}  // namespace tolvane
