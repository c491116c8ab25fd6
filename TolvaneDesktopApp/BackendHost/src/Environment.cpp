/*
 * Works out the home, data and cache directories from environment variables, with standard folders
 * under home as the fallback. current() does this once and keeps the result; make() takes the
 * variable lookup as a function, so another source can stand in for the process environment.
 */
#include "TolvaneDesktopApp/BackendHost/Environment.hpp"

#include <cstdlib>

#include "Foundation/SystemFacts.hpp"

namespace tolvane {

Environment Environment::make(BuildFlavor flavor,
                              const std::function<std::optional<std::string>(const char*)>& variable) {
  // Relative XDG values are invalid by the XDG rules and are ignored.
  auto absolute = [&](const char* name) -> std::optional<std::filesystem::path> {
    auto value = variable(name);
    if (!value || value->empty() || value->front() != '/') return std::nullopt;
    return std::filesystem::path(*value);
  };
  Environment environment;
  environment.flavor = flavor;
  environment.homeDirectory = absolute("HOME").value_or(Foundation::homeDirectoryForCurrentUser());
  // Needs homeDirectory already set: with HOME=/home/a and XDG_DATA_HOME unset, empty or "data",
  // this is /home/a/.local/share.
  environment.applicationSupportDirectory =
      absolute("XDG_DATA_HOME").value_or(environment.homeDirectory / ".local" / "share");
  environment.cachesDirectory = absolute("XDG_CACHE_HOME").value_or(environment.homeDirectory / ".cache");
  return environment;
}

const Environment& Environment::current() {
  static const Environment environment = make(currentBuildFlavor(), [](const char* name) {
    // Read once, before other threads could change the environment.
    const char* value = std::getenv(name);  // NOLINT(concurrency-mt-unsafe)
    return value == nullptr ? std::nullopt : std::optional<std::string>(value);
  });
  return environment;
}

}  // namespace tolvane
