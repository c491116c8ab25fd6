#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

#include "SimulatedDesktop/WorldRecords.hpp"

namespace SimulatedDesktop {

class World;

// The launch agents and daemons a bundle describes: the regular files
// "*.plist" (not links) of "<bundle>/Contents/Library/LaunchAgents" and
// ".../LaunchDaemons", by name, sorted, at most `kMaximumBundleServices` of
// each folder (a folder over that lists none of its own: its bundle is not
// one of ours). A missing folder describes none.
inline constexpr std::size_t kMaximumBundleServices = 64;
std::vector<std::pair<ServiceItemKind, std::string>> bundleServiceDescriptions(const std::string& bundlePath);

// Declares for `owner` every agent and daemon its bundle describes, as the
// service manager finds them in an installed bundle. On the world's queue.
void declareBundleServices(World& world, pid_t owner, const std::string& bundlePath);

}  // namespace SimulatedDesktop
