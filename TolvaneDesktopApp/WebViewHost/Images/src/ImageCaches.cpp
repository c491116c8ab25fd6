/*
 * Keeps finished pictures in memory, for type and app icons, and on disk, for contact thumbnails
 * and emoji glyphs. The key and file name builders decide which requests share an entry. Disk
 * access goes through imageCacheOpenFolder, which walks down from the user's caches folder and
 * returns a descriptor; files are then opened, renamed and removed relative to it, not by full
 * path. Disk failures are not reported: a read becomes a miss and a write is dropped.
 */
#include "TolvaneDesktopApp/WebViewImages/ImageCaches.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <mutex>

#include <fmt/format.h>

#include "Foundation/NoDestructor.hpp"
#include "Foundation/PlatformVersion.hpp"
#include "Foundation/SystemFacts.hpp"
#include "Foundation/UTF8.hpp"
#include "TolvaneDesktopApp/WebViewImages/ImageFileFacts.hpp"
#include "TolvaneDesktopApp/WebViewImages/ImageTransforms.hpp"
#include "TolvaneKit/Build/ReverseDNS.hpp"
#include "TolvaneKit/Text/String.hpp"

namespace tolvane {

namespace {

// Each level of a removal keeps its folder open while it goes deeper, so this bounds open
// descriptors as well as the stack.
constexpr int kImageCacheMaximumDepth = 256;

// A descriptor closed when it goes.
class ImageCacheFd {
 public:
  explicit ImageCacheFd(int fd = -1) : fd_(fd) {}
  // The source is left with -1, so that one object alone closes the descriptor.
  ImageCacheFd(ImageCacheFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  ImageCacheFd& operator=(ImageCacheFd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ImageCacheFd(const ImageCacheFd&) = delete;
  ImageCacheFd& operator=(const ImageCacheFd&) = delete;
  ~ImageCacheFd() { reset(); }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

 private:
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int fd_;
};

std::optional<double> imageCacheDouble(const std::optional<Foundation::Decimal>& decimal) {
  if (!decimal) return std::nullopt;
  return decimal->doubleValue();
}

// The user's caches folder (its own, maybe a link: it is not ours), made
// when missing.
ImageCacheFd imageCacheRoot(bool create) {
  auto path = Foundation::cachesDirectory().path();
  ImageCacheFd root(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (root.valid() || !create) return root;
  // Create the missing folders on the way, each private.
  std::string prefix;
  // Skips the leading "/": for "/a/b/c" the loop makes "/a", "/a/b" and "/a/b/c" in turn.
  std::size_t start = 1;
  while (start <= path.size()) {
    auto slash = path.find('/', start);
    prefix = path.substr(0, slash == std::string::npos ? path.size() : slash);
    // EEXIST is fine, also when another process has just made the folder. If a plain file has the
    // name, the O_DIRECTORY open at the end fails instead.
    if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return ImageCacheFd();
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return ImageCacheFd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// Opens `relative` (components joined by "/") inside the bundle's folder of
// the caches folder, never following a link; with `create`, missing folders
// are made 0700.
ImageCacheFd imageCacheOpenFolder(const std::string& relative, bool create) {
  auto current = imageCacheRoot(create);
  if (!current.valid()) return current;
  std::string components = ReverseDNS::current().rawValue() + "/" + relative;
  std::size_t start = 0;
  while (start < components.size()) {
    auto slash = components.find('/', start);
    auto component = components.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    start = slash == std::string::npos ? components.size() : slash + 1;
    // A doubled or trailing "/" leaves an empty component, which names no folder.
    if (component.empty()) continue;
    int fd = ::openat(current.get(), component.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT && create) {
      if (::mkdirat(current.get(), component.c_str(), 0700) != 0 && errno != EEXIST) return ImageCacheFd();
      // Opened with the same flags as before, so a link that appeared under this name in the
      // meantime is still refused.
      fd = ::openat(current.get(), component.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (fd < 0) return ImageCacheFd();
    // The assignment closes the parent, which is possible only now that the child has been opened
    // from it.
    current = ImageCacheFd(fd);
  }
  return current;
}

// Removes the entry `name` of the folder `parent`, a folder with everything
// in it; stops at the depth bound. Failures are ignored.
void imageCacheRemoveEntry(int parent, const std::string& name, int depth) {
  // Removes a file, or a link itself and not its target. A folder makes the call fail and is
  // handled below.
  if (::unlinkat(parent, name.c_str(), 0) == 0) return;
  if (depth >= kImageCacheMaximumDepth) return;
  int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  // On success the stream owns the descriptor and closedir closes it; after a failure it still has
  // to be closed by hand.
  auto* folder = ::fdopendir(fd);
  if (folder == nullptr) {
    ::close(fd);
    return;
  }
  // The names are collected first, since removing entries while readdir walks the folder can
  // disturb the listing.
  std::vector<std::string> names;
  while (auto* entry = ::readdir(folder)) {
    std::string child = entry->d_name;
    if (child != "." && child != "..") names.push_back(std::move(child));
  }
  // The children are removed through the stream's own descriptor, so closedir has to come after
  // this loop.
  for (const auto& child : names) imageCacheRemoveEntry(::dirfd(folder), child, depth + 1);
  ::closedir(folder);
  ::unlinkat(parent, name.c_str(), AT_REMOVEDIR);
}

}  // namespace

// An absent size and one that cannot be rounded both read "auto", and a side that rounds to 0 is
// written as "1". Sizes that round to the same number share a cache entry.
std::string imageCacheSizePart(std::optional<double> size) {
  if (!size) return "auto";
  auto rounded = roundedImageSide(*size);
  if (!rounded) return "auto";
  return std::to_string(std::max<std::int64_t>(*rounded, 1));
}

// A PNG type, 32 wide, with no height and with trimming gives "public.png|w:32|h:auto|trim:1".
std::string typeIconCacheKey(const UniformTypeIdentifiers::UTType& type, std::optional<double> width,
                             std::optional<double> height, bool trim) {
  return fmt::format("{}|w:{}|h:{}|trim:{}", type.identifier(), imageCacheSizePart(width), imageCacheSizePart(height),
                     trim ? "1" : "0");
}

// Gives a key only for the three bundle extensions, in upper or lower case; cachedAppIcon treats
// the absence of a key as a miss. Because the modification date is part of the key, a changed
// bundle gets a new key and its old picture is no longer found, without having to be removed.
std::optional<std::string> appIconCacheKey(const std::string& path, std::optional<double> width,
                                           std::optional<double> height, bool trim) {
  auto extension = lowercased(imagePathExtension(path));
  if (extension != "app" && extension != "prefpane" && extension != "appex") return std::nullopt;
  auto resolved = resolvingSymlinksInPath(path);
  std::string modification = "0";
  if (auto facts = imageFileFacts(resolved); facts && facts->contentModificationDate) {
    // The shortest text that reads back as the same double.
    std::array<char, 64> text{};
    auto [end, error] = std::to_chars(text.data(), text.data() + text.size(), *facts->contentModificationDate,
                                      std::chars_format::fixed);
    // If the text does not fit, "0" stays, the same as for a bundle whose date is unknown.
    if (error == std::errc()) modification.assign(text.data(), end);
  }
  return fmt::format("{}|w:{}|h:{}|trim:{}|m:{}", resolved, imageCacheSizePart(width), imageCacheSizePart(height),
                     trim ? "1" : "0", modification);
}

Foundation::NSCache<std::string, ImageBytes>& typeIconCache() {
  // Never destroyed: jobs on pool threads may store into it while the
  // process exits.
  static Foundation::NoDestructor<Foundation::NSCache<std::string, ImageBytes>> cache(kTypeIconCacheCountLimit);
  return *cache;
}

Foundation::NSCache<std::string, ImageBytes>& appIconCache() {
  static Foundation::NoDestructor<Foundation::NSCache<std::string, ImageBytes>> cache(kAppIconCacheCountLimit);
  return *cache;
}

// Building the key resolves links and reads the file's date, so even a hit touches the disk.
std::optional<ImageBytes> cachedAppIcon(const std::string& path, const IPCImageTransform& transform) {
  auto key = appIconCacheKey(path, imageCacheDouble(transform.width), imageCacheDouble(transform.height),
                             transform.trimTransparentPadding);
  if (!key) return std::nullopt;
  return appIconCache().objectForKey(*key);
}

// The key holds the type and not the path, so files of one type share a picture. A path for which
// no type is found is a miss.
std::optional<ImageBytes> cachedTypeIcon(const std::string& path, const IPCImageTransform& transform) {
  auto type = regularFileContentType(path);
  if (!type) return std::nullopt;
  return typeIconCache().objectForKey(typeIconCacheKey(
      *type, imageCacheDouble(transform.width), imageCacheDouble(transform.height), transform.trimTransparentPadding));
}

// Without sizes the name is the bare identifier; "42" at width 64 alone gives "42__w64__hauto".
// Unlike the memory keys, this uses the full decimal text, so 64 and 64.5 are separate files.
std::string contactThumbnailCacheFileName(const std::string& identifier,
                                          const std::optional<IPCImageTransform>& transform) {
  if (!transform || (!transform->width && !transform->height)) return identifier;
  auto part = [](const std::optional<Foundation::Decimal>& size) {
    return size ? size->description() : std::string("auto");
  };
  return fmt::format("{}__w{}__h{}", identifier, part(transform->width), part(transform->height));
}

// Code points are written in hexadecimal and joined by "-": U+1F44D followed by U+1F3FD at 64 by
// 64 gives "1F44D-1F3FD_64x64.png".
std::string emojiGlyphCacheFileName(const std::string& symbol, std::int64_t width, std::int64_t height) {
  std::string scalars;
  Foundation::forEachCodePoint(symbol, [&scalars](char32_t point) {
    if (!scalars.empty()) scalars += "-";
    scalars += fmt::format("{:X}", static_cast<std::uint32_t>(point));
  });
  return fmt::format("{}_{}x{}.png", scalars, width, height);
}

std::string contactThumbnailCacheFolder() { return "address-book"; }

std::string emojiGlyphVersionFolderName() {
  auto version = Foundation::platformVersion();
  return fmt::format("{}.{}.{}", version.majorVersion, version.minorVersion, version.patchVersion);
}

// For platform version 14.2.1 this is "emoji-glyphs/14.2.1". The purge compares folder names with
// the last part, so both must come from emojiGlyphVersionFolderName.
std::string emojiGlyphCacheFolder() { return "emoji-glyphs/" + emojiGlyphVersionFolderName(); }

std::optional<ImageBytes> readImageCacheFile(const std::string& folder, const std::string& name) {
  auto directory = imageCacheOpenFolder(folder, false);
  if (!directory.valid()) return std::nullopt;
  ImageCacheFd file(::openat(directory.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!file.valid()) return std::nullopt;
  struct stat info {};
  // Asked of the open descriptor, so the answer is about the very file that is read next. A folder
  // under this name is a miss.
  if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  ImageBytes bytes;
  std::array<std::uint8_t, 65536> buffer{};
  while (true) {
    auto count = ::read(file.get(), buffer.data(), buffer.size());
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return std::nullopt;
    if (count == 0) break;
    bytes.insert(bytes.end(), buffer.begin(), buffer.begin() + count);
  }
  // An empty file counts as a miss, not as a picture without bytes.
  if (bytes.empty()) return std::nullopt;
  return bytes;
}

// The bytes go to a temporary file that takes the final name only when complete. A failure before
// that leaves an earlier file of this name as it was.
void writeImageCacheFile(const std::string& folder, const std::string& name, const ImageBytes& bytes) {
  auto directory = imageCacheOpenFolder(folder, true);
  if (!directory.valid()) return;
  // A temporary name of this process and write, unique within the folder.
  static std::atomic<std::uint64_t> counter{0};
  // The first write of process 501 for "42" uses ".42.501.0.tmp".
  auto temporary = fmt::format(".{}.{}.{}.tmp", name, ::getpid(), counter.fetch_add(1));
  // O_EXCL makes the open fail when the name is taken, so a leftover file is not written into.
  ImageCacheFd file(
      ::openat(directory.get(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!file.valid()) return;
  std::size_t written = 0;
  while (written < bytes.size()) {
    auto count = ::write(file.get(), bytes.data() + written, bytes.size() - written);
    if (count < 0 && errno == EINTR) continue;
    // A count of 0 is treated as a failure too, otherwise the loop could spin without progress.
    if (count <= 0) {
      ::unlinkat(directory.get(), temporary.c_str(), 0);
      return;
    }
    written += static_cast<std::size_t>(count);
  }
  // The rename replaces the target in one step, so a reader finds either the old file or the whole
  // new one.
  if (::renameat(directory.get(), temporary.c_str(), directory.get(), name.c_str()) != 0) {
    ::unlinkat(directory.get(), temporary.c_str(), 0);
  }
}

void purgeStaleEmojiGlyphCachesForTesting() {
  auto glyphs = imageCacheOpenFolder("emoji-glyphs", false);
  if (!glyphs.valid()) return;
  // closedir closes the descriptor it was given, and `glyphs` is still needed for the removals, so
  // the listing runs on a duplicate.
  int listing = ::dup(glyphs.get());
  if (listing < 0) return;
  auto* folder = ::fdopendir(listing);
  if (folder == nullptr) {
    ::close(listing);
    return;
  }
  auto current = emojiGlyphVersionFolderName();
  std::vector<std::string> stale;
  while (auto* entry = ::readdir(folder)) {
    std::string name = entry->d_name;
    // Whatever is not the current version's folder goes, plain files included.
    if (name != "." && name != ".." && name != current) stale.push_back(std::move(name));
  }
  ::closedir(folder);
  for (const auto& name : stale) imageCacheRemoveEntry(glyphs.get(), name, 0);
}

// The first call does the work and callers arriving meanwhile wait for it; later calls return at
// once. The function above has no such guard and purges each time.
void purgeStaleEmojiGlyphCaches() {
  static std::once_flag once;
  std::call_once(once, [] { purgeStaleEmojiGlyphCachesForTesting(); });
}

}  // namespace tolvane
