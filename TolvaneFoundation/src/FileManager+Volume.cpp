#include "TolvaneFoundation/FileManager+Volume.hpp"

#include <sys/statvfs.h>

namespace tolvane::FileManager {

bool isTranslocatedPath(std::string_view path) {
  std::size_t start = 0;
  while (start <= path.size()) {
    auto end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (path.substr(start, end - start) == kAppTranslocationComponent) return true;
    start = end + 1;
  }
  return false;
}

bool isOnReadOnlyVolume(const std::string& path) {
  struct statvfs facts {};
  if (::statvfs(path.c_str(), &facts) != 0) return false;
  return (facts.f_flag & ST_RDONLY) != 0;
}

}  // namespace tolvane::FileManager
