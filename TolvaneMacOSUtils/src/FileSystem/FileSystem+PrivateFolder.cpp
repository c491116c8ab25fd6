#include "FileSystem+PrivateFolder.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "Foundation/Error.hpp"

namespace tolvane::FileSystem {

namespace {

[[noreturn]] void throwPrivateFolderError(int number, const std::string& path) {
  Foundation::UserInfo info;
  info.emplace(Foundation::NSFilePathErrorKey, path);
  info.emplace(Foundation::NSLocalizedDescriptionKey, std::string(std::strerror(number)));
  throw Foundation::NSError("NSPOSIXErrorDomain", number, std::move(info));
}

}  // namespace

PrivateFolderDescriptor::~PrivateFolderDescriptor() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

PrivateFolderDescriptor::PrivateFolderDescriptor(PrivateFolderDescriptor&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)) {}

PrivateFolderDescriptor& PrivateFolderDescriptor::operator=(PrivateFolderDescriptor&& other) noexcept {
  if (this != &other) {
    if (descriptor_ >= 0) ::close(descriptor_);
    descriptor_ = std::exchange(other.descriptor_, -1);
  }
  return *this;
}

PrivateFolderDescriptor openPrivateFolder(const std::string& path, std::size_t owned) {
  std::vector<std::string> components;
  for (std::size_t start = 0; start < path.size();) {
    std::size_t slash = path.find('/', start);
    std::size_t end = slash == std::string::npos ? path.size() : slash;
    if (end > start) components.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  if (components.empty()) throwPrivateFolderError(EINVAL, path);
  owned = std::min(owned, components.size());
  std::string outer = path.starts_with('/') ? "" : ".";
  for (std::size_t i = 0; i + owned < components.size(); ++i) outer += "/" + components[i];
  if (outer.empty()) outer = "/";
  if (::mkdir(outer.c_str(), 0700) != 0 && errno != EEXIST) throwPrivateFolderError(errno, outer);
  PrivateFolderDescriptor folder(::open(outer.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() < 0) throwPrivateFolderError(errno, outer);
  std::string partial = outer;
  for (std::size_t i = components.size() - owned; i < components.size(); ++i) {
    const std::string& name = components[i];
    if (name == "." || name == "..") throwPrivateFolderError(EINVAL, path);
    partial += (partial.ends_with('/') ? "" : "/") + name;
    if (::mkdirat(folder.get(), name.c_str(), 0700) != 0 && errno != EEXIST) throwPrivateFolderError(errno, partial);
    // A link where a folder of ours belongs is refused, never followed.
    PrivateFolderDescriptor inner(
        ::openat(folder.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (inner.get() < 0) throwPrivateFolderError(errno, partial);
    struct stat facts {};
    if (::fstat(inner.get(), &facts) != 0) throwPrivateFolderError(errno, partial);
    if (facts.st_uid != ::geteuid()) throwPrivateFolderError(EPERM, partial);
    if ((facts.st_mode & 07777) != 0700 && ::fchmod(inner.get(), 0700) != 0) throwPrivateFolderError(errno, partial);
    folder = std::move(inner);
  }
  return folder;
}

}  // namespace tolvane::FileSystem
