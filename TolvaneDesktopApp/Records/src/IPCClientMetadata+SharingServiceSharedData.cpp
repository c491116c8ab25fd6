#include "TolvaneDesktopApp/Records/IPCClientMetadata+SharingServiceSharedData.hpp"

#include <filesystem>
#include <system_error>

#include "Foundation/URL.hpp"

namespace tolvane {

namespace {

// The platform's file URL of a path: a relative one from the current folder.
Foundation::URL sharedFileURL(const std::string& path) {
  std::filesystem::path filePath(path);
  if (filePath.is_absolute()) return Foundation::URL::fileURL(path);
  std::error_code error;
  auto absolute = std::filesystem::absolute(filePath, error);
  if (error) return Foundation::URL::fileURL("/" + path);
  return Foundation::URL::fileURL(absolute.string());
}

}  // namespace

std::vector<AppKit::NSSharingItem> SharingServiceSharedData::sharingItems() const {
  std::vector<AppKit::NSSharingItem> items;
  if (urls) {
    for (const auto& text : *urls) {
      if (auto url = Foundation::URL::fromString(text)) items.emplace_back(std::move(*url));
    }
  }
  if (texts) {
    for (const auto& text : *texts) items.emplace_back(text);
  }
  if (filePaths) {
    for (const auto& path : *filePaths) items.emplace_back(sharedFileURL(path));
  }
  return items;
}

bool SharingServiceSharedData::isEmpty() const {
  if ((texts && !texts->empty()) || (filePaths && !filePaths->empty())) return false;
  if (!urls) return true;
  for (const auto& text : *urls) {
    if (Foundation::URL::fromString(text)) return false;
  }
  return true;
}

}  // namespace tolvane
