#include "SimulatedDesktop/WorldServer.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <utility>
#include <variant>

#include "Dispatch/SharedThreadPool.hpp"
#include "Foundation/Error.hpp"
#include "Foundation/RuntimeFolder.hpp"
#include "SimulatedDesktop/RemoteWorldLink.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldChannel.hpp"
#include "SimulatedDesktop/WorldFrames.hpp"
#include "SimulatedDesktop/WorldRequests.hpp"
#include "SimulatedDesktop/WorldSeed.hpp"
#include "TolvaneKit/Coding/CodingError.hpp"

namespace SimulatedDesktop {

// --- Serving -------------------------------------------------------------------

std::string lineSafeText(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string safe;
  safe.reserve(text.size());
  for (std::size_t at = 0; at < text.size(); ++at) {
    auto byte = static_cast<unsigned char>(text[at]);
    // C1 controls are two bytes in UTF-8: 0xC2 0x80 to 0xC2 0x9F.
    if (byte == 0xC2 && at + 1 < text.size() && static_cast<unsigned char>(text[at + 1]) >= 0x80 &&
        static_cast<unsigned char>(text[at + 1]) <= 0x9F) {
      auto control = static_cast<unsigned char>(text[++at]);
      safe += "\\u00";
      safe += kHex[control >> 4U];
      safe += kHex[control & 0xFU];
      continue;
    }
    if (byte >= 0x20 && byte != 0x7F) {
      safe += static_cast<char>(byte);
    } else if (byte == '\n') {
      safe += "\\n";
    } else if (byte == '\r') {
      safe += "\\r";
    } else if (byte == '\t') {
      safe += "\\t";
    } else {
      safe += "\\x";
      safe += kHex[byte >> 4U];
      safe += kHex[byte & 0xFU];
    }
  }
  return safe;
}

namespace {

// One peer: its channel, its process and its subscriptions (by the peer's
// ids).
struct Peer {
  std::shared_ptr<WorldChannel> channel;
  // The process the peer is, pinned; null when it could not be (then it
  // may act for no process).
  std::shared_ptr<const PeerProcess> process;
  pid_t pid = 0;
  // The program to find again at the first frame, and whom to tell when it
  // is not (both unset for a peer served without the listener's check).
  std::optional<std::pair<dev_t, ino_t>> program;
  std::function<void(const std::string&)> refused;
  bool firstFrameRead = false;                               // on the channel's thread
  std::atomic<bool> grantedAgents{false};                    // it sent `AllowChildAgents`
  std::mutex mutex;                                          // a leaf
  std::map<std::uint64_t, WorldSubscription> subscriptions;  // under mutex
};

std::string replyFrame(const WorldReply& reply) { return encodeWorldReplyFrame(reply); }

// Sends a query's reply; one over the frame limit goes as an error reply
// instead, so the peer's other requests are not lost with its link.
void sendReply(const Peer& peer, const WorldReply& reply, std::string_view name) {
  auto frame = replyFrame(reply);
  if (peer.channel->send(frame)) return;
  // An unknown name comes back in its error: only its start here, so this
  // reply always fits.
  constexpr std::size_t kNameShown = 128;
  auto shown = name.size() > kNameShown ? std::string(name.substr(0, kNameShown)) + "…" : std::string(name);
  auto why = "The reply to \"" + shown + "\" is " + std::to_string(frame.size()) +
             " bytes, over the limit of a frame (" + std::to_string(kMaximumWorldFrameSize) + " bytes)";
  peer.channel->send(replyFrame(WorldReply{reply.id, "error", {}, std::move(why), {}}));
}

// What an error reply says of a handler's failure.
std::string failureText(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const tolvane::DecodingError& error) {
    // The path and the context say which argument, where the description
    // only says that one is wrong.
    return "The arguments do not decode: " + codingPathText(error.codingPath()) + ": " + error.contextDescription();
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
    return "The handler failed";
  }
}

// The check of the process a request names: the peer's own pid, or its
// parent's when the parent allowed its children to act for it. Made on the
// world's queue for one request (the grant and the parent are read there,
// for each request).
WorldCallerCheck callerCheck(World& world, std::shared_ptr<const PeerProcess> process, pid_t pid) {
  return [&world, process = std::move(process), pid](pid_t named) {
    if (process && named == pid) return;
    if (process && world.allowsChildAgents(named) && process->parent() == named) return;
    throw WorldLinkError("The peer " + std::to_string(pid) + " may not act for the process " + std::to_string(named));
  };
}

}  // namespace

struct WorldServer::State : std::enable_shared_from_this<WorldServer::State> {
  std::shared_ptr<LocalWorldLink> link;
  Report report;
  mutable std::mutex mutex;  // a leaf
  std::set<std::shared_ptr<Peer>> peers;
  // Deferred requests handed to their handler and not answered yet.
  std::shared_ptr<std::atomic<std::size_t>> deferredWaiting = std::make_shared<std::atomic<std::size_t>>(0);

  // Why a peer checked at accept is refused at its first frame, or none.
  static std::optional<std::string> firstFrameRefusal(const Peer& peer) {
    if (!peer.program) return std::nullopt;
    auto program = peer.process ? peer.process->program() : std::nullopt;
    if (!program) return "The peer exited before its program could be checked";
    if (program->file != *peer.program) {
      return "The peer's executable changed since it connected: " + lineSafeText(program->path);
    }
    return std::nullopt;
  }

  // On the peer's channel thread.
  void onFrame(const std::shared_ptr<Peer>& peer, const std::string& payload) {
    if (!std::exchange(peer->firstFrameRead, true)) {
      // The program it was accepted with may have executed another one
      // since, keeping the connection across the exec.
      if (auto refusal = firstFrameRefusal(*peer)) {
        if (peer->refused) peer->refused(*refusal);
        peer->channel->close();
        end(peer);
        return;
      }
    }
    WorldRequest request;
    try {
      request = detail::worldRequestDecoder().decode<WorldRequest>(payload);
    } catch (const std::exception& error) {
      // The peer and the world no longer agree on what follows: it goes.
      report(std::string("The world dropped a peer whose frame does not decode: ") + lineSafeText(error.what()));
      peer->channel->close();
      end(peer);
      return;
    }
    if (request.kind == "subscribe") {
      auto forward = [weak = std::weak_ptr<Peer>(peer), id = request.id, report = report](const WorldEvent& event) {
        auto alive = weak.lock();
        if (!alive) return;
        if (!alive->channel->send(replyFrame(WorldReply{id, "event", {}, {}, event}))) {
          report("The world dropped an event over the limit of a frame: " + lineSafeText(event.kind));
        }
      };
      WorldSubscription subscription;
      if (request.name.empty()) {
        subscription = link->subscribe(link->world()->queue().executor(), std::move(forward));
      } else {
        // A callback address: the events the world sends there alone.
        try {
          subscription = link->subscribeCallbacks(request.name, link->world()->queue().executor(), std::move(forward));
        } catch (const WorldLinkError& error) {
          report(std::string("The world refused a subscription: ") + lineSafeText(error.what()));
          return;
        }
      }
      std::lock_guard lock(peer->mutex);
      peer->subscriptions[request.id] = std::move(subscription);
      return;
    }
    if (request.kind == "unsubscribe") {
      WorldSubscription ending;
      {
        std::lock_guard lock(peer->mutex);
        auto found = peer->subscriptions.find(request.id);
        if (found == peer->subscriptions.end()) return;
        ending = std::move(found->second);
        peer->subscriptions.erase(found);
      }
      return;  // `ending` cancels here, outside the lock
    }
    bool answered = request.kind == "query";
    if (!answered && request.kind != "post") {
      report("The world ignored a frame of unknown kind \"" + lineSafeText(request.kind) + "\"");
      return;
    }
    const auto* handler = worldRequestHandlers().find(request.name);
    const auto* deferred = handler ? nullptr : worldRequestHandlers().findDeferred(request.name);
    if (deferred) {
      runDeferred(peer, *deferred, std::move(request), answered);
      return;
    }
    if (!handler) {
      if (answered) {
        sendReply(*peer, WorldReply{request.id, "error", {}, "No world request is named \"" + request.name + "\"", {}},
                  request.name);
      } else {
        report("No world request is named \"" + lineSafeText(request.name) + "\"");
      }
      return;
    }
    // Revoked when this peer's connection ends.
    if (request.name == AllowChildAgents::kName) peer->grantedAgents = true;
    // In arrival order on the world's queue, as the peer sent them.
    auto name = request.name;
    link->post(std::move(name), [handler, request = std::move(request), weak = std::weak_ptr<Peer>(peer),
                                 process = peer->process, pid = peer->pid, report = report, answered](World& world) {
      WorldReply reply{request.id, "reply", {}, {}, {}};
      try {
        reply.reply = (*handler)(world, request.arguments, callerCheck(world, process, pid));
      } catch (...) {
        reply.kind = "error";
        reply.error = failureText(std::current_exception());
      }
      if (!answered) {
        if (reply.error) report("The world request \"" + request.name + "\" failed: " + lineSafeText(*reply.error));
        return;
      }
      if (auto alive = weak.lock()) sendReply(*alive, reply, request.name);
    });
  }

  // A request the world answers later: the handler runs in arrival order
  // like the others, and its answer is sent whenever the world gives it
  // (once; a second is dropped), to a peer still there.
  void runDeferred(const std::shared_ptr<Peer>& peer, const DeferredWorldRequestHandler& handler, WorldRequest request,
                   bool answered) {
    auto name = request.name;
    link->post(std::move(name), [handler = &handler, request = std::move(request), weak = std::weak_ptr<Peer>(peer),
                                 process = peer->process, pid = peer->pid, report = report, answered,
                                 waiting = deferredWaiting](World& world) {
      // On the world's queue only, as the answer is.
      auto given = std::make_shared<bool>(false);
      ++*waiting;
      auto send = [weak, id = request.id, name = request.name, answered](WorldReply reply) {
        reply.id = id;
        if (!answered) return;
        if (auto alive = weak.lock()) sendReply(*alive, reply, name);
      };
      try {
        (*handler)(world, request.arguments, callerCheck(world, process, pid),
                   [send, given, waiting](std::string coded) {
                     if (std::exchange(*given, true)) return;
                     --*waiting;
                     send(WorldReply{0, "reply", std::move(coded), {}, {}});
                   });
      } catch (...) {
        if (std::exchange(*given, true)) return;
        --*waiting;
        auto why = failureText(std::current_exception());
        if (!answered) report("The world request \"" + request.name + "\" failed: " + lineSafeText(why));
        send(WorldReply{0, "error", {}, why, {}});
      }
    });
  }

  void end(const std::shared_ptr<Peer>& peer) {
    std::map<std::uint64_t, WorldSubscription> ending;
    {
      std::lock_guard lock(peer->mutex);
      ending.swap(peer->subscriptions);
    }
    // After the peer's own requests, which the world's queue runs first.
    if (peer->grantedAgents.exchange(false)) {
      link->post("revokeChildAgents", [pid = peer->pid](World& world) { world.revokeChildAgents(pid); });
    }
    std::lock_guard lock(mutex);
    peers.erase(peer);
  }

  void serve(int descriptor, const std::shared_ptr<Peer>& peer) {
    peer->channel = WorldChannel::adopt(descriptor);
    {
      std::lock_guard lock(mutex);
      peers.insert(peer);
    }
    // The channel is the peer's: its handlers hold the peer weakly and the
    // state strongly (the state holds no channel handler).
    std::weak_ptr<Peer> weak = peer;
    peer->channel->start(
        [state = shared_from_this(), weak](std::string payload) {
          if (auto alive = weak.lock()) state->onFrame(alive, payload);
        },
        [state = shared_from_this(), weak](std::string reason) {
          if (reason.starts_with(kUnreadFramesReason)) {
            state->report("The world dropped a peer: " + reason);
          }
          if (auto alive = weak.lock()) state->end(alive);
        });
  }
};

WorldServer::WorldServer(std::shared_ptr<LocalWorldLink> link, Report report) : state_(std::make_shared<State>()) {
  state_->link = std::move(link);
  state_->report = std::move(report);
}

WorldServer::~WorldServer() {
  std::set<std::shared_ptr<Peer>> peers;
  {
    std::lock_guard lock(state_->mutex);
    peers.swap(state_->peers);
  }
  for (const auto& peer : peers) {
    peer->channel->close();
    std::lock_guard lock(peer->mutex);
    peer->subscriptions.clear();
  }
}

namespace {

#ifndef SO_PEERPIDFD
#define SO_PEERPIDFD 77  // Linux 6.5; older C library headers lack the name
#endif

// A pidfd of the peer on `descriptor`, whose credentials name `pid`: the
// socket's own names the process that connected; an older kernel has none,
// and one opened by number right after accepting stands in (the number
// could name another process only if the peer had exited and the number
// were reused in between, and a process of this user could act on the
// user's behalf anyway). -1 when there is none.
int peerPidfd(int descriptor, pid_t pid) {
  int pidfd = -1;
  socklen_t pidfdLength = sizeof pidfd;
  if (::getsockopt(descriptor, SOL_SOCKET, SO_PEERPIDFD, &pidfd, &pidfdLength) != 0) {
    pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  }
  if (pidfd >= 0) ::fcntl(pidfd, F_SETFD, FD_CLOEXEC);
  return pidfd;
}

}  // namespace

void WorldServer::serve(int descriptor) {
  auto peer = std::make_shared<Peer>();
  ucred credentials{};
  socklen_t length = sizeof credentials;
  if (::getsockopt(descriptor, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 && credentials.pid > 0) {
    peer->pid = credentials.pid;
    int pidfd = peerPidfd(descriptor, credentials.pid);
    if (pidfd >= 0) peer->process = std::make_shared<const PeerProcess>(credentials.pid, pidfd);
  }
  state_->serve(descriptor, peer);
}

void WorldServer::serve(int descriptor, const WorldPeer& checked, std::function<void(const std::string&)> refused) {
  auto peer = std::make_shared<Peer>();
  peer->pid = checked.pid;
  peer->process = checked.process;
  peer->program = checked.programFile;
  peer->refused = std::move(refused);
  state_->serve(descriptor, peer);
}

std::size_t WorldServer::deferredWaiting() const { return state_->deferredWaiting->load(); }

std::size_t WorldServer::connections() const {
  std::lock_guard lock(state_->mutex);
  return state_->peers.size();
}

// --- Checking peers ------------------------------------------------------------

namespace {

// The process number a pidfd names ("Pid:" of its fdinfo), or none.
std::optional<pid_t> pidOfPidfd(int pidfd) {
  std::ifstream info("/proc/self/fdinfo/" + std::to_string(pidfd));
  std::string line;
  while (std::getline(info, line)) {
    if (line.rfind("Pid:", 0) != 0) continue;
    try {
      long value = std::stol(line.substr(4));
      if (value <= 0) return std::nullopt;
      return static_cast<pid_t>(value);
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

bool inside(const std::filesystem::path& file, const std::filesystem::path& folder) {
  auto [end, _] = std::mismatch(folder.begin(), folder.end(), file.begin(), file.end());
  return end == folder.end();
}

// Closes a descriptor at the end of its scope.
struct Closer {
  explicit Closer(int owned) : descriptor(owned) {}
  int descriptor;
  Closer(const Closer&) = delete;
  Closer& operator=(const Closer&) = delete;
  ~Closer() {
    if (descriptor >= 0) ::close(descriptor);
  }
};

}  // namespace

PeerProcess::~PeerProcess() {
  if (pidfd_ >= 0) ::close(pidfd_);
}

bool PeerProcess::running() const {
  // A pidfd turns readable when its process exits.
  pollfd exited{pidfd_, POLLIN, 0};
  return pidfd_ >= 0 && ::poll(&exited, 1, 0) == 0;
}

std::optional<pid_t> PeerProcess::parent() const {
  std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
  std::string line;
  std::optional<pid_t> parent;
  while (std::getline(status, line)) {
    if (line.rfind("PPid:", 0) != 0) continue;
    try {
      long value = std::stol(line.substr(5));
      if (value > 0) parent = static_cast<pid_t>(value);
    } catch (const std::exception&) {
    }
    break;
  }
  // Still running after the read: the read was this process's.
  if (!running()) return std::nullopt;
  return parent;
}

std::optional<PeerProcess::Program> PeerProcess::program() const {
  const auto link = "/proc/" + std::to_string(pid_) + "/exe";
  struct stat status {};
  std::error_code error;
  auto path = std::filesystem::read_symlink(link, error);
  bool found = ::stat(link.c_str(), &status) == 0 && !error;
  if (!running() || !found) return std::nullopt;
  return Program{{status.st_dev, status.st_ino}, path.string()};
}

std::optional<std::string> worldPeerRefusal(int descriptor, const std::vector<std::filesystem::path>& programFolders) {
  auto checked = checkWorldPeer(descriptor, programFolders);
  if (auto* refusal = std::get_if<std::string>(&checked)) return *refusal;
  return std::nullopt;
}

std::variant<WorldPeer, std::string> checkWorldPeer(int descriptor,
                                                    const std::vector<std::filesystem::path>& programFolders) {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  if (::getsockopt(descriptor, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || credentials.pid <= 0) {
    return "The peer's credentials could not be read";
  }
  if (credentials.uid != ::geteuid()) return "The peer runs as user " + std::to_string(credentials.uid);
  int pidfd = peerPidfd(descriptor, credentials.pid);
  if (pidfd < 0) return "The peer exited before its program could be checked";
  auto process = std::make_shared<const PeerProcess>(credentials.pid, pidfd);
  auto pid = pidOfPidfd(pidfd);
  if (!pid || *pid != credentials.pid) return "The peer exited before its program could be checked";
  std::error_code error;
  auto program = std::filesystem::read_symlink("/proc/" + std::to_string(*pid) + "/exe", error);
  // The file it runs, whatever the path's text names now.
  auto file = process->program();
  // Still running after the read: the read was the peer's, not a process
  // that took its number.
  if (!process->running() || !file) return "The peer exited before its program could be checked";
  if (error) return "The peer's program could not be read";
  const auto text = program.string();
  if (text.size() > 10 && text.ends_with(" (deleted)")) return "The peer runs a deleted program: " + lineSafeText(text);
  for (const auto& folder : programFolders) {
    if (inside(program, folder)) return WorldPeer{*pid, program, file->file, process};
  }
  return "The peer runs a program outside the tree: " + lineSafeText(text);
}

// --- Folders -------------------------------------------------------------------

std::filesystem::path makePrivateFolder(const std::filesystem::path& parent, const std::string& folder) {
  int parentFd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parentFd < 0) throw WorldLinkError("Could not open the folder " + parent.string() + ": " + std::strerror(errno));
  Closer parentCloser{parentFd};
  if (::mkdirat(parentFd, folder.c_str(), 0700) != 0 && errno != EEXIST) {
    throw WorldLinkError("Could not create the folder " + (parent / folder).string() + ": " + std::strerror(errno));
  }
  int fd = ::openat(parentFd, folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  auto path = parent / folder;
  if (fd < 0) throw WorldLinkError("The folder " + path.string() + " is not a folder (or is a link)");
  Closer closer{fd};
  struct stat status {};
  if (::fstat(fd, &status) != 0) throw WorldLinkError("Could not read the folder " + path.string());
  if (status.st_uid != ::geteuid()) throw WorldLinkError("The folder " + path.string() + " belongs to another user");
  if ((status.st_mode & 077) != 0) throw WorldLinkError("The folder " + path.string() + " is open to other users");
  return path;
}

std::filesystem::path desktopRuntimeFolder() {
  // The runtime folder every program of ours shares, so the daemon and the
  // application agree on it also where the variable is not set.
  std::string runtime;
  try {
    runtime = Foundation::userRuntimeFolder();
  } catch (const Foundation::NSError& error) {
    throw WorldLinkError("Could not use the runtime folder: " + error.localizedDescription());
  }
  return makePrivateFolder(makePrivateFolder(runtime, "tolvane"), "desktop");
}

std::shared_ptr<WorldLink> worldLinkFromEnvironment() {
  const char* path = std::getenv(kSimulatedDesktopVariable);
  if (path == nullptr || *path == '\0') return nullptr;
  return RemoteWorldLink::connect(path);
}

// --- Listening -----------------------------------------------------------------

struct WorldListener::Core : std::enable_shared_from_this<WorldListener::Core> {
  Core(std::string path, std::vector<std::filesystem::path> folders, std::shared_ptr<LocalWorldLink> worldLink,
       WorldServer::Report reporter, Accepted acceptedPeer)
      : strand(boost::asio::make_strand(Dispatch::sharedThreadPool().get_executor())),
        acceptor(strand),
        retry(strand),
        socketPath(std::move(path)),
        programFolders(std::move(folders)),
        link(worldLink),
        report(reporter),
        accepted(std::move(acceptedPeer)),
        server(std::move(worldLink), std::move(reporter)) {}

  using Strand = boost::asio::strand<boost::asio::thread_pool::executor_type>;
  Strand strand;
  // Typed on the strand itself rather than the type-erased executor, which
  // would keep a shared copy of the strand on the heap for each of them.
  boost::asio::basic_socket_acceptor<boost::asio::local::stream_protocol, Strand> acceptor;  // on the strand
  boost::asio::basic_waitable_timer<std::chrono::steady_clock, boost::asio::wait_traits<std::chrono::steady_clock>,
                                    Strand>
      retry;             // on the strand
  bool failing = false;  // on the strand
  std::string socketPath;
  std::vector<std::filesystem::path> programFolders;
  std::shared_ptr<LocalWorldLink> link;
  WorldServer::Report report;
  Accepted accepted;
  WorldServer server;
  mutable std::mutex mutex;  // a leaf
  std::size_t refused = 0;   // under mutex
  bool stopped = false;      // on the strand
  std::optional<std::pair<dev_t, ino_t>> socketFile;

  // Waits until a peer is queued, then takes it with accept4 itself: the
  // descriptor is close-on-exec from its first moment (no program this
  // process starts can inherit it), and no socket object of another
  // executor type is made for it. Asio's own accept into a new socket
  // destroyed that socket's executor wrongly when the accept failed (out of
  // descriptors), which ended the daemon.
  void accept() {
    acceptor.async_wait(
        boost::asio::socket_base::wait_read, [self = shared_from_this()](boost::system::error_code error) {
          if (self->stopped) return;
          if (error) {
            if (error == boost::asio::error::operation_aborted) return;
            self->acceptLater(error);
            return;
          }
          int descriptor = ::accept4(self->acceptor.native_handle(), nullptr, nullptr, SOCK_CLOEXEC);
          if (descriptor < 0) {
            int number = errno;
            // Nothing queued after all (the peer went), or a signal: wait again.
            if (number == EAGAIN || number == EWOULDBLOCK || number == EINTR || number == ECONNABORTED) {
              self->accept();
            } else {
              self->acceptLater(boost::system::error_code(number, boost::system::system_category()));
            }
            return;
          }
          self->failing = false;
          auto checked = checkWorldPeer(descriptor, self->programFolders);
          if (auto* refusal = std::get_if<std::string>(&checked)) {
            self->refuse(*refusal);
            ::close(descriptor);
          } else {
            const auto& peerChecked = std::get<WorldPeer>(checked);
            if (self->accepted) self->accepted(peerChecked);
            self->server.serve(descriptor, peerChecked, [weak = self->weak_from_this()](const std::string& reason) {
              if (auto core = weak.lock()) core->refuse(reason);
            });
          }
          self->accept();
        });
  }

  // Out of descriptors (or memory) the waiting connection stays queued and
  // accepting again would fail at once, over and over: the listener pauses
  // before it tries again, and says so once until an accept succeeds.
  void acceptLater(const boost::system::error_code& error) {
    if (!std::exchange(failing, true)) {
      report("The world could not accept a peer: " + error.message() + "; it tries again");
    }
    retry.expires_after(std::chrono::milliseconds(100));
    retry.async_wait([self = shared_from_this()](boost::system::error_code waited) {
      if (!waited && !self->stopped) self->accept();
    });
  }

  // Journaled and reported before the peer sees its end, so whoever waits
  // for that end finds the reason already told; journaled first, so
  // whoever saw the report and then asks the world finds it there too.
  void refuse(const std::string& reason) {
    {
      std::lock_guard lock(mutex);
      ++refused;
    }
    link->post("desktopPeerRefused", [reason](World& world) { world.recordPeerRefused(reason); });
    report("The world refused a peer: " + reason);
  }

  // Removes the socket file only while it is still the one this listener
  // bound: a later listener of the same path may have replaced it.
  void removeOwnSocket() const {
    struct stat status {};
    if (!socketFile || ::lstat(socketPath.c_str(), &status) != 0) return;
    if (status.st_dev == socketFile->first && status.st_ino == socketFile->second) ::unlink(socketPath.c_str());
  }
};

WorldListener::WorldListener(std::string socketPath, std::vector<std::filesystem::path> programFolders,
                             std::shared_ptr<LocalWorldLink> link, WorldServer::Report report, Accepted accepted)
    : socketPath_(std::move(socketPath)) {
  std::vector<std::filesystem::path> canonical;
  for (const auto& folder : programFolders) {
    std::error_code error;
    auto resolved = std::filesystem::canonical(folder, error);
    if (!error) canonical.push_back(resolved);
  }
  core_ = std::make_shared<Core>(socketPath_, std::move(canonical), std::move(link), std::move(report),
                                 std::move(accepted));
  if (socketPath_.size() + 1 > sizeof(sockaddr_un::sun_path)) {
    throw WorldLinkError("The socket path " + socketPath_ + " is over the 108-byte limit of a socket address");
  }
  // A socket left by an earlier run goes; anything else at the path stays
  // and the bind below fails.
  struct stat status {};
  if (::lstat(socketPath_.c_str(), &status) == 0 && S_ISSOCK(status.st_mode) && status.st_uid == ::geteuid()) {
    ::unlink(socketPath_.c_str());
  }
  boost::system::error_code error;
  core_->acceptor.open(boost::asio::local::stream_protocol(), error);
  // Not inherited by the programs this process starts (the application).
  if (!error) ::fcntl(core_->acceptor.native_handle(), F_SETFD, FD_CLOEXEC);
  // The accepts are made after a readiness wait and must not block.
  if (!error) core_->acceptor.non_blocking(true, error);
  if (!error) core_->acceptor.bind(boost::asio::local::stream_protocol::endpoint(socketPath_), error);
  if (error) throw WorldLinkError("Could not listen on " + socketPath_ + ": " + error.message());
  if (::lstat(socketPath_.c_str(), &status) == 0) core_->socketFile = std::make_pair(status.st_dev, status.st_ino);
  ::chmod(socketPath_.c_str(), 0600);
  core_->acceptor.listen(boost::asio::socket_base::max_listen_connections, error);
  if (error) {
    core_->removeOwnSocket();
    throw WorldLinkError("Could not listen on " + socketPath_ + ": " + error.message());
  }
  boost::asio::post(core_->strand, [core = core_] { core->accept(); });
}

WorldListener::~WorldListener() {
  core_->removeOwnSocket();
  boost::asio::post(core_->strand, [core = core_] {
    core->stopped = true;
    boost::system::error_code ignored;
    core->acceptor.close(ignored);
    core->retry.cancel();
  });
}

std::size_t WorldListener::refusals() const {
  std::lock_guard lock(core_->mutex);
  return core_->refused;
}

}  // namespace SimulatedDesktop
