#include "TolvaneFoundation/URL+Paths.hpp"

#include "TolvaneFoundation/FileManager+Firmlink.hpp"

namespace tolvane {

void appendPath(Foundation::URL& url, std::initializer_list<std::string_view> components,
                Foundation::URL::DirectoryHint hint) {
  std::size_t index = 0;
  for (auto component : components) {
    bool last = ++index == components.size();
    url.append(component, last ? hint : Foundation::URL::DirectoryHint::isDirectory);
  }
}

Foundation::URL appendingPath(const Foundation::URL& url, std::initializer_list<std::string_view> components,
                              Foundation::URL::DirectoryHint hint) {
  auto result = url;
  appendPath(result, components, hint);
  return result;
}

Foundation::URL firmlink(const Foundation::URL& url) { return FileManager::firmlink(url); }

Foundation::URL resolvingFirmlinkInPath(const Foundation::URL& url) { return FileManager::resolvingFirmlink(url); }

Foundation::URL asFileURL(const Foundation::URL& url) {
  if (url.isFileURL()) return url;
  auto path = url.path();
  return Foundation::URL::fileURL(path, !path.empty() && path.back() == '/');
}

}  // namespace tolvane
