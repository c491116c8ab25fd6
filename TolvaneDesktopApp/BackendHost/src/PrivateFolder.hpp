#pragma once

#include <filesystem>
#include <string>

namespace tolvane {

// An open folder descriptor, closed when it goes.
class FolderDescriptor {
 public:
  explicit FolderDescriptor(int descriptor = -1) : descriptor_(descriptor) {}
  ~FolderDescriptor();
  FolderDescriptor(const FolderDescriptor&) = delete;
  FolderDescriptor& operator=(const FolderDescriptor&) = delete;
  FolderDescriptor(FolderDescriptor&& other) noexcept : descriptor_(other.descriptor_) { other.descriptor_ = -1; }
  FolderDescriptor& operator=(FolderDescriptor&&) = delete;
  int get() const { return descriptor_; }
  explicit operator bool() const { return descriptor_ >= 0; }

 private:
  int descriptor_;
};

// Makes one private folder, or checks the one there: a real folder (not a
// link) of this user, made 0700. Throws the POSIX error otherwise.
void makePrivateFolder(const std::filesystem::path& folder);

// The same for the entry `name` of the open folder `parent` (or a path
// when `parent` is `AT_FDCWD`); returns the folder, opened without following
// a link.
FolderDescriptor openPrivateFolder(int parent, const std::string& name);

// Opens the existing folder `name` of `parent` without following a link;
// an invalid descriptor (errno set) when it is missing, a link or no folder.
FolderDescriptor openFolderNoFollow(int parent, const std::string& name);

}  // namespace tolvane
