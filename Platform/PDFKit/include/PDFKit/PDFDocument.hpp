#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "Foundation/URL.hpp"

namespace PDFKit {

class PDFDocument;
struct PDFDocumentState;

// One page of a document: its text. Shares its document's state, so a page
// outlives nothing it needs. Not thread-safe: one thread at a time per
// document.
class PDFPage {
 public:
  // The page's text in reading order (lines broken by "\n"); none when the
  // page has no text layer at all.
  std::optional<std::string> string() const;

 private:
  friend class PDFDocument;
  PDFPage(std::shared_ptr<const PDFDocumentState> document, int index)
      : document_(std::move(document)), index_(index) {}
  std::shared_ptr<const PDFDocumentState> document_;
  int index_;
};

// A PDF document read whole from a file. Not thread-safe: one thread at a
// time.
class PDFDocument {
 public:
  // The most bytes a document file may have.
  static constexpr std::size_t kMaximumFileSize = std::size_t{512} << 20;

  // The document in the file at `url` (`initWithURL:`): none when the URL is
  // no file URL, the path cannot be opened, is no regular file (a folder, a
  // FIFO, a device: never waited on), is empty, larger than
  // `kMaximumFileSize`, or is no readable PDF (malformed, encrypted with a
  // password). The path is opened once, without blocking, and read from that
  // descriptor only.
  static std::shared_ptr<PDFDocument> make(const Foundation::URL& url);

  int pageCount() const;
  // The page at `index`; none outside 0…pageCount − 1.
  std::optional<PDFPage> page(int index) const;

 private:
  explicit PDFDocument(std::shared_ptr<const PDFDocumentState> state) : state_(std::move(state)) {}
  std::shared_ptr<const PDFDocumentState> state_;
};

}  // namespace PDFKit
