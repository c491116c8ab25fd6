/*
 * Creates the folders of a path and makes the last `owned` of them private to the effective user.
 * The leading ones are created and opened by path, links included; from there each owned folder is
 * created, opened and checked relative to its parent's descriptor, so swapping a parent's name
 * cannot redirect the walk. Failures are thrown with the errno and the path reached.
 */
#include "Foundation/PrivateFolder.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "Foundation/Error.hpp"

namespace Foundation {

FolderDescriptor::~FolderDescriptor() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

FolderDescriptor& FolderDescriptor::operator=(FolderDescriptor&& other) noexcept {
  if (this != &other) {
    if (descriptor_ >= 0) ::close(descriptor_);
    descriptor_ = std::exchange(other.descriptor_, -1);
  }
  return *this;
}

void throwFileError(int number, const std::string& path) {
  UserInfo info;
  info.emplace(NSFilePathErrorKey, path);
  info.emplace(NSLocalizedDescriptionKey, std::string(std::strerror(number)));
  throw NSError("NSPOSIXErrorDomain", number, std::move(info));
}

FolderDescriptor openPrivateChildFolder(int parent, const std::string& name, const std::string& path) {
  // An existing entry is accepted here whatever it is; the open and the checks below decide
  // whether it will do.
  if (::mkdirat(parent, name.c_str(), 0700) != 0 && errno != EEXIST) throwFileError(errno, path);
  // A link where a folder of ours belongs is refused (ENOTDIR), never
  // followed.
  FolderDescriptor folder(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder) throwFileError(errno, path);
  struct stat facts {};
  if (::fstat(folder.get(), &facts) != 0) throwFileError(errno, path);
  if (facts.st_uid != ::geteuid()) throwFileError(EPERM, path);
  // A sticky folder is one shared by every user (/tmp): never the caller's
  // own, even when root owns both, so it is never made private.
  if ((facts.st_mode & S_ISVTX) != 0) throwFileError(EPERM, path);
  // An existing folder may have another mode: 0755 is changed to 0700, while an exact 0700 skips
  // the call.
  if ((facts.st_mode & 07777) != 0700 && ::fchmod(folder.get(), 0700) != 0) throwFileError(errno, path);
  return folder;
}

FolderDescriptor openPrivateFolder(const std::string& path, std::size_t owned) {
  std::vector<std::string> components;
  for (std::size_t start = 0; start < path.size();) {
    std::size_t slash = path.find('/', start);
    std::size_t end = slash == std::string::npos ? path.size() : slash;
    // Empty pieces are dropped, so "/a//b/" gives "a" and "b".
    if (end > start) components.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  if (components.empty()) throwFileError(EINVAL, path);
  owned = std::min(owned, components.size());
  // For "/a/b/c" with `owned` 2 this is 1: "a" is an ordinary folder, "b" and "c" are private.
  // With `owned` 0 no folder gets the private checks.
  const std::size_t outside = components.size() - owned;
  // A dot name among the owned folders would step back to a folder already passed or stay in it,
  // so it is refused before anything is created.
  for (std::size_t i = outside; i < components.size(); ++i) {
    if (components[i] == "." || components[i] == "..") throwFileError(EINVAL, path);
  }
  std::string partial = path.starts_with('/') ? "" : ".";
  for (std::size_t i = 0; i < outside; ++i) {
    partial += "/" + components[i];
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) throwFileError(errno, partial);
  }
  // Still empty only for an absolute path whose components are all owned; the walk then starts at
  // the root.
  if (partial.empty()) partial = "/";
  FolderDescriptor folder(::open(partial.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder) throwFileError(errno, partial);
  for (std::size_t i = outside; i < components.size(); ++i) {
    if (!partial.ends_with('/')) partial.push_back('/');
    partial += components[i];
    // The child is open before the assignment closes its parent. `partial` serves only for error
    // reports here.
    folder = openPrivateChildFolder(folder.get(), components[i], partial);
  }
  return folder;
}

}  // namespace Foundation
