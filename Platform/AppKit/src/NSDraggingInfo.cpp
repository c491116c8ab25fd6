/*
 * Collects the dragged URLs, or just the file URLs when asked, and answers nullopt instead of an
 * empty list.
 */
#include "AppKit/NSDraggingInfo.hpp"

namespace AppKit {

std::optional<std::vector<std::any>> NSDraggingInfo::readURLObjects(bool fileURLsOnly) const {
  std::vector<std::any> objects;
  for (const auto& url : urls_) {
    if (!fileURLsOnly || url.isFileURL()) objects.emplace_back(url);
  }
  if (objects.empty()) return std::nullopt;
  return objects;
}

}  // namespace AppKit
