#include "TolvaneDesktopApp/ClipboardAndFiles/FilePromiseWriter.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/Error.hpp"
#include "Foundation/POSIXError.hpp"

namespace tolvane::ClipboardAndFiles {

namespace {

constexpr std::string_view kDataPrefix = "data:";
constexpr std::int64_t kUnsupportedURL = -1002;
constexpr std::int64_t kCannotDecodeContentData = -1016;
// A path deeper than this is refused rather than walked.
constexpr std::size_t kMaximumFolderDepth = 256;
// The largest file a drag reads whole.
constexpr std::int64_t kMaximumReadBytes = std::int64_t{1} << 30;

[[noreturn]] void throwURLError(std::int64_t code) { throw Foundation::NSError("NSURLErrorDomain", code); }

// Closes a descriptor when it goes.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> percentDecoded(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (std::size_t index = 0; index < text.size(); ++index) {
    if (text[index] != '%') {
      result += text[index];
      continue;
    }
    if (index + 2 >= text.size()) return std::nullopt;
    int high = hexValue(text[index + 1]);
    int low = hexValue(text[index + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    result += static_cast<char>(high * 16 + low);
    index += 2;
  }
  return result;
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

Foundation::Data fileBytes(const std::string& path) {
  Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) Foundation::throwPOSIXError(errno);
  struct stat facts {};
  if (::fstat(file.get(), &facts) != 0) Foundation::throwPOSIXError(errno);
  if (!S_ISREG(facts.st_mode)) Foundation::throwPOSIXError(EISDIR);
  if (facts.st_size > kMaximumReadBytes) Foundation::throwPOSIXError(EFBIG);
  std::vector<std::uint8_t> bytes;
  std::uint8_t buffer[65536];
  for (;;) {
    auto count = ::read(file.get(), buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) Foundation::throwPOSIXError(errno);
    if (count == 0) break;
    if (static_cast<std::int64_t>(bytes.size()) + count > kMaximumReadBytes) Foundation::throwPOSIXError(EFBIG);
    bytes.insert(bytes.end(), buffer, buffer + count);
  }
  return Foundation::Data(std::move(bytes));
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
  auto folder = std::make_unique<Descriptor>(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder->get() < 0) Foundation::throwPOSIXError(errno);
  for (const auto& component : *components) {
    auto next = std::make_unique<Descriptor>(
        ::openat(folder->get(), component.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (next->get() < 0) Foundation::throwPOSIXError(errno);
    folder = std::move(next);
  }
  Descriptor file(
      ::openat(folder->get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR));
  if (file.get() < 0) Foundation::throwPOSIXError(errno);
  const auto& bytes = contents.bytes();
  std::size_t written = 0;
  while (written < bytes.size()) {
    auto count = ::write(file.get(), bytes.data() + written, bytes.size() - written);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) {
      int error = errno;
      ::unlinkat(folder->get(), name.c_str(), 0);
      Foundation::throwPOSIXError(error);
    }
    written += static_cast<std::size_t>(count);
  }
}

}  // namespace tolvane::ClipboardAndFiles
