/*
 * Implements sessions and the public handles that forward to them. A client session opens its
 * connection on the first send, by spawning the helper or connecting to a named socket, while a
 * peer session adopts its descriptor when activated. Requests are recorded in `pending_` under a
 * number, and the entry is removed by whichever comes first: the reply, an interruption or the end
 * of the session. `mutex_` guards this state, and user handlers run on the target queue without
 * it. An interruption leaves a client session usable, but `endSession` is final.
 */
#include "SessionCore.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Spawn.hpp"
#include "XPC/XPCListener.hpp"

namespace XPC {

namespace {
// Function-local statics are built on first use, so the override works even when called during the
// initialization of other globals. `bundlePathOverride` hands out a bare reference and must be
// used with this mutex held.
std::mutex& bundlePathMutex() {
  static std::mutex mutex;
  return mutex;
}
std::optional<std::string>& bundlePathOverride() {
  static std::optional<std::string> path;
  return path;
}
// Returns a copy, so the lock is not held while the service is looked up and spawned.
std::optional<std::string> serviceBundlePath() {
  std::lock_guard lock(bundlePathMutex());
  return bundlePathOverride();
}
}  // namespace

// The path is read at each spawn, so a change affects the next helper that is started, not one
// already running.
void setServiceBundlePathForTesting(std::optional<std::string> bundlePath) {
  std::lock_guard lock(bundlePathMutex());
  bundlePathOverride() = std::move(bundlePath);
}

namespace detail {

bool ReplySlot::reply(std::string payload) {
  // The exchange lets exactly one of several racing copies go on. The slot is used up even when
  // the connection turns out to be gone, so a later attempt returns false as well. True means that
  // the reply was handed to the connection, not that the peer has received it.
  if (used_.exchange(true)) return false;
  auto connection = connection_.lock();
  if (!connection) return false;
  connection->write(Envelope{FrameKind::reply, number_, std::move(payload)});
  return true;
}

SessionCore::SessionCore(Kind kind, std::string name, Dispatch::DispatchQueue queue, int descriptor, bool privileged)
    : kind_(kind), name_(std::move(name)), privileged_(privileged), queue_(std::move(queue)), descriptor_(descriptor) {}

SessionCore::~SessionCore() {
  // The last handle went: the peer sees the end of its connection.
  if (connection_) connection_->close();
  // Still set only when a peer session was never activated; `activate` passes the descriptor on to
  // the connection and stores -1, which prevents a second close.
  if (descriptor_ >= 0) ::close(descriptor_);
}

void SessionCore::setIncomingMessageHandler(XPCSession::IncomingMessageHandler handler) {
  std::lock_guard lock(mutex_);
  onMessage_ = std::move(handler);
}

void SessionCore::setCancellationHandler(XPCSession::ErrorHandler handler) {
  std::lock_guard lock(mutex_);
  onCancel_ = std::move(handler);
}

void SessionCore::setInterruptionHandler(XPCSession::ErrorHandler handler) {
  std::lock_guard lock(mutex_);
  onInterrupt_ = std::move(handler);
}

void SessionCore::setFirstFrameCheck(FirstFrameCheck check) {
  std::lock_guard lock(mutex_);
  firstFrameCheck_ = std::move(check);
}

// For a client session this only sets the flag; nothing is spawned or connected before the first
// send. A repeated call does nothing, but a cancelled session throws even if it had been activated
// before.
void SessionCore::activate() {
  std::shared_ptr<Connection> started;
  {
    std::lock_guard lock(mutex_);
    if (cancelled_) throw XPCRichError::invalid("The session was cancelled before it was activated");
    if (activated_) return;
    activated_ = true;
    if (kind_ == Kind::peer) {
      connection_ = Connection::adopt(descriptor_);
      descriptor_ = -1;
      started = connection_;
    }
  }
  if (started) startReading(started);
}

void SessionCore::startReading(const std::shared_ptr<Connection>& connection) {
  // The connection's handlers hold the session weakly, so reading does not keep a session alive
  // after its last handle goes. They hold the connection strongly, a cycle that lasts until the
  // connection ends or is closed and clears its handlers.
  std::weak_ptr<SessionCore> weak = weak_from_this();
  connection->start(
      [weak, connection](Envelope envelope) {
        if (auto self = weak.lock()) self->onFrame(connection, std::move(envelope));
      },
      [weak, connection](ConnectionEnd end) {
        if (auto self = weak.lock()) self->onEnd(connection, end);
      });
}

// Call with `mutex_` held. Other senders wait during the spawn or connect and then find the
// finished connection, so two simultaneous first sends do not start two helpers.
std::shared_ptr<Connection> SessionCore::connectLocked() {
  if (kind_ == Kind::xpcService) {
    auto executable = serviceExecutable(name_, serviceBundlePath());
    auto spawned = spawnService(executable);
    helperPid_ = spawned.pid;
    return Connection::adopt(spawned.connection);
  }
  // A named service: its socket in the private runtime folder, or in the
  // privileged folder, whose listeners must be its user (root on a system).
  std::optional<PrivilegedServiceFolder> privileged;
  if (privileged_) privileged = privilegedServiceFolder();
  std::string path = privileged ? privilegedServiceSocketPath(name_) : serviceSocketPath(name_);
  int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (descriptor < 0) throw XPCRichError::invalid(std::string("socket failed: ") + std::strerror(errno));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Copies the terminating NUL too. The path and its NUL have to fit into `sun_path`, which is 108
  // bytes on Linux.
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  if (::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    // Saved first because `close` may overwrite errno before the message is built.
    int error = errno;
    ::close(descriptor);
    throw XPCRichError::invalid("No service " + name_ + " is listening: " + std::strerror(error));
  }
  auto connection = Connection::adopt(descriptor);
  if (privileged) {
    // The expected user comes from the folder, not from this process, which may run as someone
    // else. A peer whose user could not be read is an empty optional and is refused here too.
    if (connection->peerUserIdentifier() != privileged->listenerUser) {
      connection->close();
      throw XPCRichError::invalid("The privileged service " + name_ + " does not run as user " +
                                  std::to_string(privileged->listenerUser));
    }
    return connection;
  }
  // The folder is ours alone; a listener of another user is no service of ours.
  if (connection->peerUserIdentifier() != ::geteuid()) {
    connection->close();
    throw XPCRichError::invalid("The service " + name_ + " runs as another user");
  }
  return connection;
}

// Returns the current connection or makes one. A peer session cannot reconnect, so once its
// connection is gone it throws. The lock is a `unique_lock` because `endSession` releases it on
// the failure path.
std::shared_ptr<Connection> SessionCore::connectionForSending() {
  std::shared_ptr<Connection> connection;
  {
    std::unique_lock lock(mutex_);
    if (cancelled_) throw XPCRichError::invalid("The session was cancelled");
    if (!activated_) throw XPCRichError::invalid("The session is not activated");
    if (connection_) return connection_;
    if (kind_ == Kind::peer) throw XPCRichError::invalid("The client has gone");
    try {
      connection_ = connectLocked();
    } catch (const XPCRichError& error) {
      // A service that cannot be reached ends the session: not retriable.
      endSession(error, lock);
      throw;
    }
    // A successful `connect` only means that the listener's backlog took the connection; the
    // service may still turn it away. A named service therefore counts as greeted only after its
    // hello frame, while a spawned helper counts as greeted at once. It is set before reading
    // starts, so an early end is judged correctly.
    greeted_ = kind_ != Kind::machService;
    connection = connection_;
  }
  startReading(connection);
  return connection;
}

void SessionCore::send(std::string payload) {
  auto connection = connectionForSending();
  // Number 0 is a filler: a one-way message has no entry in `pending_` and is never answered.
  connection->write(Envelope{FrameKind::message, 0, std::move(payload)});
}

std::uint64_t SessionCore::request(std::string payload, FrameKind kind, Pending pending) {
  auto connection = connectionForSending();
  std::uint64_t number = 0;
  {
    std::lock_guard lock(mutex_);
    // Without this check an entry could be added for a connection whose end has already been
    // handled, and nothing would ever complete it. A newer connection in its place also counts as
    // an interruption, because the request was meant for the old one.
    if (connection_ != connection) {
      // The connection ended between the two steps: report it as it ended.
      throw cancelled_ ? XPCRichError::invalid("The session was cancelled")
                       : XPCRichError::interrupted("The connection was interrupted");
    }
    number = nextNumber_++;
    pending.connection = connection;
    pending_.emplace(number, std::move(pending));
  }
  // Written after the entry exists, so that even an immediate reply finds it. If the connection
  // ends in between, the entry is failed like any other and the write is dropped.
  connection->write(Envelope{kind, number, std::move(payload)});
  return number;
}

std::string SessionCore::sendSync(std::string payload) {
  auto promise = std::make_shared<std::promise<XPCSession::ReplyResult>>();
  auto future = promise->get_future();
  // The promise is fulfilled directly by the thread that handles the reply or the end, not through
  // the target queue, so the wait does not depend on that queue being free.
  request(std::move(payload), FrameKind::syncRequest, Pending{nullptr, promise, nullptr});
  // No time limit: the wait ends with the reply or with the end of the
  // connection, which the kernel reports when the peer closes or dies, or
  // with `cancel`.
  auto result = future.get();
  if (auto* error = std::get_if<XPCRichError>(&result)) throw *error;
  return std::get<std::string>(std::move(result));
}

void SessionCore::send(std::string payload, XPCSession::ReplyHandler handler) {
  try {
    request(std::move(payload), FrameKind::request, Pending{nullptr, nullptr, handler});
  } catch (const XPCRichError& error) {
    queue_.async([handler, error]() { handler(error); });
  }
}

std::optional<int> SessionCore::peerProcessIdentifier() {
  std::lock_guard lock(mutex_);
  // The spawned pid comes first because SO_PEERCRED on a socket pair names the process that
  // created the pair, not the one that inherited an end of it.
  if (helperPid_ && connection_) return *helperPid_;
  if (connection_ && connection_->peerProcessIdentifier()) return *connection_->peerProcessIdentifier();
  return std::nullopt;
}

void SessionCore::onFrame(const std::shared_ptr<Connection>& connection, Envelope envelope) {
  FirstFrameCheck check;
  {
    std::lock_guard lock(mutex_);
    // Taken out under the lock so that it runs for the first frame only, whatever its kind. The
    // explicit reset is needed because a moved-from `std::function` is left in an unspecified
    // state. On refusal the frame is dropped before its contents are looked at.
    check = std::move(firstFrameCheck_);
    firstFrameCheck_ = nullptr;
  }
  // Outside the mutex: the check reads the peer's process.
  if (check) {
    if (auto refused = check(*connection)) {
      std::unique_lock lock(mutex_);
      if (connection_ == connection) endSession(XPCRichError::invalid("The peer was refused: " + *refused), lock);
      return;
    }
  }
  if (envelope.kind == FrameKind::reply) {
    Pending pending;
    {
      std::lock_guard lock(mutex_);
      auto found = pending_.find(envelope.number);
      // A reply with an unknown number is ignored, as is one that arrives on another connection
      // than its request went out on. Removing the entry under the lock gives it a single owner,
      // which matters because setting a promise twice throws.
      if (found == pending_.end() || found->second.connection != connection) return;
      pending = std::move(found->second);
      pending_.erase(found);
    }
    if (pending.sync) {
      pending.sync->set_value(std::move(envelope.payload));
    } else if (pending.handler) {
      deliver([handler = std::move(pending.handler), payload = std::move(envelope.payload)]() mutable {
        handler(std::move(payload));
      });
    }
    return;
  }
  XPCSession::IncomingMessageHandler handler;
  {
    std::lock_guard lock(mutex_);
    // Frames of a connection that the session has already let go are dropped. The handler is
    // copied under the same lock, so a concurrent end that clears `onMessage_` does not disturb
    // this delivery.
    if (connection_ != connection) return;
    if (envelope.kind == FrameKind::hello) {
      greeted_ = true;
      return;
    }
    handler = onMessage_;
  }
  // Replies and hellos have returned by now, so anything but a one-way message is a request,
  // blocking or not, and gets a slot carrying its number. With no handler set, the message is
  // dropped.
  bool expectsReply = envelope.kind != FrameKind::message;
  auto slot = expectsReply ? std::make_shared<ReplySlot>(connection, envelope.number) : nullptr;
  XPCReceivedMessage message(std::move(envelope.payload), expectsReply, envelope.kind == FrameKind::syncRequest,
                             std::move(slot));
  if (handler) deliver([handler = std::move(handler), message = std::move(message)]() { handler(message); });
}

// Decides between a final end and an interruption. A lost client, a protocol error and a named
// service that closed before its hello all end the session. Only a clean close after the greeting,
// or a failed read at a frame boundary, leaves a client session open for a new connection.
void SessionCore::onEnd(const std::shared_ptr<Connection>& connection, const ConnectionEnd& end) {
  std::unique_lock lock(mutex_);
  if (connection_ != connection) return;
  if (kind_ == Kind::peer) return endSession(XPCRichError::invalid(end.reason), lock);
  if (end.protocolError) return endSession(XPCRichError::invalid(end.reason), lock);
  if (!greeted_) return endSession(XPCRichError::invalid("The service " + name_ + " refused the connection"), lock);
  // The helper closed or died: what waited on it fails, the session stays
  // and the next send starts the helper again.
  connection_.reset();
  helperPid_.reset();
  std::map<std::uint64_t, Pending> failed;
  for (auto it = pending_.begin(); it != pending_.end();) {
    if (it->second.connection == connection) {
      // `it++` steps on before the node is taken out; advancing an iterator to an extracted node
      // would not continue through this map.
      failed.insert(pending_.extract(it++));
    } else {
      ++it;
    }
  }
  auto handler = onInterrupt_;
  lock.unlock();
  auto error = XPCRichError::interrupted(end.reason);
  fail(std::move(failed), error);
  // Queued after the errors of the failed requests, so a serial target queue runs those handlers
  // first.
  if (handler) queue_.async([handler, error]() { handler(error); });
}

void SessionCore::cancel(const std::string& reason) {
  std::unique_lock lock(mutex_);
  if (cancelled_) return;
  endSession(XPCRichError::invalid("The session was cancelled: " + reason), lock);
}

// Call with `lock` held on a session that has not ended; it returns with the lock released.
// Callers check `cancelled_`, or that their connection is still the current one, which is what
// keeps the cancellation handler to one run.
void SessionCore::endSession(const XPCRichError& error, std::unique_lock<std::mutex>& lock) {
  cancelled_ = true;
  auto connection = std::move(connection_);
  connection_.reset();
  helperPid_.reset();
  // Moving the whole map out under the lock means that no reply can complete an entry that is
  // about to fail here.
  auto pending = std::move(pending_);
  pending_.clear();
  auto handler = onCancel_;
  // An ended session keeps none of its handlers: a handler that holds the
  // session (an owner's peer handler does) would keep it alive for ever.
  onCancel_ = nullptr;
  onMessage_ = nullptr;
  onInterrupt_ = nullptr;
  // Released before anything that reaches outside this state: waking waiters, closing the
  // connection and completing requests. Handlers are queued rather than called, so one of them may
  // itself call `cancel`.
  lock.unlock();
  ended_.notify_all();
  if (connection) connection->close();
  fail(std::move(pending), error);
  if (handler) queue_.async([handler, error]() { handler(error); });
}

// Works on entries already removed from `pending_`, so it needs no lock. Blocking senders are
// woken directly, while reply handlers go through the target queue.
void SessionCore::fail(std::map<std::uint64_t, Pending> pending, const XPCRichError& error) {
  for (auto& [number, entry] : pending) {
    if (entry.sync) {
      entry.sync->set_value(error);
    } else if (entry.handler) {
      queue_.async([handler = entry.handler, error]() { handler(error); });
    }
  }
}

void SessionCore::waitUntilEnded() {
  std::unique_lock lock(mutex_);
  // No time limit: a service lives exactly as long as its client's session,
  // whose end (close, death or cancel) the kernel always reports.
  ended_.wait(lock, [this] { return cancelled_; });
}

}  // namespace detail

namespace {
Dispatch::DispatchQueue queueFor(const std::optional<Dispatch::DispatchQueue>& given, const std::string& name) {
  return given ? *given : Dispatch::DispatchQueue("XPCSession " + name);
}
}  // namespace

XPCSession XPCSession::xpcService(std::string serviceName, std::optional<Dispatch::DispatchQueue> targetQueue) {
  // A separate statement because the next one moves `serviceName` away, and a queue made for this
  // session takes its label from it.
  auto queue = queueFor(targetQueue, serviceName);
  return XPCSession(
      std::make_shared<detail::SessionCore>(detail::SessionCore::Kind::xpcService, std::move(serviceName), queue));
}

XPCSession XPCSession::machService(std::string serviceName, std::optional<Dispatch::DispatchQueue> targetQueue,
                                   InitializationOptions options) {
  // The name must make a socket path; a bad one is refused now.
  bool privileged = options == InitializationOptions::privileged;
  if (privileged) {
    privilegedServiceSocketPath(serviceName);
  } else {
    serviceSocketPath(serviceName);
  }
  auto queue = queueFor(targetQueue, serviceName);
  return XPCSession(std::make_shared<detail::SessionCore>(detail::SessionCore::Kind::machService,
                                                          std::move(serviceName), queue, -1, privileged));
}

// Nothing is read until `activate`, which leaves time to set the handlers. The session owns the
// descriptor from here on and closes it even if it is never activated.
XPCSession XPCSession::peer(int descriptor, std::optional<Dispatch::DispatchQueue> targetQueue) {
  auto queue = queueFor(targetQueue, "peer");
  return XPCSession(std::make_shared<detail::SessionCore>(detail::SessionCore::Kind::peer, "peer", queue, descriptor));
}

// These methods are const because they change the shared core, not the handle; a handler set
// through one copy applies to all copies.
void XPCSession::setIncomingMessageHandler(IncomingMessageHandler handler) const {
  core_->setIncomingMessageHandler(std::move(handler));
}
void XPCSession::setCancellationHandler(ErrorHandler handler) const {
  core_->setCancellationHandler(std::move(handler));
}
void XPCSession::setInterruptionHandler(ErrorHandler handler) const {
  core_->setInterruptionHandler(std::move(handler));
}
void XPCSession::activate() const { core_->activate(); }
void XPCSession::cancel(const std::string& reason) const { core_->cancel(reason); }
void XPCSession::send(std::string payload) const { core_->send(std::move(payload)); }
std::string XPCSession::sendSync(std::string payload) const { return core_->sendSync(std::move(payload)); }
void XPCSession::send(std::string payload, ReplyHandler handler) const {
  core_->send(std::move(payload), std::move(handler));
}
std::optional<int> XPCSession::peerProcessIdentifier() const { return core_->peerProcessIdentifier(); }

bool XPCReceivedMessage::reply(std::string payload) const {
  // One-way messages are built without a slot. The second test also covers a message constructed
  // elsewhere that claims to expect a reply but has nothing to answer through.
  if (!expectsReply_ || !slot_) return false;
  return slot_->reply(std::move(payload));
}

}  // namespace XPC
