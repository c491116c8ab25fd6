#pragma once

#include <functional>
#include <map>
#include <string>

#include "TolvaneDesktopApp/BackendHost/Environment.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

namespace tolvane {

// The variables the backend process starts with: the core library passes
// exactly these and inherits nothing. Secrets never go here (they travel in
// the library's channel).
using BackendEnvironmentVariables = std::map<std::string, std::string>;

// Gives the backend's environment when the configuration is built. The full
// environment (the login shell's variables, crash-report and feature
// settings) replaces the minimal one in a later issue (#21).
using BackendEnvironmentProvider = std::function<Async<BackendEnvironmentVariables>()>;

// The least the backend needs to run: "HOME", "PATH" (the system's
// folders) and "LANG" (UTF-8).
BackendEnvironmentVariables minimalBackendEnvironment(const Environment& environment);

// A provider of `minimalBackendEnvironment` for the process's environment.
BackendEnvironmentProvider minimalBackendEnvironmentProvider();

}  // namespace tolvane
