#include "XPC/XPCListener.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>

#include "Connection.hpp"
#include "Dispatch/SharedThreadPool.hpp"
#include "Foundation/Error.hpp"
#include "Foundation/NoDestructor.hpp"
#include "Foundation/RuntimeFolder.hpp"
#include "SessionCore.hpp"

namespace XPC {

namespace {

[[noreturn]] void refuse(const std::string& reason) { throw XPCRichError::invalid(reason); }

bool safeComponent(const std::string& text) {
  return !text.empty() && text != "." && text != ".." && text.find('/') == std::string::npos &&
         text.find('\\') == std::string::npos && text.find('\0') == std::string::npos;
}

// Makes `path` a private folder of this user, or refuses one that is not.
void ensurePrivateFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    refuse("Could not create the runtime folder " + path + ": " + std::strerror(errno));
  }
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) refuse("Could not read the runtime folder " + path);
  if (!S_ISDIR(status.st_mode)) refuse("The runtime folder " + path + " is not a folder (or is a link)");
  if (status.st_uid != ::geteuid()) refuse("The runtime folder " + path + " belongs to another user");
  if ((status.st_mode & 077) != 0) refuse("The runtime folder " + path + " is open to other users");
}

// The identity of a file: what a program is compared by, never its path's
// text, which names whatever is at the path now.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// What a peer's process runs, as read through "/proc/<pid>/exe".
struct PeerProgram {
  std::optional<FileIdentity> executable;  // none when unreadable
  std::string path;                        // as read, empty when unreadable
};

// Reads the program of the process `pid`, which `pidfd` pins, or nothing
// when that process has exited: once it has been reaped its number may name
// another process, whose program must not pass for the peer's. The peer
// still running after the read proves the read was the peer's. `stat`
// follows the link to the file the process runs, whatever its path's text
// names now, and takes no descriptor.
std::optional<PeerProgram> programOf(int pidfd, pid_t pid) {
  std::string link = "/proc/" + std::to_string(pid) + "/exe";
  PeerProgram program;
  struct stat status {};
  if (::stat(link.c_str(), &status) == 0) program.executable = FileIdentity{status.st_dev, status.st_ino};
  std::error_code error;
  auto target = std::filesystem::read_symlink(link, error);
  if (!error) program.path = target.string();
  pollfd exited{pidfd, POLLIN, 0};
  // A pidfd turns readable when its process exits.
  if (::poll(&exited, 1, 0) != 0) return std::nullopt;
  return program;
}

// Returns a pidfd of the peer on `descriptor`, whose number was `pid` when
// it connected, and whether it is the socket's own; -1 with errno set when
// there is none. The socket's own (Linux 6.5) names the process that
// connected for as long as the socket is open. An older kernel has none: a
// pidfd opened by number right after accepting stands in. The number names
// another process only if the peer has exited and its number was reused in
// between; a peer of another user is refused by its credentials whatever the
// number names, and one of this user can act on the user's behalf anyway.
std::pair<int, bool> pinPeer(int descriptor, pid_t pid) {
  int pidfd = detail::peerPidfdOf(descriptor);
  if (pidfd >= 0 || errno != ENOPROTOOPT) return {pidfd, true};
  // By number: this C library's declaration of pidfd_open lacks C linkage.
  return {static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)), false};
}

// Why a peer that could not be pinned is refused.
std::string unpinnedReason(int error) {
  if (error == EMFILE || error == ENFILE || error == ENOMEM) {
    return std::string("The peer's program could not be checked: ") + std::strerror(error);
  }
  // Any other failure means the peer has exited already.
  return "The peer exited before its program could be checked";
}

bool isAllowedProgram(const FileIdentity& executable, const std::vector<std::string>& allowed) {
  for (const auto& path : allowed) {
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0 && FileIdentity{status.st_dev, status.st_ino} == executable) return true;
  }
  return false;
}

}  // namespace

std::optional<PeerRefusal> checkInheritedPeer(int descriptor, const std::vector<std::string>& allowedExecutables) {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  PeerRefusal refusal;
  if (getsockopt(descriptor, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || credentials.pid <= 0) {
    refusal.reason = "The peer's credentials could not be read";
    return refusal;
  }
  refusal.processIdentifier = credentials.pid;
  refusal.userIdentifier = credentials.uid;
  if (credentials.uid != ::geteuid()) {
    refusal.reason = "The peer runs as user " + std::to_string(credentials.uid);
    return refusal;
  }
  auto [pidfd, ownedBySocket] = pinPeer(descriptor, credentials.pid);
  (void)ownedBySocket;
  if (pidfd < 0) {
    refusal.reason = unpinnedReason(errno);
    return refusal;
  }
  auto program = programOf(pidfd, credentials.pid);
  ::close(pidfd);
  if (!program) {
    refusal.reason = "The peer exited before its program could be checked";
    return refusal;
  }
  refusal.executablePath = program->path;
  if (!program->executable || !isAllowedProgram(*program->executable, allowedExecutables)) {
    refusal.reason =
        "The peer runs an unexpected program: " + (program->path.empty() ? std::string("(unreadable)") : program->path);
    return refusal;
  }
  return std::nullopt;
}

std::string serviceRuntimeFolder() {
  // The runtime folder every program of ours shares (a checked one of our
  // own on a machine without one).
  std::string runtime;
  try {
    runtime = Foundation::userRuntimeFolder();
  } catch (const Foundation::NSError& error) {
    refuse("Could not use the runtime folder: " + error.localizedDescription());
  }
  std::string folder = runtime + "/tolvane-xpc";
  ensurePrivateFolder(folder);
  return folder;
}

std::string serviceSocketPath(const std::string& serviceName) {
  if (!safeComponent(serviceName)) refuse("The service name \"" + serviceName + "\" is not one path component");
  std::string path = serviceRuntimeFolder() + "/" + serviceName;
  if (path.size() + 1 > sizeof(sockaddr_un::sun_path)) {
    refuse("The socket path " + path + " is over the 108-byte limit of a socket address");
  }
  return path;
}

std::optional<std::string> privilegedFolderRefusal(const PrivilegedServiceFolder& folder, const struct stat& status) {
  std::string named = "The privileged service folder " + folder.path;
  if (!S_ISDIR(status.st_mode)) return named + " is not a folder (or is a link)";
  if (status.st_uid != folder.listenerUser) {
    return named + " belongs to user " + std::to_string(status.st_uid) + ", not to user " +
           std::to_string(folder.listenerUser);
  }
  // Root's folder is open for connecting; only root may change what it
  // holds. A stand-in folder is its user's alone.
  if (folder.system && (status.st_mode & 022) != 0) return named + " is writable by other users";
  if (!folder.system && (status.st_mode & 077) != 0) return named + " is open to other users";
  return std::nullopt;
}

PrivilegedServiceFolder privilegedServiceFolder() {
  PrivilegedServiceFolder folder{kSystemPrivilegedServiceFolder, 0, true};
  const char* named = std::getenv(kPrivilegedServiceFolderVariable);
  if (named != nullptr && *named != '\0') {
    folder.path = named;
    if (folder.path.front() != '/') refuse("The privileged service folder " + folder.path + " is not an absolute path");
    folder.listenerUser = ::geteuid();
    folder.system = false;
  }
  struct stat status {};
  if (::lstat(folder.path.c_str(), &status) != 0) {
    refuse("No privileged service folder " + folder.path + ": " + std::strerror(errno));
  }
  if (auto reason = privilegedFolderRefusal(folder, status)) refuse(*reason);
  return folder;
}

std::string privilegedServiceSocketPath(const std::string& serviceName) {
  if (!safeComponent(serviceName)) refuse("The service name \"" + serviceName + "\" is not one path component");
  std::string path = privilegedServiceFolder().path + "/" + serviceName;
  if (path.size() + 1 > sizeof(sockaddr_un::sun_path)) {
    refuse("The socket path " + path + " is over the 108-byte limit of a socket address");
  }
  return path;
}

int inheritedListeningSocket(const std::string& path, int first, int count) {
  for (int descriptor = first; descriptor < first + count; ++descriptor) {
    // A listening stream socket bound to exactly this path.
    if (sd_is_socket_unix(descriptor, SOCK_STREAM, 1, path.c_str(), 0) > 0) return descriptor;
  }
  return -1;
}

namespace {

// Takes the socket the service manager passed for `path` (socket
// activation), once per process: two listeners of one name must not share
// a descriptor, which the first one closes. -1 when there is none.
int takeInheritedSocket(const std::string& path) {
  static std::mutex mutex;
  static Foundation::NoDestructor<std::set<int>> taken;
  std::lock_guard lock(mutex);
  // The variables stay: each listener of the process looks for its own.
  int count = sd_listen_fds(0);
  if (count <= 0) return -1;
  for (int first = SD_LISTEN_FDS_START; first < SD_LISTEN_FDS_START + count;) {
    int found = inheritedListeningSocket(path, first, SD_LISTEN_FDS_START + count - first);
    if (found < 0) return -1;
    if (taken->insert(found).second) return found;
    first = found + 1;
  }
  return -1;
}

// Where a listener binds: a privileged one only as its folder's user (the
// system's folder made by root when missing), reachable by every user in
// the system's folder, since the peer check admits by program there.
struct ListenerPlace {
  std::string path;
  mode_t socketMode = 0600;
  bool anyUser = false;
};

ListenerPlace listenerPlace(const std::string& serviceName, InitializationOptions options) {
  if (options != InitializationOptions::privileged) return {serviceSocketPath(serviceName)};
  const char* named = std::getenv(kPrivilegedServiceFolderVariable);
  if (::geteuid() == 0 && (named == nullptr || *named == '\0')) {
    if (::mkdir(kSystemPrivilegedServiceFolder, 0755) != 0 && errno != EEXIST) {
      refuse(std::string("Could not create the privileged service folder ") + kSystemPrivilegedServiceFolder + ": " +
             std::strerror(errno));
    }
  }
  auto folder = privilegedServiceFolder();
  if (::geteuid() != folder.listenerUser) {
    refuse("A privileged service in " + folder.path + " must run as user " + std::to_string(folder.listenerUser));
  }
  return {privilegedServiceSocketPath(serviceName), static_cast<mode_t>(folder.system ? 0666 : 0600), folder.system};
}

}  // namespace

namespace detail {

class ListenerCore : public std::enable_shared_from_this<ListenerCore> {
 public:
  ListenerCore(std::string path, std::vector<std::string> allowed, XPCListener::SessionHandler onSession,
               XPCListener::RefusalHandler onRefusal)
      : strand_(boost::asio::make_strand(Dispatch::sharedThreadPool().get_executor())),
        acceptor_(strand_),
        retry_(strand_),
        path_(std::move(path)),
        allowed_(std::move(allowed)),
        onSession_(std::move(onSession)),
        onRefusal_(std::move(onRefusal)),
        queue_("XPCListener " + path_) {}

  // Where the socket goes and who may connect (a privileged listener).
  void setPlace(const ListenerPlace& place) {
    socketMode_ = place.socketMode;
    anyUser_ = place.anyUser;
  }

  // A listener with a session gate on `target`.
  void setGate(Dispatch::DispatchQueue target, XPCListener::IncomingSessionHandler onRequest) {
    target_ = std::move(target);
    onRequest_ = std::move(onRequest);
  }

  void bind() {
    if (int inherited = takeInheritedSocket(path_); inherited >= 0) {
      // The service manager listens for this service and started us: its
      // socket is adopted, and its file is the manager's (it stays when this
      // listener ends, for the next start).
      ::fcntl(inherited, F_SETFD, FD_CLOEXEC);
      boost::system::error_code error;
      acceptor_.assign(boost::asio::local::stream_protocol(), inherited, error);
      if (error) {
        ::close(inherited);
        refuse("Could not adopt the socket of " + path_ + ": " + error.message());
      }
      return;
    }
    // A socket left by an earlier run goes; anything else at the path stays.
    struct stat status {};
    if (::lstat(path_.c_str(), &status) == 0 && S_ISSOCK(status.st_mode)) ::unlink(path_.c_str());
    boost::system::error_code error;
    boost::asio::local::stream_protocol::endpoint endpoint(path_);
    acceptor_.open(endpoint.protocol(), error);
    if (!error) acceptor_.bind(endpoint, error);
    if (!error) acceptor_.listen(boost::asio::socket_base::max_listen_connections, error);
    if (error) refuse("Could not listen on " + path_ + ": " + error.message());
    ::chmod(path_.c_str(), socketMode_);
    if (::lstat(path_.c_str(), &status) == 0) socketFile_ = {status.st_dev, status.st_ino};
  }

  void start() {
    boost::asio::post(strand_, [self = shared_from_this()]() { self->accept(); });
  }

  void accept() {
    acceptor_.async_accept([self = shared_from_this()](boost::system::error_code error,
                                                       boost::asio::local::stream_protocol::socket socket) {
      if (error == boost::asio::error::operation_aborted || !self->acceptor_.is_open()) return;
      if (error) return self->acceptLater();
      self->check(socket.release());
      self->accept();
    });
  }

  // Out of descriptors or memory the waiting connection stays queued and
  // accepting again would fail at once, over and over: the listener pauses
  // before it tries again.
  void acceptLater() {
    retry_.expires_after(std::chrono::milliseconds(100));
    retry_.async_wait([self = shared_from_this()](boost::system::error_code error) {
      if (!error && self->acceptor_.is_open()) self->accept();
    });
  }

  void cancel() {
    {
      // At once, not on the strand: a listener made for the same name right
      // after this one ends must find its own socket left alone.
      std::lock_guard lock(cancelMutex_);
      if (cancelled_) return;
      cancelled_ = true;
      removeOwnSocket();
    }
    boost::asio::post(strand_, [self = shared_from_this()]() {
      boost::system::error_code ignored;
      self->acceptor_.close(ignored);
      self->retry_.cancel();
    });
  }

  const std::string& path() const { return path_; }

 private:
  // Removes the socket file only while it is still the one this listener
  // bound: a later listener of the same name may have replaced it.
  void removeOwnSocket() const {
    struct stat status {};
    if (!socketFile_ || ::lstat(path_.c_str(), &status) != 0) return;
    if (status.st_dev == socketFile_->first && status.st_ino == socketFile_->second) ::unlink(path_.c_str());
  }

  void check(int descriptor) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    PeerRefusal refusal;
    FileIdentity accepted;
    int held = -1;  // a pidfd kept for the first frame where the socket has none
    if (getsockopt(descriptor, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || credentials.pid <= 0) {
      refusal.reason = "The peer's credentials could not be read";
    } else {
      refusal.processIdentifier = credentials.pid;
      refusal.userIdentifier = credentials.uid;
      auto [pidfd, ownedBySocket] = pinPeer(descriptor, credentials.pid);
      if (pidfd < 0) {
        refusal.reason = unpinnedReason(errno);
      } else {
        auto program = programOf(pidfd, credentials.pid);
        if (ownedBySocket) {
          ::close(pidfd);
        } else {
          held = pidfd;
        }
        if (program) refusal.executablePath = program->path;
        if (!program) {
          refusal.reason = "The peer exited before its program could be checked";
        } else if (!anyUser_ && credentials.uid != ::geteuid()) {
          refusal.reason = "The peer runs as user " + std::to_string(credentials.uid);
        } else if (!program->executable || !isAllowed(*program->executable)) {
          refusal.reason = "The peer runs an unexpected program: " +
                           (refusal.executablePath.empty() ? "(unreadable)" : refusal.executablePath);
        } else {
          accepted = *program->executable;
        }
      }
    }
    if (!refusal.reason.empty()) {
      if (held >= 0) ::close(held);
      ::close(descriptor);
      report(refusal);
      return;
    }
    if (onRequest_) return ask(descriptor, refusal, accepted, held);
    admit(descriptor, refusal, accepted, held, std::nullopt);
  }

  // Hands a checked peer to the owner's gate on the target queue. The
  // descriptors stay closed-over until the answer: the greeting goes out
  // only on acceptance, so a rejected client sees a refused connection.
  void ask(int descriptor, const PeerRefusal& peer, FileIdentity accepted, int held) {
    struct Pending {
      int descriptor = -1;
      int held = -1;
      bool taken = false;
      Pending() = default;
      Pending(const Pending&) = delete;
      Pending& operator=(const Pending&) = delete;
      ~Pending() {
        if (taken || descriptor < 0) return;
        if (held >= 0) ::close(held);
        ::close(descriptor);
      }
    };
    // Filled in place: a temporary Pending would close the descriptors.
    auto pending = std::make_shared<Pending>();
    pending->descriptor = descriptor;
    pending->held = held;
    std::weak_ptr<ListenerCore> weak = weak_from_this();
    target_->async([weak, pending, peer, accepted, handler = onRequest_, target = *target_]() {
      auto self = weak.lock();
      auto admit = [self, pending, peer, accepted, target]() -> XPCSession {
        pending->taken = true;
        if (!self) {
          ::close(pending->descriptor);
          if (pending->held >= 0) ::close(pending->held);
          throw XPCRichError::invalid("The listener has ended");
        }
        auto session = self->admit(pending->descriptor, peer, accepted, pending->held, target);
        if (!session) throw XPCRichError::invalid("The peer went away before it was accepted");
        return *session;
      };
      auto dismiss = [pending]() {
        // Closing before the greeting: the client's session ends as refused.
        if (pending->taken) return;
        pending->taken = true;
        if (pending->held >= 0) ::close(pending->held);
        ::close(pending->descriptor);
      };
      IncomingSessionRequest request(peer.processIdentifier, std::move(admit), std::move(dismiss));
      if (!handler || !self) return;
      try {
        (void)handler(request);
      } catch (const Foundation::Error&) {
        // The peer went away while it was being accepted (or the owner
        // failed): the request's end closes what is left.
      }
    });
  }

  // Greets a checked peer and makes its session; nothing when the greeting
  // could not be written. With no target queue the session goes to the
  // owner's session handler.
  std::optional<XPCSession> admit(int descriptor, const PeerRefusal& refusal, FileIdentity accepted, int held,
                                  const std::optional<Dispatch::DispatchQueue>& target) {
    // The greeting tells the client it was accepted; it is 13 bytes on a
    // fresh socket, so the write does not block.
    std::string hello = frameOf(Envelope{FrameKind::hello, 0, {}});
    if (::send(descriptor, hello.data(), hello.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(hello.size())) {
      if (held >= 0) ::close(held);
      ::close(descriptor);
      return std::nullopt;
    }
    XPCSession session = XPCSession::peer(descriptor, target);
    auto recheck = std::make_shared<FirstFrameCheck>(weak_from_this(), refusal, accepted, held);
    session.core_->setFirstFrameCheck(
        [recheck](Connection& connection) -> std::optional<std::string> { return (*recheck)(connection); });
    if (!target) {
      queue_.async([handler = onSession_, session]() {
        if (handler) handler(session);
      });
    }
    return session;
  }

  // Hands a refused peer to the owner while the listener runs: once it has
  // been cancelled its owner may have gone with the refusal handler's state.
  void report(const PeerRefusal& refusal) {
    {
      std::lock_guard lock(cancelMutex_);
      if (cancelled_) return;
    }
    queue_.async([handler = onRefusal_, refusal]() {
      if (handler) handler(refusal);
    });
  }

  // Reads an accepted peer's program again when its first frame arrives:
  // a disallowed program may have been executed by the allowed one after
  // it connected, keeping the connection open across the exec.
  class FirstFrameCheck {
   public:
    FirstFrameCheck(std::weak_ptr<ListenerCore> listener, PeerRefusal peer, FileIdentity accepted, int held)
        : listener_(std::move(listener)), peer_(std::move(peer)), accepted_(accepted), held_(held) {}
    ~FirstFrameCheck() {
      if (held_ >= 0) ::close(held_);
    }
    FirstFrameCheck(const FirstFrameCheck&) = delete;
    FirstFrameCheck& operator=(const FirstFrameCheck&) = delete;

    // Returns why the peer is refused (reported to the listener's owner),
    // or nothing when it still runs the program it was accepted with.
    std::optional<std::string> operator()(Connection& connection) {
      int pidfd = held_ >= 0 ? held_ : connection.peerPidfd();
      int pinError = pidfd < 0 ? errno : 0;
      std::optional<PeerProgram> program;
      if (pidfd >= 0) {
        program = programOf(pidfd, peer_.processIdentifier);
        if (pidfd != held_) ::close(pidfd);
      }
      PeerRefusal refusal = peer_;
      if (pidfd < 0) {
        refusal.reason = unpinnedReason(pinError);
      } else if (!program) {
        refusal.reason = "The peer exited before its program could be checked";
      } else if (program->executable != accepted_) {
        refusal.executablePath = program->path;
        refusal.reason = "The peer's executable changed since it connected: " +
                         (program->path.empty() ? "(unreadable)" : program->path);
      } else {
        return std::nullopt;
      }
      if (auto listener = listener_.lock()) listener->report(refusal);
      return refusal.reason;
    }

   private:
    std::weak_ptr<ListenerCore> listener_;
    PeerRefusal peer_;  // the peer as accepted
    FileIdentity accepted_;
    int held_;
  };

  bool isAllowed(const FileIdentity& executable) const {
    for (const auto& allowed : allowed_) {
      struct stat status {};
      if (::stat(allowed.c_str(), &status) == 0 && FileIdentity{status.st_dev, status.st_ino} == executable) {
        return true;
      }
    }
    return false;
  }

  boost::asio::strand<boost::asio::thread_pool::executor_type> strand_;
  boost::asio::local::stream_protocol::acceptor acceptor_;
  boost::asio::steady_timer retry_;
  std::string path_;
  std::vector<std::string> allowed_;
  XPCListener::SessionHandler onSession_;
  XPCListener::RefusalHandler onRefusal_;
  std::optional<Dispatch::DispatchQueue> target_;
  XPCListener::IncomingSessionHandler onRequest_;
  Dispatch::DispatchQueue queue_;
  std::optional<std::pair<dev_t, ino_t>> socketFile_;  // the socket bound, to remove only that one
  std::mutex cancelMutex_;
  bool cancelled_ = false;
  mode_t socketMode_ = 0600;
  bool anyUser_ = false;  // a root listener of privileged services
};

}  // namespace detail

XPCListener::XPCListener(std::string serviceName, std::vector<std::string> allowedExecutables, SessionHandler onSession,
                         RefusalHandler onRefusal)
    : core_(std::make_shared<detail::ListenerCore>(serviceSocketPath(serviceName), std::move(allowedExecutables),
                                                   std::move(onSession), std::move(onRefusal))) {
  core_->bind();
  core_->start();
}

XPCListener::XPCListener(std::string serviceName, std::vector<std::string> allowedExecutables,
                         Dispatch::DispatchQueue targetQueue, IncomingSessionHandler onRequest,
                         RefusalHandler onRefusal, InitializationOptions options) {
  auto place = listenerPlace(serviceName, options);
  core_ =
      std::make_shared<detail::ListenerCore>(place.path, std::move(allowedExecutables), nullptr, std::move(onRefusal));
  core_->setPlace(place);
  core_->setGate(std::move(targetQueue), std::move(onRequest));
  core_->bind();
  core_->start();
}

IncomingSessionRequest::IncomingSessionRequest(pid_t processIdentifier, std::function<XPCSession()> admit,
                                               std::function<void()> dismiss)
    : processIdentifier_(processIdentifier), admit_(std::move(admit)), dismiss_(std::move(dismiss)) {}

IncomingSessionRequest::~IncomingSessionRequest() {
  if (!answered_ && dismiss_) dismiss_();
}

IncomingSessionRequest::Decision IncomingSessionRequest::accept(const MakeHandler& makeHandler) {
  if (answered_) throw XPCRichError::invalid("The session request was answered already");
  answered_ = true;
  XPCSession session = admit_();
  auto handler = makeHandler ? makeHandler(session) : nullptr;
  // The session keeps itself and the handler until it ends (an ended
  // session drops its handlers), as an accepted session of the platform
  // lives while it is active.
  session.setIncomingMessageHandler([handler](const XPCReceivedMessage& message) {
    if (handler) handler->handleIncomingRequest(message);
  });
  session.setCancellationHandler([handler, self = session](const XPCRichError& error) {
    (void)self;
    if (handler) handler->handleCancellation(error);
  });
  session.activate();
  return Decision(true, {});
}

IncomingSessionRequest::Decision IncomingSessionRequest::reject(std::string reason) {
  if (answered_) throw XPCRichError::invalid("The session request was answered already");
  answered_ = true;
  if (dismiss_) dismiss_();
  return Decision(false, std::move(reason));
}

XPCListener::~XPCListener() {
  if (core_) core_->cancel();
}

void XPCListener::cancel() const { core_->cancel(); }

const std::string& XPCListener::socketPath() const { return core_->path(); }

void runService(const std::function<void(const XPCSession&)>& configure) {
  XPCSession session = XPCSession::peer(kServiceConnectionDescriptor);
  configure(session);
  session.activate();
  session.core_->waitUntilEnded();
}

}  // namespace XPC
