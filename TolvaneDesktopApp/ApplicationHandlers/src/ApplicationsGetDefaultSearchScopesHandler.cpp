#include "TolvaneDesktopApp/ApplicationHandlers/ApplicationsGetDefaultSearchScopesHandler.hpp"

#include <algorithm>
#include <utility>

#include "TolvaneDesktopApp/BackendHost/FileSystemWatchdog.hpp"
#include "TolvaneKit/Text/String.hpp"

namespace tolvane::ApplicationHandlers {

std::vector<std::string> ApplicationsGetDefaultSearchScopesHandler::paths(
    const std::vector<FileSystem::RootScope>& scopes) {
  std::vector<std::string> paths;
  std::vector<Foundation::URL> seen;
  for (const auto& scope : scopes) {
    if (std::find(seen.begin(), seen.end(), scope.url) != seen.end()) continue;
    seen.push_back(scope.url);
    // The plain path, as the platform gives it: no trailing "/".
    paths.emplace_back(trimmingTrailingSlash(scope.url.path()));
  }
  return paths;
}

Async<ApplicationsGetDefaultSearchScopesHandler::Output> ApplicationsGetDefaultSearchScopesHandler::handle(
    IPCComponent /*source*/) {
  auto context = FileSystemWatchdog::Context::current();
  auto scopes = FileSystemWatchdog::userRootScopes(context);
  auto system = FileSystemWatchdog::systemRootScopes(context);
  scopes.insert(scopes.end(), std::make_move_iterator(system.begin()), std::make_move_iterator(system.end()));
  co_return paths(scopes);
}

}  // namespace tolvane::ApplicationHandlers
