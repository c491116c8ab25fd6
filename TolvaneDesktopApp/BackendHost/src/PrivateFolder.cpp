#include "PrivateFolder.hpp"

#include <fcntl.h>

namespace tolvane {

void makePrivateFolder(const std::filesystem::path& folder) { openPrivateFolder(AT_FDCWD, folder.string()); }

FolderDescriptor openPrivateFolder(int parent, const std::string& name) {
  return Foundation::openPrivateChildFolder(parent, name, name);
}

FolderDescriptor openFolderNoFollow(int parent, const std::string& name) {
  return FolderDescriptor(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

}  // namespace tolvane
