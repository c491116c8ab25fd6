// Starting, signalling and reaping the backend process, and its PID file.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

#include "BackendConfig.hpp"

namespace tolvane_host {

// The channel's file descriptor number in the backend process.
inline constexpr int kChannelFd = 3;

struct SpawnedBackend {
  pid_t pid = -1;
  int pidfd = -1;      // watches the process; readable once it has exited
  int channelFd = -1;  // the library's end of the socket pair
};

// Starts the backend: the configuration's executable with the script and the
// channel's descriptor number as arguments, in a process group of its own,
// with exactly the configuration's environment and the other end of a socket
// pair at kChannelFd. Throws std::system_error.
SpawnedBackend spawnBackend(const BackendConfig& config);

// Sends a signal to the backend's process group. Only valid until the
// process is reaped, so that the group id cannot have been reused.
void signalGroup(pid_t pid, int signal);

// How a reaped process ended.
struct ExitStatus {
  std::optional<std::int32_t> code;  // exit status when it exited
  int signal = 0;                    // the signal that ended it, else 0
};
ExitStatus reap(pid_t pid);

// The PID file: written after each start, removed when the backend stops.
void writePidFile(const std::string& path, pid_t pid);
void removePidFile(const std::string& path, pid_t pid);

// Ends a backend that an earlier run left behind, when the PID file names a
// live process that runs the same script. Returns its pid when it did.
std::optional<pid_t> killStaleBackend(const BackendConfig& config);

}  // namespace tolvane_host
