// A peer of a served world for the daemon's tests, run as a process of its
// own (so its pid and its parent are real):
//
//   WorldPeerProbe <socket> tap <pid>
//     asks for an event tap in the name of <pid>; exits 0 when the world
//     made it, 3 when the world made none, 1 when the request was refused
//     (the reason on standard error), 2 when the world is out of reach.
//   WorldPeerProbe <socket> exec <program> [<argument>…]
//     connects, waits for one line on standard input (the test saw the
//     connection accepted), then executes <program> with the connection at
//     descriptor 3.

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "SimulatedDesktop/RemoteWorldLink.hpp"
#include "SimulatedDesktop/WorldRequests.hpp"

namespace {

int probeTap(const std::string& socket, pid_t named) {
  std::shared_ptr<SimulatedDesktop::RemoteWorldLink> link;
  try {
    link = SimulatedDesktop::RemoteWorldLink::connect(socket);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 2;
  }
  try {
    constexpr std::uint64_t kKeyDown = std::uint64_t{1} << 10U;
    auto tap = link->query(SimulatedDesktop::CreateEventTap{named, 0, 0, 0, kKeyDown, "probe"});
    return tap ? 0 : 3;
  } catch (const SimulatedDesktop::WorldLinkError& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
}

int probeExec(const std::string& socket, char** program) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (socket.size() >= sizeof address.sun_path) return 2;
  std::memcpy(address.sun_path, socket.data(), socket.size());
  // Inherited across the exec on purpose.
  int descriptor = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (descriptor < 0 || ::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return 2;
  }
  char line = 0;
  while (::read(STDIN_FILENO, &line, 1) == 1 && line != '\n') {
  }
  if (descriptor != 3 && (::dup2(descriptor, 3) != 3 || ::close(descriptor) != 0)) return 2;
  ::execv(program[0], program);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[2], "tap") == 0) return probeTap(argv[1], static_cast<pid_t>(std::stol(argv[3])));
  if (argc >= 4 && std::strcmp(argv[2], "exec") == 0) return probeExec(argv[1], argv + 3);
  std::fprintf(stderr, "usage: WorldPeerProbe <socket> tap <pid> | exec <program> [<argument>…]\n");
  return 2;
}
