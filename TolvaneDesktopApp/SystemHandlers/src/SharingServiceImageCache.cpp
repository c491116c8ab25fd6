#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "CoreGraphics/CGImage.hpp"
#include "CoreGraphics/CGImageCoding.hpp"
#include "Foundation/POSIXError.hpp"
#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneDesktopApp/SystemHandlers/SharingServiceHandlers.hpp"
#include "TolvaneDesktopApp/SystemHandlers/SystemHandlers+Environment.hpp"
#include "TolvaneLog/Logger.hpp"

namespace tolvane::SystemHandlers {

namespace {

constexpr const char* kSharingIconFolder = "sharing-services";

// A name that stays one file in the folder: not empty, ".", "..", and no
// "/", "\" or NUL.
bool isSharingIconFileName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

class SharingIconDescriptor {
 public:
  explicit SharingIconDescriptor(int fd) : fd_(fd) {}
  SharingIconDescriptor(const SharingIconDescriptor&) = delete;
  SharingIconDescriptor& operator=(const SharingIconDescriptor&) = delete;
  ~SharingIconDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// The system's error alone: the warning names no path.
[[noreturn]] void throwSharingIconFailure(int error) { Foundation::throwPOSIXError(error); }

// Makes every missing folder of an absolute path, private (0700).
void makeSharingIconFolders(const std::filesystem::path& path) {
  std::filesystem::path prefix;
  for (const auto& component : path) {
    prefix /= component;
    if (prefix == prefix.root_path()) continue;
    if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) throwSharingIconFailure(errno);
  }
}

bool writeAllSharingIconBytes(int fd, const std::vector<std::uint8_t>& bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    auto count = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return false;
    written += static_cast<std::size_t>(count);
  }
  return true;
}

std::atomic<std::uint64_t>& sharingIconTemporaryCounter() {
  static std::atomic<std::uint64_t> counter;
  return counter;
}

// Writes the PNG to "<folder>/<name>" unless a file is there: whole (a
// private temporary file linked into place, which never replaces one),
// without following a link. Throws the system's error.
void writeSharingIcon(const std::filesystem::path& caches, const std::string& name,
                      const std::vector<std::uint8_t>& png) {
  makeSharingIconFolders(caches);
  SharingIconDescriptor base(::open(caches.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (base.get() < 0) throwSharingIconFailure(errno);
  if (::mkdirat(base.get(), kSharingIconFolder, 0700) != 0 && errno != EEXIST) {
    throwSharingIconFailure(errno);
  }
  SharingIconDescriptor folder(
      ::openat(base.get(), kSharingIconFolder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (folder.get() < 0) throwSharingIconFailure(errno);
  struct stat existing {};
  if (::fstatat(folder.get(), name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) return;
  if (errno != ENOENT) throwSharingIconFailure(errno);
  std::string temporary = "." + name + ".partial-" + std::to_string(::getpid()) + "-" +
                          std::to_string(sharingIconTemporaryCounter().fetch_add(1));
  {
    SharingIconDescriptor file(
        ::openat(folder.get(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (file.get() < 0) throwSharingIconFailure(errno);
    if (!writeAllSharingIconBytes(file.get(), png)) {
      int error = errno;
      ::unlinkat(folder.get(), temporary.c_str(), 0);
      throwSharingIconFailure(error);
    }
  }
  // A link never replaces a file that another write put there meanwhile.
  int linked = ::linkat(folder.get(), temporary.c_str(), folder.get(), name.c_str(), 0);
  int error = errno;
  ::unlinkat(folder.get(), temporary.c_str(), 0);
  if (linked != 0 && error != EEXIST) throwSharingIconFailure(error);
}

}  // namespace

std::optional<std::string> cachedImagePath(const std::shared_ptr<const AppKit::NSSharingServiceImage>& image,
                                           const std::string& name) {
  if (sharingServiceApplicationPaths().contains(name)) return std::nullopt;
  if (!image) return std::nullopt;
  if (!isSharingIconFileName(name)) return std::nullopt;
  auto environment = SystemHandlers::environment();
  std::filesystem::path caches = environment.cachesDirectory().path();
  auto file = caches / kSharingIconFolder / name;
  // The icon is immutable and shared: the task holds it, not the service.
  auto writing = startDetachedTask(
      [image, caches, name]() -> Async<void> {
        // A file already there is kept as it is: nothing to encode. (Were
        // it missing, the folder is made and checked again below.)
        struct stat existing {};
        if (::lstat((caches / kSharingIconFolder / name).c_str(), &existing) == 0) co_return;
        auto bitmap = CoreGraphics::CGImage::make(image->width, image->height, image->pixels);
        if (!bitmap) co_return;
        auto png = CoreGraphics::pngRepresentation(*bitmap);
        if (!png) co_return;
        try {
          writeSharingIcon(caches, name, *png);
        } catch (const Foundation::Error& error) {
          Log::logger::warning(Log::Domains::App{}, "Failed to save sharing service image to cache", error.clone(),
                               false);
        }
        co_return;
      },
      TaskOptions{"Processing Sharing Service \"" + name + "\" Image", TaskPriority::userInitiated, {}});
  if (environment.iconWriteStarted) environment.iconWriteStarted(writing);
  return file.string();
}

}  // namespace tolvane::SystemHandlers
