// Starting a bundled service: finding its executable in the bundle and
// spawning it with one end of a socket pair.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace XPC::detail {

struct SpawnedService {
  pid_t pid = -1;
  int connection = -1;  // the client's end of the socket pair
};

// Returns the executable of the service `serviceName`: the bundle under
// "<bundle>/Contents/XPCServices" whose identifier is the name, and its
// "Contents/MacOS/<CFBundleExecutable>". Throws `XPCRichError` (invalid).
std::string serviceExecutable(const std::string& serviceName, const std::optional<std::string>& bundlePath);

// Spawns `executable` (no shell) with the other end of a socket pair at
// kServiceConnectionDescriptor and nothing else open beyond the standard
// descriptors; reaps it when it exits. Throws `XPCRichError` (invalid).
SpawnedService spawnService(const std::string& executable);

}  // namespace XPC::detail
