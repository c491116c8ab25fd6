#include "TolvaneDesktopApp/BackendHost/BackendEnvironment.hpp"

namespace tolvane {

BackendEnvironmentVariables minimalBackendEnvironment(const Environment& environment) {
  return {
      {"HOME", environment.homeDirectory.string()},
      {"LANG", "C.UTF-8"},
      {"PATH", "/usr/local/bin:/usr/bin:/bin"},
  };
}

BackendEnvironmentProvider minimalBackendEnvironmentProvider() {
  return []() -> Async<BackendEnvironmentVariables> { co_return minimalBackendEnvironment(Environment::current()); };
}

}  // namespace tolvane
