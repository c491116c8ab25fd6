/*
 * Tests a path for the translocation component by its text alone, and asks statvfs whether the
 * path's volume is mounted read-only.
 */
#include "TolvaneFoundation/FileManager+Volume.hpp"

#include <sys/statvfs.h>

namespace tolvane::FileManager {

bool isTranslocatedPath(std::string_view path) {
  std::size_t start = 0;
  while (start <= path.size()) {
    auto end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    // Whole components are compared, so a longer name that merely contains the text does not
    // match.
    if (path.substr(start, end - start) == kAppTranslocationComponent) return true;
    start = end + 1;
  }
  return false;
}

std::optional<bool> volumeIsReadOnly(const std::string& path) {
  struct statvfs facts {};
  if (::statvfs(path.c_str(), &facts) != 0) return std::nullopt;
  return (facts.f_flag & ST_RDONLY) != 0;
}

// A failed statvfs call counts as not read-only here.
bool isOnReadOnlyVolume(const std::string& path) { return volumeIsReadOnly(path).value_or(false); }

}  // namespace tolvane::FileManager
