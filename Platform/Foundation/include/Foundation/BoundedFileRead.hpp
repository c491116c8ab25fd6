#pragma once

#include <cstddef>
#include <string>

// Reading a file whose path came from outside (a page, a request, a
// pasteboard, a folder on disk): only a regular file is read, never a
// device or a pipe, and never more than the caller can hold, so a path
// naming "/dev/zero" or a FIFO fails at once instead of growing memory or
// blocking the reader for good.
namespace Foundation {

enum class FileLinks {
  // The last component may be a link; what it names is read (and checked).
  follow,
  // A link in the last component is refused with ELOOP.
  refuse,
};

struct BoundedFileRead {
  // The file's bytes when `error` is 0.
  std::string bytes;
  // The error number: the one `open` or `fstat` gave, EISDIR for a
  // folder, EINVAL for anything else that is not a regular file (a device,
  // a FIFO, a socket), EFBIG for a file larger than the cap.
  int error = 0;

  explicit operator bool() const { return error == 0; }
};

// Reads the file at `path` (relative to the open folder `folder`, or to
// the working folder for AT_FDCWD): opened without blocking, required to be
// a regular file, read up to the size it has when opened plus one read that
// notices growth, and never more than `cap` bytes (a larger file is EFBIG).
BoundedFileRead readBoundedFile(int folder, const std::string& path, std::size_t cap, FileLinks links);
BoundedFileRead readBoundedFile(const std::string& path, std::size_t cap, FileLinks links);

}  // namespace Foundation
