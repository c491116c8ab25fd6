#include "PrivateFolder.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "Foundation/POSIXError.hpp"

namespace tolvane {

namespace {

// Runtime folders come from an archive: their removal is bounded like every
// walk over outside data.
constexpr int kMaximumDepth = 256;

int removeTree(int parent, const std::string& name, int depth) {
  struct stat facts {};
  if (::fstatat(parent, name.c_str(), &facts, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT ? 0 : errno;
  if (!S_ISDIR(facts.st_mode)) {
    return ::unlinkat(parent, name.c_str(), 0) == 0 || errno == ENOENT ? 0 : errno;
  }
  if (depth > kMaximumDepth) return ELOOP;
  int descriptor = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (descriptor < 0) return errno;
  DIR* listing = ::fdopendir(descriptor);
  if (listing == nullptr) {
    int error = errno;
    ::close(descriptor);
    return error;
  }
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(listing)) {
    std::string child = entry->d_name;
    if (child != "." && child != "..") names.push_back(std::move(child));
  }
  int error = 0;
  for (const auto& child : names) {
    error = removeTree(::dirfd(listing), child, depth + 1);
    if (error != 0) break;
  }
  ::closedir(listing);
  if (error != 0) return error;
  return ::unlinkat(parent, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT ? 0 : errno;
}

}  // namespace

FolderDescriptor::~FolderDescriptor() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

void makePrivateFolder(const std::filesystem::path& folder) { openPrivateFolder(AT_FDCWD, folder.string()); }

FolderDescriptor openPrivateFolder(int parent, const std::string& name) {
  if (::mkdirat(parent, name.c_str(), 0700) != 0 && errno != EEXIST) Foundation::throwPOSIXError(errno);
  FolderDescriptor folder = openFolderNoFollow(parent, name);
  if (!folder) Foundation::throwPOSIXError(errno);
  struct stat facts {};
  int result = ::fstat(folder.get(), &facts);
  int failure = result != 0 ? errno : (facts.st_uid != ::geteuid() ? EPERM : 0);
  if (failure == 0 && (facts.st_mode & 07777) != 0700 && ::fchmod(folder.get(), 0700) != 0) failure = errno;
  if (failure != 0) Foundation::throwPOSIXError(failure);
  return folder;
}

FolderDescriptor openFolderNoFollow(int parent, const std::string& name) {
  return FolderDescriptor(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

int removeTreeAt(int parent, const std::string& name) { return removeTree(parent, name, 0); }

}  // namespace tolvane
