#pragma once

#include <sys/stat.h>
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

// The owner's handler of one accepted session: its messages and its end, on
// the listener's target queue.
class XPCPeerHandler {
 public:
  virtual ~XPCPeerHandler() = default;
  virtual void handleIncomingRequest(const XPCReceivedMessage& message) = 0;
  virtual void handleCancellation(const XPCRichError& error) = 0;
};

// A peer that passed the listener's check, waiting for its owner's answer:
// accept (the session is made and handed to a handler of the owner's) or
// reject with a reason (the connection is closed before the greeting, so
// the client sees its session end as refused). Answered once; a request
// dropped unanswered is rejected. Used on the listener's target queue.
class IncomingSessionRequest {
 public:
  // Proof that a request was answered, with the answer (for logs and tests).
  class Decision {
   public:
    bool accepted() const { return accepted_; }
    const std::string& reason() const { return reason_; }

   private:
    friend class IncomingSessionRequest;
    Decision(bool accepted, std::string reason) : accepted_(accepted), reason_(std::move(reason)) {}
    bool accepted_;
    std::string reason_;
  };
  using MakeHandler = std::function<std::shared_ptr<XPCPeerHandler>(const XPCSession&)>;

  IncomingSessionRequest(pid_t processIdentifier, std::function<XPCSession()> admit, std::function<void()> dismiss);
  ~IncomingSessionRequest();
  IncomingSessionRequest(const IncomingSessionRequest&) = delete;
  IncomingSessionRequest& operator=(const IncomingSessionRequest&) = delete;

  pid_t processIdentifier() const { return processIdentifier_; }
  // Makes the session, runs `makeHandler` with it now (on this queue), routes
  // the session's messages and end to the handler it returns, and activates
  // the session. The session holds the handler until it ends.
  Decision accept(const MakeHandler& makeHandler);
  Decision reject(std::string reason);

 private:
  pid_t processIdentifier_;
  std::function<XPCSession()> admit_;
  std::function<void()> dismiss_;
  bool answered_ = false;
};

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
  using IncomingSessionHandler = std::function<IncomingSessionRequest::Decision(IncomingSessionRequest&)>;

  // Binds the socket. Throws `XPCRichError` (invalid) with a clear reason
  // when the runtime folder is unsafe, the name is not one path component
  // or the path is over the socket address limit.
  XPCListener(std::string serviceName, std::vector<std::string> allowedExecutables, SessionHandler onSession,
              RefusalHandler onRefusal);
  // The same with a session gate: each peer that passes the check becomes a
  // request to `onRequest`, called on `targetQueue`, whose owner accepts or
  // rejects it; accepted sessions deliver on `targetQueue` too.
  // A privileged listener (`options`) binds in the privileged folder, which
  // it must be the user of (`privilegedServiceFolder`); run as root it
  // admits the allowed programs of every user, else of its own.
  XPCListener(std::string serviceName, std::vector<std::string> allowedExecutables, Dispatch::DispatchQueue targetQueue,
              IncomingSessionHandler onRequest, RefusalHandler onRefusal,
              InitializationOptions options = InitializationOptions::none);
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

// The folder of privileged named services and the user its listeners must
// run as: "/run/tolvane-xpc" and root (a folder of root's, not a link, open
// to nobody else for writing); or, when `TOLVANE_PRIVILEGED_XPC_FOLDER`
// names one (tests and the simulated desktop, whose stand-in daemons are
// the user's own), that absolute folder, which must be a private folder of
// this user, and this user. Checked, never made; throws `XPCRichError`.
struct PrivilegedServiceFolder {
  std::string path;
  uid_t listenerUser = 0;
  bool system = true;  // root's folder, open to every user for connecting
};
inline constexpr const char* kPrivilegedServiceFolderVariable = "TOLVANE_PRIVILEGED_XPC_FOLDER";
inline constexpr const char* kSystemPrivilegedServiceFolder = "/run/tolvane-xpc";
PrivilegedServiceFolder privilegedServiceFolder();

// Why a folder with this status may not be `folder` (its owner the
// listener's user; the system's writable by nobody else, a stand-in
// private), or nothing when it may.
std::optional<std::string> privilegedFolderRefusal(const PrivilegedServiceFolder& folder, const struct stat& status);

// The socket path of the privileged named service `serviceName`; throws as
// `serviceSocketPath` and `privilegedServiceFolder` do.
std::string privilegedServiceSocketPath(const std::string& serviceName);

// The first of the `count` descriptors from `first` that is a listening
// stream socket bound to `path`, or -1. A listener adopts the one that the
// service manager passed for its path (`sd_listen_fds`: socket activation)
// instead of binding its own, once per process, and leaves its file alone.
int inheritedListeningSocket(const std::string& path, int first, int count);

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
