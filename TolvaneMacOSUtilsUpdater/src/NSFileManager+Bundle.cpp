#include "TolvaneMacOSUtilsUpdater/NSFileManager+Bundle.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <random>
#include <string>
#include <vector>

#include "Foundation/POSIXError.hpp"
#include "TolvaneMacOSUtils/FileSystem/FileSystem+RemoveTree.hpp"

namespace tolvane::NSFileManager {

namespace {

// Folders nested deeper than this below a bundle are refused: a bundle is
// outside data, and every walk over outside data is bounded.
constexpr int kMaximumDepth = 256;

// A descriptor closed when it goes.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  Descriptor(Descriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Descriptor& operator=(Descriptor&&) = delete;
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_;
};

// A location as its folder and its last component, from the URL's plain
// (not percent-encoded) path; a trailing "/" of a folder URL is dropped.
struct Location {
  std::string folder;
  std::string name;
};

Location locate(const Foundation::URL& url) {
  std::string path = url.path();
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

bool isComponent(const std::string& name) { return !name.empty() && name != "." && name != ".."; }

bool isWritableFolder(const std::string& folder) { return ::access(folder.c_str(), W_OK | X_OK) == 0; }

// Whether this process may remove the entry `name` of `folder`, as the
// kernel decides it: a writable, searchable folder and, when the folder is
// sticky, the owner of the entry or of the folder (or a privileged process).
bool isDeletable(const Location& location) {
  if (!isComponent(location.name) || !isWritableFolder(location.folder)) return false;
  struct stat folder {};
  struct stat item {};
  if (::stat(location.folder.c_str(), &folder) != 0) return false;
  std::string path = location.folder + "/" + location.name;
  if (::lstat(path.c_str(), &item) != 0) return false;
  if ((folder.st_mode & S_ISVTX) == 0) return true;
  uid_t user = ::geteuid();
  return user == 0 || user == item.st_uid || user == folder.st_uid;
}

[[noreturn]] void fail(int error) { Foundation::throwPOSIXError(error); }

Descriptor openFolder(const std::string& folder) {
  Descriptor fd(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!fd) fail(errno);
  return fd;
}

int renameAt(int fromFolder, const std::string& from, int toFolder, const std::string& to, unsigned int flags) {
  // glibc 2.36 has no wrapper; the system call is the same.
  return static_cast<int>(::syscall(SYS_renameat2, fromFolder, from.c_str(), toFolder, to.c_str(), flags));
}

int copyFile(int fromFolder, const std::string& name, int toFolder, const std::string& to, mode_t mode) {
  Descriptor in(::openat(fromFolder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!in) return errno;
  Descriptor out(::openat(toFolder, to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode & 07777));
  if (!out) return errno;
  std::array<char, 65536> buffer{};
  while (true) {
    ssize_t count = ::read(in.get(), buffer.data(), buffer.size());
    if (count < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (count == 0) break;
    ssize_t written = 0;
    while (written < count) {
      ssize_t step = ::write(out.get(), buffer.data() + written, static_cast<std::size_t>(count - written));
      if (step < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      written += step;
    }
  }
  // The mode given at creation is masked by the umask; the bundle keeps its own.
  if (::fchmod(out.get(), mode & 07777) != 0) return errno;
  return 0;
}

// Copies the entry `name` of `fromFolder` to the new entry `to` of
// `toFolder`: folders with their contents, files with their bytes, links
// as links; modes kept. Returns 0 or the first error number.
int copyTree(int fromFolder, const std::string& name, int toFolder, const std::string& to, int depth) {
  struct stat info {};
  if (::fstatat(fromFolder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  if (S_ISLNK(info.st_mode)) {
    std::vector<char> target(static_cast<std::size_t>(info.st_size) + 1);
    ssize_t length = ::readlinkat(fromFolder, name.c_str(), target.data(), target.size());
    if (length < 0) return errno;
    if (static_cast<std::size_t>(length) >= target.size()) return ENAMETOOLONG;
    target[static_cast<std::size_t>(length)] = '\0';
    return ::symlinkat(target.data(), toFolder, to.c_str()) == 0 ? 0 : errno;
  }
  if (S_ISREG(info.st_mode)) return copyFile(fromFolder, name, toFolder, to, info.st_mode);
  if (!S_ISDIR(info.st_mode)) return EINVAL;
  if (depth > kMaximumDepth) return ELOOP;
  Descriptor from(::openat(fromFolder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!from) return errno;
  if (::mkdirat(toFolder, to.c_str(), 0700) != 0) return errno;
  Descriptor into(::openat(toFolder, to.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!into) return errno;
  int listingFd = ::dup(from.get());
  if (listingFd < 0) return errno;
  DIR* listing = ::fdopendir(listingFd);
  if (listing == nullptr) {
    int error = errno;
    ::close(listingFd);
    return error;
  }
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(listing)) {
    std::string child = entry->d_name;
    if (child != "." && child != "..") names.push_back(std::move(child));
  }
  ::closedir(listing);
  for (const auto& child : names) {
    if (int error = copyTree(from.get(), child, into.get(), child, depth + 1); error != 0) return error;
  }
  return ::fchmod(into.get(), info.st_mode & 07777) == 0 ? 0 : errno;
}

// A name for the copy in progress, hidden and unlikely to meet another.
std::string temporaryName(const std::string& name) {
  static thread_local std::mt19937_64 generator{std::random_device{}()};
  return "." + name + ".replacing-" + std::to_string(generator());
}

}  // namespace

bool isBundleInstallDirectoryWritable(const Foundation::URL& bundle) { return isWritableFolder(locate(bundle).folder); }

bool isBundleReplaceable(const Foundation::URL& bundle) {
  auto location = locate(bundle);
  // The three questions are asked every time; only their answers combine.
  bool writable = isWritableFolder(location.folder);
  struct stat info {};
  bool exists = isComponent(location.name) && ::lstat((location.folder + "/" + location.name).c_str(), &info) == 0;
  bool deletable = isDeletable(location);
  return writable && (!exists || deletable);
}

void replaceBundle(const Foundation::URL& source, const Foundation::URL& target) {
  auto from = locate(source);
  auto to = locate(target);
  if (!isComponent(from.name) || !isComponent(to.name)) fail(EINVAL);
  auto fromFolder = openFolder(from.folder);
  auto toFolder = openFolder(to.folder);

  struct stat sourceInfo {};
  if (::fstatat(fromFolder.get(), from.name.c_str(), &sourceInfo, AT_SYMLINK_NOFOLLOW) != 0) fail(errno);
  // A link as the source would be exchanged as the link: the bundle it
  // names (the installed one, say) would be swapped out and removed.
  if (S_ISLNK(sourceInfo.st_mode)) fail(ELOOP);
  struct stat info {};
  if (::fstatat(toFolder.get(), to.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
    // The exchange would be a no-op and the removal would then delete the
    // one bundle there is. Both sides are compared as resolved through
    // their folders (a linked folder on the way names the same entry).
    if (info.st_dev == sourceInfo.st_dev && info.st_ino == sourceInfo.st_ino) fail(EINVAL);
    // One step: the target holds the old bundle or the new one, whole.
    if (renameAt(fromFolder.get(), from.name, toFolder.get(), to.name, RENAME_EXCHANGE) != 0) fail(errno);
    if (int error = FileSystem::removeTreeAt(fromFolder.get(), from.name); error != 0) fail(error);
    return;
  }
  if (errno != ENOENT) fail(errno);

  std::string temporary = temporaryName(to.name);
  if (int error = copyTree(fromFolder.get(), from.name, toFolder.get(), temporary, 0); error != 0) {
    FileSystem::removeTreeAt(toFolder.get(), temporary);
    fail(error);
  }
  if (renameAt(toFolder.get(), temporary, toFolder.get(), to.name, RENAME_NOREPLACE) != 0) {
    int error = errno;
    FileSystem::removeTreeAt(toFolder.get(), temporary);
    fail(error);
  }
}

}  // namespace tolvane::NSFileManager
