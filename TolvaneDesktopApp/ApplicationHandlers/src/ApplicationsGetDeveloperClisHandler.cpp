#include <array>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "TolvaneDesktopApp/ApplicationHandlers/ApplicationQueryHandlers.hpp"
#include "TolvaneMacOSUtils/String+Tilde.hpp"

namespace tolvane::ApplicationHandlers {

namespace {

// The tool families, each found at its first existing place.
struct DeveloperCliFamily {
  std::string_view name;
  std::array<std::string_view, 4> places;  // "~" ones in the home folder
};
constexpr std::array<DeveloperCliFamily, 3> kDeveloperCliFamilies{{
    {"git", {"/usr/bin/git", "/usr/local/bin/git", "/opt/homebrew/bin/git", ""}},
    {"homebrew", {"/opt/homebrew/bin/brew", "/usr/local/bin/brew", "", ""}},
    {"npm", {"/usr/local/bin/npm", "/opt/homebrew/bin/npm", "~/.npm", "~/.nvm"}},
}};

}  // namespace

std::vector<std::string> ApplicationsGetDeveloperClisHandler::installedClis(std::string_view root) {
  std::vector<std::string> found;
  const std::filesystem::path base(root);
  for (const auto& family : kDeveloperCliFamilies) {
    for (auto place : family.places) {
      if (place.empty()) continue;
      auto path = place.starts_with('~') ? std::filesystem::path(expandingTilde(place))
                                         : base / std::filesystem::path(place).relative_path();
      std::error_code error;
      if (std::filesystem::exists(path, error)) {
        found.emplace_back(family.name);
        break;
      }
    }
  }
  return found;
}

Async<ApplicationsGetDeveloperClisHandler::Output> ApplicationsGetDeveloperClisHandler::handle(
    IPCComponent /*source*/) {
  co_return Output{installedClis()};
}

}  // namespace tolvane::ApplicationHandlers
