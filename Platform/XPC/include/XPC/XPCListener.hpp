#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "XPC/XPCSession.hpp"

namespace XPC {

// A connection that a named service turned away, for its owner to log.
struct PeerRefusal {
  pid_t processIdentifier = 0;
  uid_t userIdentifier = 0;
  std::string executablePath;  // "/proc/<pid>/exe" as read when refused, empty when unreadable
  std::string reason;
};

namespace detail {
class ListenerCore;
}

// A named service: listens on "<runtime folder>/<name>" and accepts a peer
// only when it runs as the same user (SO_PEERCRED) and its executable
// ("/proc/<pid>/exe") is one of `allowedExecutables` (the same file: device
// and inode). An accepted peer becomes a service-side `XPCSession` handed to
// `onSession` (which sets its handlers and activates it); its program is
// read again when its first frame arrives, and a peer that runs another
// executable by then (or has exited) is refused: that frame is dropped and
// the session ends (invalid). A refused peer is closed and reported to
// `onRefusal` while the listener runs. Callbacks run on a queue of the
// listener's own. Thread-safe; the listener stops when `cancel()` is called
// or it is destroyed.
class XPCListener {
 public:
  using SessionHandler = std::function<void(XPCSession)>;
  using RefusalHandler = std::function<void(const PeerRefusal&)>;

  // Binds the socket. Throws `XPCRichError` (invalid) with a clear reason
  // when the runtime folder is unsafe, the name is not one path component
  // or the path is over the socket address limit.
  XPCListener(std::string serviceName, std::vector<std::string> allowedExecutables, SessionHandler onSession,
              RefusalHandler onRefusal);
  ~XPCListener();
  XPCListener(const XPCListener&) = delete;
  XPCListener& operator=(const XPCListener&) = delete;

  // Stops accepting and removes the socket; accepted sessions go on.
  void cancel() const;
  const std::string& socketPath() const;

 private:
  std::shared_ptr<detail::ListenerCore> core_;
};

// The private runtime folder of named services: "$XDG_RUNTIME_DIR/tolvane-xpc",
// else "/tmp/tolvane-xpc-<uid>", made 0700 and checked with lstat (a folder,
// not a link, owned by this user, closed to others). Throws `XPCRichError`.
std::string serviceRuntimeFolder();

// The socket path of the named service `serviceName`. Throws `XPCRichError`
// for a name that is not one safe path component or a path over the
// 108-byte limit of a socket address.
std::string serviceSocketPath(const std::string& serviceName);

// The descriptor number at which a spawned bundled service finds its
// connection to the client.
inline constexpr int kServiceConnectionDescriptor = 3;

// Checks the peer of an inherited connection (a bundled service's socket
// pair end): it must run as this user (SO_PEERCRED) and run one of
// `allowedExecutables` (compared by device and inode, read through a pidfd
// of the peer so that a reused process number cannot pass). Returns the
// refusal, or nothing when the peer is accepted. The descriptor is left
// open either way.
std::optional<PeerRefusal> checkInheritedPeer(int descriptor, const std::vector<std::string>& allowedExecutables);

// Serves the client that spawned this process: a service-side session over
// `kServiceConnectionDescriptor`, made by `configure` (set handlers; the
// session is activated afterwards). Returns when the client has gone
// (closed, died or cancelled), so that the service can exit.
void runService(const std::function<void(const XPCSession&)>& configure);

}  // namespace XPC
