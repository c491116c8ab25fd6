#pragma once

#include <cstddef>
#include <string>
#include <utility>

// Folders a program owns (its logs, caches, temporary and data folders):
// made and opened so that a link or another user's folder in their place is
// refused, never followed or written into.
namespace Foundation {

// An open folder descriptor, closed when it goes.
class FolderDescriptor {
 public:
  explicit FolderDescriptor(int descriptor = -1) : descriptor_(descriptor) {}
  ~FolderDescriptor();
  FolderDescriptor(const FolderDescriptor&) = delete;
  FolderDescriptor& operator=(const FolderDescriptor&) = delete;
  FolderDescriptor(FolderDescriptor&& other) noexcept : descriptor_(std::exchange(other.descriptor_, -1)) {}
  FolderDescriptor& operator=(FolderDescriptor&& other) noexcept;
  int get() const { return descriptor_; }
  explicit operator bool() const { return descriptor_ >= 0; }
  // Hands the descriptor to the caller, who closes it.
  int release() { return std::exchange(descriptor_, -1); }

 private:
  int descriptor_;
};

// Throws the platform's file error: `NSPOSIXErrorDomain`, the error number,
// the path and the system's text for the number.
[[noreturn]] void throwFileError(int number, const std::string& path);

// Makes the folder `name` of the open folder `parent` (or a path, with
// `AT_FDCWD`) if it is missing (0700), opens it without following a link,
// checks that it is this user's and not a shared (sticky) folder and sets
// it to 0700. `path` names it in
// the error of the step that fails.
FolderDescriptor openPrivateChildFolder(int parent, const std::string& name, const std::string& path);

// Opens the folder at `path`, making its missing parents (0700). The last
// `owned` components are the caller's own: each is opened relative to the
// one above as `openPrivateChildFolder` does ("." and ".." refused). The
// components above are used as they are (the user's home or caches folder
// may be a link of the user's). Throws the file error of the first step
// that fails.
FolderDescriptor openPrivateFolder(const std::string& path, std::size_t owned);

}  // namespace Foundation
