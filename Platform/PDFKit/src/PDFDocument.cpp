#include "PDFKit/PDFDocument.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>
#include <cerrno>
#include <mutex>

namespace PDFKit {

// The bytes and poppler's document over them (which reads them in place,
// so they live as long as it does).
struct PDFDocumentState {
  std::vector<char> bytes;
  std::unique_ptr<poppler::document> document;
};

namespace {

// poppler reports malformed files on standard error unless told otherwise;
// a bad file is an ordinary answer here.
void silencePopplerOnce() {
  static std::once_flag once;
  std::call_once(once, [] { poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr); });
}

// Closes a descriptor when it goes.
struct PdfFileDescriptor {
  int fd = -1;
  ~PdfFileDescriptor() {
    if (fd >= 0) ::close(fd);
  }
};

// The whole regular file at `path`, or none.
std::optional<std::vector<char>> readRegularFile(const std::string& path) {
  PdfFileDescriptor file;
  // Non-blocking: a FIFO or a device at the path must not hold the caller.
  file.fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (file.fd < 0) return std::nullopt;
  struct stat status {};
  if (::fstat(file.fd, &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  if (status.st_size <= 0 || static_cast<std::uintmax_t>(status.st_size) > PDFDocument::kMaximumFileSize) {
    return std::nullopt;
  }
  std::vector<char> bytes(static_cast<std::size_t>(status.st_size));
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    auto count = ::read(file.fd, bytes.data() + filled, bytes.size() - filled);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;  // the file shrank meanwhile, or a read error
    filled += static_cast<std::size_t>(count);
  }
  if (filled == 0) return std::nullopt;
  bytes.resize(filled);
  return bytes;
}

}  // namespace

std::shared_ptr<PDFDocument> PDFDocument::make(const Foundation::URL& url) {
  if (!url.isFileURL()) return nullptr;
  auto bytes = readRegularFile(url.path());
  if (!bytes) return nullptr;
  silencePopplerOnce();
  auto state = std::make_shared<PDFDocumentState>();
  state->bytes = std::move(*bytes);
  state->document.reset(
      poppler::document::load_from_raw_data(state->bytes.data(), static_cast<int>(state->bytes.size())));
  if (!state->document || state->document->is_locked()) return nullptr;
  return std::shared_ptr<PDFDocument>(new PDFDocument(std::move(state)));
}

int PDFDocument::pageCount() const { return state_->document->pages(); }

std::optional<PDFPage> PDFDocument::page(int index) const {
  if (index < 0 || index >= pageCount()) return std::nullopt;
  return PDFPage(state_, index);
}

std::optional<std::string> PDFPage::string() const {
  std::unique_ptr<poppler::page> page(document_->document->create_page(index_));
  if (!page) return std::nullopt;
  auto utf8 = page->text(poppler::rectf(), poppler::page::non_raw_non_physical_layout).to_utf8();
  return std::string(utf8.begin(), utf8.end());
}

}  // namespace PDFKit
