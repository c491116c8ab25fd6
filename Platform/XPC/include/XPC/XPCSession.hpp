#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "Dispatch/DispatchQueue.hpp"
#include "XPC/XPCReceivedMessage.hpp"
#include "XPC/XPCRichError.hpp"

namespace XPC {

namespace detail {
class SessionCore;
class ListenerCore;
}  // namespace detail
class XPCSession;

// How a named service is reached: in the user's private runtime folder, or
// (`privileged`) in the system's folder of privileged services, whose
// listeners run as root (`privilegedServiceFolder`).
enum class InitializationOptions { none, privileged };

void runService(const std::function<void(const XPCSession&)>& configure);

// A session with a service process, or the service's side of one.
//
// A client session is made inactive for an XPC service inside the
// application bundle (`xpcService`: the helper is spawned from the bundle on
// the first send, with one end of a socket pair as its only way in) or for a
// named service (`machService`: a socket in the private runtime folder).
// After `activate()` the caller sends one-way messages and requests; the
// peer's end of file or death fails every pending request with
// "interrupted" (4097, retriable: the next send starts over), a failed
// start, a refused connection or `cancel` with "invalid" (4099).
//
// Handlers run on the session's target queue (the given one, else a serial
// queue of its own), one at a time, in arrival order. A handle: copies share
// one session; the session ends when its last handle goes. Thread-safe.
class XPCSession {
 public:
  using IncomingMessageHandler = std::function<void(const XPCReceivedMessage&)>;
  using ErrorHandler = std::function<void(const XPCRichError&)>;
  // A reply's bytes, or the error that ended the wait for it.
  using ReplyResult = std::variant<std::string, XPCRichError>;
  using ReplyHandler = std::function<void(ReplyResult)>;

  // A client session for the XPC service named `serviceName` in the bundle.
  static XPCSession xpcService(std::string serviceName, std::optional<Dispatch::DispatchQueue> targetQueue = {});
  // A client session for the named service `serviceName`; a privileged one
  // connects only to a listener of the privileged folder's user.
  static XPCSession machService(std::string serviceName, std::optional<Dispatch::DispatchQueue> targetQueue = {},
                                InitializationOptions options = InitializationOptions::none);
  // The service's side of a connection whose socket is `descriptor` (taken
  // over): an inherited socket-pair end or an accepted connection.
  static XPCSession peer(int descriptor, std::optional<Dispatch::DispatchQueue> targetQueue = {});

  // Handlers: set before `activate()`.
  void setIncomingMessageHandler(IncomingMessageHandler handler) const;
  // The session has ended (cancelled, refused, peer gone for a service side).
  void setCancellationHandler(ErrorHandler handler) const;
  // The peer of a client session closed or died; the session stays usable.
  void setInterruptionHandler(ErrorHandler handler) const;

  // Starts delivering. Throws "invalid" when the session has been cancelled.
  void activate() const;
  // Ends the session: pending requests fail with "invalid", the peer sees
  // the end of its connection, the cancellation handler runs once.
  void cancel(const std::string& reason) const;

  // Sends a one-way message. Throws `XPCRichError` when it cannot be handed
  // to the transport.
  void send(std::string payload) const;
  // Sends a request and blocks until its reply. Throws `XPCRichError`.
  std::string sendSync(std::string payload) const;
  // Sends a request whose reply (or error) goes to `handler` on the target
  // queue, exactly once.
  void send(std::string payload, ReplyHandler handler) const;

  // The process at the other end, when connected (for tests and logs).
  std::optional<int> peerProcessIdentifier() const;

  bool operator==(const XPCSession& other) const { return core_ == other.core_; }

 private:
  explicit XPCSession(std::shared_ptr<detail::SessionCore> core) : core_(std::move(core)) {}
  friend void runService(const std::function<void(const XPCSession&)>& configure);
  friend class detail::ListenerCore;
  std::shared_ptr<detail::SessionCore> core_;
};

// The largest frame that crosses a session: 16 MiB of envelope and payload.
inline constexpr std::size_t kMaximumFrameSize = std::size_t{16} * 1024 * 1024;

// Where a client looks for bundled services: the "Contents/XPCServices"
// folder of this bundle instead of the running program's (tests).
void setServiceBundlePathForTesting(std::optional<std::string> bundlePath);

}  // namespace XPC
