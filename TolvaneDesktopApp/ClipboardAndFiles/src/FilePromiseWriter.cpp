#include "TolvaneDesktopApp/ClipboardAndFiles/FilePromiseWriter.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/url/pct_string_view.hpp>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/BoundedFileRead.hpp"
#include "Foundation/Error.hpp"
#include "Foundation/POSIXError.hpp"
#include "Foundation/PrivateFolder.hpp"

namespace tolvane::ClipboardAndFiles {

namespace {

constexpr std::string_view kDataPrefix = "data:";
constexpr std::int64_t kUnsupportedURL = -1002;
constexpr std::int64_t kCannotDecodeContentData = -1016;
// A path deeper than this is refused rather than walked.
constexpr std::size_t kMaximumFolderDepth = 256;
// The largest file a drag reads whole.
constexpr std::size_t kMaximumReadBytes = std::size_t{1} << 30;

[[noreturn]] void throwURLError(std::int64_t code) { throw Foundation::NSError("NSURLErrorDomain", code); }

// One level of percent-decoding; nothing for a broken escape.
std::optional<std::string> percentDecoded(std::string_view text) {
  auto escaped = boost::urls::make_pct_string_view(text);
  if (!escaped) return std::nullopt;
  return escaped->decode();
}

Foundation::Data dataURLBytes(std::string_view text) {
  text.remove_prefix(kDataPrefix.size());
  auto comma = text.find(',');
  if (comma == std::string_view::npos) throwURLError(kCannotDecodeContentData);
  auto header = text.substr(0, comma);
  auto payload = percentDecoded(text.substr(comma + 1));
  if (!payload) throwURLError(kCannotDecodeContentData);
  if (header.ends_with(";base64")) {
    auto bytes = Foundation::Data::fromBase64(*payload);
    if (!bytes) throwURLError(kCannotDecodeContentData);
    return std::move(*bytes);
  }
  return Foundation::Data::fromString(*payload);
}

// A page names the file: a device or a FIFO fails at once rather than
// blocking the write task or growing without end.
Foundation::Data fileBytes(const std::string& path) {
  auto file = Foundation::readBoundedFile(path, kMaximumReadBytes, Foundation::FileLinks::follow);
  if (!file) Foundation::throwPOSIXError(file.error);
  return Foundation::Data(file.bytes.data(), file.bytes.size());
}

// The folder's components from the root, or nothing when the path is not
// absolute, has an empty, "." or ".." component, or is too deep.
std::optional<std::vector<std::string>> folderComponents(std::string_view folder) {
  if (!folder.starts_with('/')) return std::nullopt;
  std::vector<std::string> components;
  std::size_t start = 1;
  while (start < folder.size()) {
    auto end = folder.find('/', start);
    if (end == std::string_view::npos) end = folder.size();
    auto component = folder.substr(start, end - start);
    if (!component.empty()) {
      if (component == "." || component == ".." || components.size() == kMaximumFolderDepth) return std::nullopt;
      components.emplace_back(component);
    }
    start = end + 1;
  }
  return components;
}

}  // namespace

Foundation::Data readDraggedURLContents(const Foundation::URL& url) {
  const auto& text = url.absoluteString();
  if (text.starts_with(kDataPrefix)) return dataURLBytes(text);
  if (url.isFileURL()) return fileBytes(url.path());
  throwURLError(kUnsupportedURL);
}

void writePromisedFile(const Foundation::Data& contents, const Foundation::URL& destination) {
  if (!destination.isFileURL()) Foundation::throwPOSIXError(EINVAL);
  auto path = destination.path();
  auto slash = path.rfind('/');
  if (slash == std::string::npos) Foundation::throwPOSIXError(EINVAL);
  auto name = path.substr(slash + 1);
  if (name.empty() || name == "." || name == ".." || name.find('\0') != std::string::npos) {
    Foundation::throwPOSIXError(EINVAL);
  }
  auto components = folderComponents(std::string_view(path).substr(0, slash + 1));
  if (!components) Foundation::throwPOSIXError(EINVAL);
  // Each folder on the way is opened without following a link, so a link
  // planted anywhere on the path cannot send the file elsewhere.
  Foundation::FolderDescriptor folder(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder) Foundation::throwPOSIXError(errno);
  for (const auto& component : *components) {
    Foundation::FolderDescriptor next(
        ::openat(folder.get(), component.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next) Foundation::throwPOSIXError(errno);
    folder = std::move(next);
  }
  // Closed as a folder's descriptor is: it is one descriptor like another.
  Foundation::FolderDescriptor file(
      ::openat(folder.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR));
  if (file.get() < 0) Foundation::throwPOSIXError(errno);
  const auto& bytes = contents.bytes();
  std::size_t written = 0;
  while (written < bytes.size()) {
    auto count = ::write(file.get(), bytes.data() + written, bytes.size() - written);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) {
      int error = errno;
      ::unlinkat(folder.get(), name.c_str(), 0);
      Foundation::throwPOSIXError(error);
    }
    written += static_cast<std::size_t>(count);
  }
}

}  // namespace tolvane::ClipboardAndFiles
