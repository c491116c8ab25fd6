/*
 * Removes a name and, when it is a folder, what lies below it, resolving names against open folder
 * descriptors and removing a link itself instead of its target. The result is 0 or an errno value;
 * a name already gone counts as removed.
 */
#include "TolvaneMacOSUtils/FileSystem/FileSystem+RemoveTree.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace tolvane::FileSystem {

namespace {

constexpr int kMaximumDepth = 256;

int removeTree(int parent, const std::string& name, int depth) {
  struct stat facts {};
  if (::fstatat(parent, name.c_str(), &facts, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT ? 0 : errno;
  if (!S_ISDIR(facts.st_mode)) {
    return ::unlinkat(parent, name.c_str(), 0) == 0 || errno == ENOENT ? 0 : errno;
  }
  // The starting name has depth 0, so folders are entered down to depth 256, and one at 257 ends
  // the removal with ELOOP.
  if (depth > kMaximumDepth) return ELOOP;
  int descriptor = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (descriptor < 0) return errno;
  DIR* listing = ::fdopendir(descriptor);
  if (listing == nullptr) {
    // Saved first, as close may change errno.
    int error = errno;
    ::close(descriptor);
    return error;
  }
  // The names are read first: removing while reading may skip entries.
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

int removeTreeAt(int parent, const std::string& name) { return removeTree(parent, name, 0); }

}  // namespace tolvane::FileSystem
