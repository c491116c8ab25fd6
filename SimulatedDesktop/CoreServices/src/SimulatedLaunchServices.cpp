/*
 * Turns a URL into the world's description of an item, asks the world which applications open it,
 * and turns the bundle paths it answers with back into folder URLs. Both look-ups share the same
 * description step and differ in how they report no result.
 */
#include "SimulatedDesktop/SimulatedLaunchServices.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include "Foundation/FatalError.hpp"
#include "SimulatedDesktop/WorldLaunchServices.hpp"
#include "SimulatedDesktop/WorldServiceRequests.hpp"

namespace SimulatedDesktop {

SimulatedLaunchServices::SimulatedLaunchServices(std::shared_ptr<WorldLink> link) : link_(std::move(link)) {
  if (!link_) Foundation::fatalError("Simulated Launch Services need a world link");
}

LaunchServicesItem SimulatedLaunchServices::item(const Foundation::URL& url) {
  LaunchServicesItem item;
  item.scheme = url.scheme();
  // The parameter is an unsigned char because tolower is undefined for negative values.
  std::transform(item.scheme.begin(), item.scheme.end(), item.scheme.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  if (!url.isFileURL()) return item;
  std::error_code error;
  // The error code overload reports a missing or unreadable path as not a folder instead of
  // throwing, so such a path is still described by its extension.
  item.isDirectory = std::filesystem::is_directory(url.path(), error);
  if (!item.isDirectory) item.extension = url.pathExtension();
  return item;
}

std::optional<std::vector<Foundation::URL>> SimulatedLaunchServices::applicationURLsForURL(
    const Foundation::URL& url, CoreServices::LSRolesMask roles) const {
  // When no application matches, the result is an empty list, not an absent one.
  auto paths = link_->query(ApplicationsForItem{item(url), roles});
  std::vector<Foundation::URL> urls;
  urls.reserve(paths.size());
  for (const auto& path : paths) urls.push_back(Foundation::URL::fileURL(path, true));
  return urls;
}

std::optional<Foundation::URL> SimulatedLaunchServices::defaultApplicationURLForURL(
    const Foundation::URL& url, CoreServices::LSRolesMask roles) const {
  auto path = link_->query(DefaultApplicationForItem{item(url), roles});
  if (!path) return std::nullopt;
  return Foundation::URL::fileURL(*path, true);
}

}  // namespace SimulatedDesktop
