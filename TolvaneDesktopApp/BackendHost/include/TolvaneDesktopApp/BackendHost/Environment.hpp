#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "TolvaneKit/Build/BuildFlavor.hpp"

namespace tolvane {

// What the application knows about the run it is part of: the build's
// flavor and the user's data folders. Only the facts the backend host
// needs so far.
struct Environment {
  BuildFlavor flavor = BuildFlavor::production;
  // The user's home folder.
  std::filesystem::path homeDirectory;
  // Where applications keep their support data: $XDG_DATA_HOME when it is
  // absolute, else "<home>/.local/share".
  std::filesystem::path applicationSupportDirectory;
  // The user's caches folder: $XDG_CACHE_HOME when it is absolute, else
  // "<home>/.cache".
  std::filesystem::path cachesDirectory;

  bool operator==(const Environment&) const = default;

  // Builds the facts from a flavor and an environment look-up (nothing for
  // an unset variable).
  static Environment make(BuildFlavor flavor, const std::function<std::optional<std::string>(const char*)>& variable);

  // The process's facts, read once from its flavor and environment.
  static const Environment& current();
};

}  // namespace tolvane
