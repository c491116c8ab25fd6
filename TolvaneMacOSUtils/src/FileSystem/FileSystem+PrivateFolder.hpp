#pragma once

#include <cstddef>
#include <string>

namespace tolvane::FileSystem {

// An open folder descriptor, closed when it goes.
class PrivateFolderDescriptor {
 public:
  explicit PrivateFolderDescriptor(int descriptor = -1) : descriptor_(descriptor) {}
  ~PrivateFolderDescriptor();
  PrivateFolderDescriptor(const PrivateFolderDescriptor&) = delete;
  PrivateFolderDescriptor& operator=(const PrivateFolderDescriptor&) = delete;
  PrivateFolderDescriptor(PrivateFolderDescriptor&& other) noexcept;
  PrivateFolderDescriptor& operator=(PrivateFolderDescriptor&& other) noexcept;
  int get() const { return descriptor_; }

 private:
  int descriptor_;
};

// Opens the folder at `path`, making its last `owned` components private:
// each made 0700 if missing, opened without following a link (relative to
// the one above), checked to be this user's, and set to 0700. The
// components above are opened as they are (the caches folder may be a link
// of the user's). Throws the POSIX error (`NSPOSIXErrorDomain`, with the
// path of the component that failed) otherwise.
PrivateFolderDescriptor openPrivateFolder(const std::string& path, std::size_t owned);

}  // namespace tolvane::FileSystem
