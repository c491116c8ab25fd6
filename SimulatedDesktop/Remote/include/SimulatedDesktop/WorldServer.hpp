#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "SimulatedDesktop/WorldLink.hpp"

namespace SimulatedDesktop {

// A peer's process, pinned by a pidfd: while this lives its number names
// that process alone (or none, once it has exited). Closes the pidfd with
// the last owner. Thread-safe (every call only reads).
class PeerProcess {
 public:
  // Takes over `pidfd`, a pidfd of `pid`.
  PeerProcess(pid_t pid, int pidfd) : pid_(pid), pidfd_(pidfd) {}
  ~PeerProcess();
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  pid_t pid() const { return pid_; }
  bool running() const;
  // The process's parent, read while it still runs; none once it exited.
  std::optional<pid_t> parent() const;
  // The file (device and inode) the process runs, read while it still
  // runs, with its path; none once it exited.
  struct Program {
    std::pair<dev_t, ino_t> file;
    std::string path;
  };
  std::optional<Program> program() const;

 private:
  pid_t pid_;
  int pidfd_;
};

// Peer text (a name, a kind, an address, a program's path) made safe for
// one line of output: control characters (C0, DEL and C1) are shown as
// escapes ("\n", "\x1b", "\u009b"), so no peer can start a line or steer
// a terminal. Everything else is kept as it is.
std::string lineSafeText(std::string_view text);

struct WorldPeer;

// Serves a world in this process to other processes: each connected peer
// sends coded requests (`WorldFrames.hpp`), which run on the world's queue
// in the order they arrive, through the in-process link, so the world's
// queued work and the journal see them as their own. A query is answered
// with its coded reply, or an error naming what failed (an unknown name,
// arguments that do not decode, a handler's error); a one-way message that
// fails is reported. Subscriptions send the journal's events to their peer
// and end with its connection. A request that names the process it is made
// for (`NamesItsCaller`) must name the peer's own pid, or the pid of the
// peer's parent when that process allowed its children to act for it
// (`AllowChildAgents`, revoked when the granting peer's connection ends);
// otherwise it is refused with an error. A reply over the frame limit is
// answered with an error instead; a peer that reads none of its replies is
// ended past `WorldChannel::kMaximumQueuedBytes` and reported. Peer text in
// a report is `lineSafeText`. Thread-safe; owned by whoever serves (the
// daemon, a test fixture); a connection's work holds the server's state, not
// the server.
class WorldServer {
 public:
  using Report = std::function<void(const std::string&)>;

  WorldServer(std::shared_ptr<LocalWorldLink> link, Report report);
  ~WorldServer();
  WorldServer(const WorldServer&) = delete;
  WorldServer& operator=(const WorldServer&) = delete;

  // Serves the connected socket `descriptor` (its peer already checked);
  // the peer is the process its credentials name, pinned at once.
  void serve(int descriptor);
  // Serves the peer a listener let through: its process as checked, and its
  // program read again at its first frame (a peer that executed another
  // program since, or has exited, is told to `refused` with the reason and
  // ended before that frame is served).
  void serve(int descriptor, const WorldPeer& peer, std::function<void(const std::string& reason)> refused);
  // Connections open now.
  std::size_t connections() const;
  // Requests answered later whose answer the world has not given yet (a
  // prompt, a scripted delay, a log reader's next entry): with a link's
  // unanswered requests, a test tells replies in flight from waits on the
  // world's own time.
  std::size_t deferredWaiting() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// Why the peer on the Unix socket `descriptor` is refused, or none: its user
// (`SO_PEERCRED`) must be this process's, and the program it runs, read
// through a pidfd of it (so the process number cannot name another process
// by then), must lie inside one of `programFolders` (canonical paths).
std::optional<std::string> worldPeerRefusal(int descriptor, const std::vector<std::filesystem::path>& programFolders);

// A peer the check let through: its process and the program it runs.
struct WorldPeer {
  pid_t pid = 0;
  std::filesystem::path program;
  // The program's file when it was checked (device and inode).
  std::pair<dev_t, ino_t> programFile{};
  // The process, pinned for as long as the peer is served.
  std::shared_ptr<const PeerProcess> process;
};

// The same check, giving the peer it let through or the refusal.
std::variant<WorldPeer, std::string> checkWorldPeer(int descriptor,
                                                    const std::vector<std::filesystem::path>& programFolders);

// Listens on `socketPath` (its folder must exist and be private) and serves
// every peer that `worldPeerRefusal` lets through; a refused peer is closed,
// reported ("The world refused a peer: <reason>") and journaled
// ("desktopPeerRefused" with "reason"); so is a peer whose program changed
// by its first frame. The socket is 0600, and it and every accepted socket
// are closed on exec. Accepting runs on a strand of the shared pool; a
// failed accept (out of descriptors) is reported and accepting starts again
// after a short pause; stops (and removes its socket) when destroyed. `accepted`, when given, is told of each peer let
// through, on the accepting strand, before the peer is served: what it posts to the world runs before the peer's first
// request.
class WorldListener {
 public:
  using Accepted = std::function<void(const WorldPeer&)>;

  WorldListener(std::string socketPath, std::vector<std::filesystem::path> programFolders,
                std::shared_ptr<LocalWorldLink> link, WorldServer::Report report, Accepted accepted = {});
  ~WorldListener();
  WorldListener(const WorldListener&) = delete;
  WorldListener& operator=(const WorldListener&) = delete;

  const std::string& socketPath() const { return socketPath_; }
  // Peers refused so far.
  std::size_t refusals() const;

  struct Core;

 private:
  std::string socketPath_;
  std::shared_ptr<Core> core_;
};

// Makes `folder` inside `parent` (an existing folder) a private folder of
// this user (0700), made without following links, and returns its path;
// throws `WorldLinkError` for one that is a link, another user's or open to
// others.
std::filesystem::path makePrivateFolder(const std::filesystem::path& parent, const std::string& folder);

// "$XDG_RUNTIME_DIR/tolvane/desktop", made private; throws `WorldLinkError`
// without a runtime folder.
std::filesystem::path desktopRuntimeFolder();

// The environment variable that names the world's socket for a process.
inline constexpr const char* kSimulatedDesktopVariable = "TOLVANE_SIMULATED_DESKTOP";

// The link to the world `TOLVANE_SIMULATED_DESKTOP` names, or null when the
// variable is unset or empty (the process then makes its own world).
// Throws `WorldLinkError` when the named world cannot be reached.
std::shared_ptr<WorldLink> worldLinkFromEnvironment();

}  // namespace SimulatedDesktop
