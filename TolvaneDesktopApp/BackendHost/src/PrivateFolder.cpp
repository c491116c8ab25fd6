#include "PrivateFolder.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "Foundation/POSIXError.hpp"

namespace tolvane {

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

}  // namespace tolvane
