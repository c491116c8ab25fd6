#pragma once

// What a client of a helper service needs of a session, as an interface:
// the platform's XPC-service session in the programs, a double in tests of
// the client's own rules (retries, restarts, the order of messages).

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Dispatch/DispatchQueue.hpp"
#include "XPC/XPCSession.hpp"

namespace tolvane::XPC {

// One active client session with a service. Thread-safe, as the platform's
// session is.
class ServiceSession {
 public:
  using ReplyHandler = std::function<void(::XPC::XPCSession::ReplyResult)>;

  virtual ~ServiceSession() = default;

  // Sends a one-way message; throws `XPCRichError` when the transport
  // refuses it.
  virtual void send(std::string payload) const = 0;
  // Sends a request; `handler` gets its reply or the error that ended the
  // wait, exactly once, on any thread. Throws `XPCRichError` when the
  // request cannot be handed to the transport (the handler then never runs).
  virtual void send(std::string payload, ReplyHandler handler) const = 0;
  // Ends the session with a reason; pending requests fail.
  virtual void cancel(const std::string& reason) const = 0;
};

// Opens sessions to the services of the application bundle.
class ServiceTransport {
 public:
  virtual ~ServiceTransport() = default;

  // Returns a new, active session to the service `serviceName`, with no
  // handlers of its own. Throws the platform's error.
  virtual std::shared_ptr<ServiceSession> makeSession(const std::string& serviceName) = 0;
};

// The platform's XPC-service sessions, delivering on `targetQueue` (each
// session's own queue when none).
std::shared_ptr<ServiceTransport> xpcServiceTransport(std::optional<Dispatch::DispatchQueue> targetQueue = {});

// A client session over a platform session already open (a connection the
// service was handed, as a spawned helper's own end is).
std::shared_ptr<ServiceSession> xpcServiceSession(::XPC::XPCSession session);

}  // namespace tolvane::XPC
