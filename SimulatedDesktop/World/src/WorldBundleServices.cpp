// The agents and daemons an application's bundle describes, declared to the
// world's service manager.
#include "SimulatedDesktop/WorldBundleServices.hpp"

#include <algorithm>
#include <filesystem>

#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldServiceManager.hpp"

namespace SimulatedDesktop {

namespace {

// The names of one folder's descriptions; none past the cap.
std::vector<std::string> descriptionNames(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  std::filesystem::directory_iterator entries(folder, error);
  // A folder that is missing or cannot be opened simply describes no services.
  if (error) return names;
  for (const auto& entry : entries) {
    auto name = entry.path().filename().string();
    // ".plist" is six characters long, so a file with no name before the extension is skipped,
    // while "a.plist" passes.
    if (name.size() <= 6 || !name.ends_with(".plist")) continue;
    std::error_code kindError;
    // is_regular_file follows links, so links need a test of their own.
    if (!entry.is_regular_file(kindError) || entry.is_symlink(kindError)) continue;
    // One match past the cap empties the whole result instead of cutting it short. Files skipped
    // above do not count.
    if (names.size() == kMaximumBundleServices) return {};
    names.push_back(std::move(name));
  }
  // Directory order is unspecified; sorting makes the result repeatable.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

std::vector<std::pair<ServiceItemKind, std::string>> bundleServiceDescriptions(const std::string& bundlePath) {
  std::vector<std::pair<ServiceItemKind, std::string>> descriptions;
  auto library = std::filesystem::path(bundlePath) / "Contents" / "Library";
  // Agents come before daemons, and the cap applies to each folder separately.
  for (const auto& [kind, folder] :
       {std::pair{ServiceItemKind::agent, "LaunchAgents"}, std::pair{ServiceItemKind::daemon, "LaunchDaemons"}}) {
    for (auto& name : descriptionNames(library / folder)) descriptions.emplace_back(kind, std::move(name));
  }
  return descriptions;
}

void declareBundleServices(World& world, pid_t owner, const std::string& bundlePath) {
  for (auto& [kind, name] : bundleServiceDescriptions(bundlePath)) {
    world.serviceManager().declareService(owner, kind, std::move(name));
  }
}

}  // namespace SimulatedDesktop
