/*
 * Calls `getrandom` until the buffer is full, since one call may deliver fewer bytes than asked; a
 * count of zero succeeds without a call.
 */
#include "Security/SecRandom.hpp"

#include <sys/random.h>

#include <cerrno>

namespace Security {

OSStatus SecRandomCopyBytes(std::size_t count, std::uint8_t* bytes) {
  std::size_t filled = 0;
  while (filled < count) {
    ssize_t got = ::getrandom(bytes + filled, count - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return errSecIO;
    }
    filled += static_cast<std::size_t>(got);
  }
  return errSecSuccess;
}

}  // namespace Security
