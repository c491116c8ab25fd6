#include "PrivateFolder.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "Foundation/POSIXError.hpp"

namespace tolvane {

// Makes one private folder, or checks the one there: a real folder (not a
// link) of this user, made 0700.
void makePrivateFolder(const std::filesystem::path& folder) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) Foundation::throwPOSIXError(errno);
  int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (descriptor < 0) Foundation::throwPOSIXError(errno);
  struct stat facts {};
  int result = ::fstat(descriptor, &facts);
  int failure = result != 0 ? errno : (facts.st_uid != ::geteuid() ? EPERM : 0);
  if (failure == 0 && (facts.st_mode & 07777) != 0700 && ::fchmod(descriptor, 0700) != 0) failure = errno;
  ::close(descriptor);
  if (failure != 0) Foundation::throwPOSIXError(failure);
}

}  // namespace tolvane
