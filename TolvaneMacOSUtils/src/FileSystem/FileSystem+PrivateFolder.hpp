#pragma once

#include <cstddef>
#include <string>
#include <utility>

// The module's private folders (the user's temporary folder, the script
// runner's): made and opened so that a link or another user's folder in
// their place is refused, never followed or written into.
namespace tolvane::FileSystem {

// An open folder descriptor, closed when it goes.
class OpenedFolder {
 public:
  explicit OpenedFolder(int descriptor = -1) : descriptor_(descriptor) {}
  ~OpenedFolder();
  OpenedFolder(const OpenedFolder&) = delete;
  OpenedFolder& operator=(const OpenedFolder&) = delete;
  OpenedFolder(OpenedFolder&& other) noexcept : descriptor_(std::exchange(other.descriptor_, -1)) {}
  OpenedFolder& operator=(OpenedFolder&& other) noexcept;
  int get() const { return descriptor_; }

 private:
  int descriptor_;
};

// Throws the platform's file error (`NSPOSIXErrorDomain`, the error number,
// the path and the system's text for the number).
[[noreturn]] void throwFileError(int number, const std::string& path);

// Opens the folder at `path`, making its last `owned` components private:
// each made 0700 if missing, opened without following a link, checked to be
// this user's, and set to 0700. The components above are opened as they
// are (the caches folder may be a link of the user's). Throws the file
// error of the first step that fails.
OpenedFolder openPrivateFolder(const std::string& path, std::size_t owned);

}  // namespace tolvane::FileSystem
