#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "TolvaneDesktopApp/BackendHost/DeveloperFeatureFlags.hpp"
#include "TolvaneDesktopApp/BackendHost/Environment.hpp"
#include "TolvaneDesktopApp/BackendHost/NodeBackend+Runtime.hpp"
#include "TolvaneDesktopApp/BackendHost/OperatingSystem.hpp"
#include "TolvaneDesktopApp/BackendHost/Shell.hpp"
#include "TolvaneDesktopApp/Launch/ApplicationDataDirectory.hpp"
#include "TolvaneFoundation/Defaults.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"
#include "TolvaneLog/SentrySettings.hpp"

namespace tolvane {

// The variables the backend process starts with: the core library passes
// exactly these and inherits nothing. They hold keys (the analytics key,
// the crash-report address), so they are never logged and never become
// arguments; the database key and the signature secret never go here (they
// travel in the library's channel).
using BackendEnvironmentVariables = std::map<std::string, std::string>;

// Gives the backend's environment when the configuration is built.
using BackendEnvironmentProvider = std::function<Async<BackendEnvironmentVariables>()>;

// The least the backend needs to run: "HOME", "PATH" (the system's
// folders) and "LANG" (UTF-8).
BackendEnvironmentVariables minimalBackendEnvironment(const Environment& environment);

// A provider of `minimalBackendEnvironment` for the process's environment.
BackendEnvironmentProvider minimalBackendEnvironmentProvider();

// Everything the backend's environment is made of, gathered at once. Paths
// are file-system paths.
struct BackendEnvironmentInputs {
  BuildFlavor flavor = BuildFlavor::production;
  // The operating system's name and version text as told (emulation
  // applied), its family and architecture.
  std::string operatingSystemName;
  std::string operatingSystemVersion;
  std::string operatingSystemFamily;
  std::string architecture;
  std::string version;
  std::string gitCommitHash;
  // The current locale's identifier for the runtime, and its separators
  // when it has them.
  std::string localeIdentifier;
  std::optional<std::string> decimalSeparator;
  std::optional<std::string> groupingSeparator;
  std::string timeZone;
  std::filesystem::path homeDirectory;
  std::filesystem::path temporaryDirectory;
  std::filesystem::path applicationCacheDirectory;
  std::filesystem::path applicationSupportDirectory;
  std::filesystem::path applicationLogsDirectory;
  std::filesystem::path applicationPath;
  std::optional<std::string> bundleIdentifier;
  DeveloperFeatureFlags flags;
  bool hangDetectorEnabled = false;
  std::optional<Log::SentrySettings> sentry;
  // The folder of the backend script (the crash reporter's profiler reads
  // the binaries there).
  std::filesystem::path backendScriptDirectory;
  SettingsTolvaneApiEnvironmentHandler::Environment apiEnvironment =
      SettingsTolvaneApiEnvironmentHandler::Environment::production;
  std::optional<std::string> customBackendURL;
  std::optional<std::string> customFrontendURL;
  std::string analyticsKey;
  // The login shell's variables (empty when its capture failed) and this
  // process's own "PATH".
  ShellEnvironment loginShellEnvironment;
  std::optional<std::string> processPath;
  // This process's own "TOLVANE_BACKEND_REQUESTS": the simulated desktop's
  // FIFO of requests typed for the stand-in backend, passed on as it is.
  std::optional<std::string> backendRequests;
};

// Merges the backend's variables in their order: the build and system
// facts, the locale, the folders, the logging and feature switches, the
// crash-reporter group (only with crash reporting on), the API environment
// and custom URLs, the analytics key, "RUST_LOG" and "PATH" (the login
// shell's, trimmed of white space and line ends; else the process's own;
// else none), then "TOLVANE_BACKEND_REQUESTS" when this process has it.
BackendEnvironmentVariables makeBackendEnvironment(const BackendEnvironmentInputs& inputs);

// The user defaults the environment reads.
inline const Defaults::Key<bool> kBackendHangDetectorEnabledKey{"tolvane_BackendHangDetectorEnabled"};
inline const Defaults::Key<Foundation::URL> kApiCustomBackendURLKey{"tolvane_apiCustomBackendURL"};
inline const Defaults::Key<Foundation::URL> kApiCustomFrontendURLKey{"tolvane_apiCustomFrontendURL"};

// Where the process's inputs come from.
struct BackendEnvironmentSources {
  NodeBackendLocations locations;
  Defaults defaults;
  std::shared_ptr<ShellActor> shell;
  DeveloperFeatureFlags flags;
  std::optional<Log::SentrySettings> sentry;
  std::string analyticsKey;
  BuildFlavor flavor = currentBuildFlavor();
};

// Gathers this process's inputs (reading the user defaults now, awaiting
// the login shell's capture) and makes the environment. Makes the private
// temporary folder (0700) the backend is given. Never fails.
Async<BackendEnvironmentVariables> backendEnvironment(BackendEnvironmentSources sources);

// The application's private temporary folder: "<caches>/<bundle id>/tmp",
// the two folders of its own made 0700 (real folders of this user, not
// links); never the shared temporary folder. Throws when it cannot be made.
std::filesystem::path makeApplicationTemporaryDirectory(const std::filesystem::path& cachesDirectory,
                                                        const std::string& bundleIdentifier);

// The analytics service's project key, the build's setting.
std::string analyticsProjectKey();

}  // namespace tolvane
