#include "Foundation/BoundedFileRead.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "Foundation/PrivateFolder.hpp"

namespace Foundation {

namespace {

constexpr std::size_t kBoundedReadBlock = 65536;

// One read, retried on a signal; the count, or -1 with errno set.
ssize_t readOnce(int descriptor, char* into, std::size_t count) {
  for (;;) {
    ssize_t got = ::read(descriptor, into, count);
    if (got < 0 && errno == EINTR) continue;
    return got;
  }
}

BoundedFileRead failedRead(int number) {
  BoundedFileRead result;
  result.error = number;
  return result;
}

}  // namespace

BoundedFileRead readBoundedFile(int folder, const std::string& path, std::size_t cap, FileLinks links) {
  const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (links == FileLinks::refuse ? O_NOFOLLOW : 0);
  // The folder descriptor's closing serves a file's descriptor as well.
  FolderDescriptor descriptor(::openat(folder, path.c_str(), flags));
  if (!descriptor) return failedRead(errno);
  struct stat facts {};
  if (::fstat(descriptor.get(), &facts) != 0) return failedRead(errno);
  if (S_ISDIR(facts.st_mode)) return failedRead(EISDIR);
  if (!S_ISREG(facts.st_mode)) return failedRead(EINVAL);
  if (facts.st_size < 0 || static_cast<std::uintmax_t>(facts.st_size) > cap) return failedRead(EFBIG);
  const auto promised = static_cast<std::size_t>(facts.st_size);

  BoundedFileRead result;
  result.bytes.resize(promised);
  std::size_t filled = 0;
  while (filled < promised) {
    ssize_t got = readOnce(descriptor.get(), result.bytes.data() + filled, promised - filled);
    if (got < 0) return failedRead(errno);
    if (got == 0) break;  // The file shrank while it was read.
    filled += static_cast<std::size_t>(got);
  }
  result.bytes.resize(filled);
  if (filled < promised) return result;

  // One more read tells whether the file grew after `fstat`: what it gives
  // is kept while the whole stays within the cap, and the read ends there.
  std::string extra(std::min(kBoundedReadBlock, cap - filled) + 1, '\0');
  ssize_t got = readOnce(descriptor.get(), extra.data(), extra.size());
  if (got < 0) return failedRead(errno);
  if (filled + static_cast<std::size_t>(got) > cap) return failedRead(EFBIG);
  result.bytes.append(extra.data(), static_cast<std::size_t>(got));
  return result;
}

BoundedFileRead readBoundedFile(const std::string& path, std::size_t cap, FileLinks links) {
  return readBoundedFile(AT_FDCWD, path, cap, links);
}

}  // namespace Foundation
