#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "Dispatch/DispatchQueue.hpp"
#include "Foundation/Error.hpp"
#include "TolvaneKit/Concurrency/Continuation.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"
#include "XPC/XPCSession.hpp"

namespace tolvane::XPCSession {

// The endpoint of a stream: an XPC service inside the application bundle or
// a named (Mach) service of a launch agent.
struct Target {
  enum class Kind { xpc, mach };
  Kind kind = Kind::xpc;
  std::string serviceName;

  static Target xpc(std::string name) { return {Kind::xpc, std::move(name)}; }
  static Target mach(std::string name) { return {Kind::mach, std::move(name)}; }
  bool operator==(const Target&) const = default;
};

// One client session as an asynchronous sequence of the messages that the
// service sends on its own: buffered without limit in arrival order, then the
// terminal error once, then the end on every later step. The stream never
// decodes its messages.
//
// The session's handlers (on its target queue) and the consumer's steps,
// `activate` and `deactivate` (on the caller's thread or task) meet only in
// `state_`, under a mutex held just for the decision: continuations are
// resumed and the session is activated or cancelled after it is released.
// Serves one consumer; at most one step may be pending. Shared ownership;
// the handlers hold the stream weakly, and releasing the last reference
// deactivates it, dropping what is buffered.
class Stream : public std::enable_shared_from_this<Stream> {
 public:
  using Message = ::XPC::XPCReceivedMessage;

  // Thrown by `activate()` on a stream that has ended.
  class InvalidSessionError : public Foundation::ErrorBase<InvalidSessionError> {
   public:
    std::string typeName() const override { return "TolvaneMacOSUtils.XPCSession.Stream.InvalidSessionError"; }
    std::string debugDescription() const override { return "InvalidSessionError()"; }
  };

  // Creates the session for `target` (inactive), installs the handlers and,
  // unless `inactive`, activates it. Throws the platform's error when the
  // session cannot be made or activated.
  static std::shared_ptr<Stream> make(Target target, bool inactive = false,
                                      std::optional<Dispatch::DispatchQueue> targetQueue = {});
  // The same over a session made by the caller (still inactive), for tests
  // that play the service.
  static std::shared_ptr<Stream> makeForTesting(Target target, ::XPC::XPCSession session, bool inactive);

  ~Stream();
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  // Activates the session if the stream is still inactive; no effect when
  // active; throws `InvalidSessionError` after the end.
  void activate();
  // Ends the stream from the consumer's side; buffered messages are kept for
  // the consumer unless `ignoringStoredMessages`.
  void deactivate(bool ignoringStoredMessages);
  // The next message, nothing at the end; throws the terminal error once.
  // Cancelling the consuming task deactivates the stream (buffer dropped).
  Async<std::optional<Message>> next();
  // The stream is its own iterator: a second loop continues the first.
  std::shared_ptr<Stream> makeAsyncIterator() { return shared_from_this(); }

  // "inactive", "buffering <n>", "awaiting", "failed <n>" or "completed <n>".
  std::string stateForTesting();

  const Target& target() const { return target_; }
  const ::XPC::XPCSession& session() const { return session_; }

 private:
  struct Buffering {
    std::deque<Message> messages;
  };
  struct Awaiting {
    Continuation<std::optional<Message>> continuation;
  };
  using ActiveState = std::variant<Buffering, Awaiting>;
  struct Failed {
    Foundation::AnyError error;
    std::deque<Message> remaining;
  };
  struct Completed {
    std::deque<Message> remaining;
  };
  using FinishedState = std::variant<Failed, Completed>;
  struct Inactive {};
  using State = std::variant<Inactive, ActiveState, FinishedState>;

  // What the finish step found: whether the stream was active, and the
  // continuation it took out (resumed by the caller after the lock).
  struct FinishOutcome {
    bool wasActive = false;
    std::optional<Continuation<std::optional<Message>>> continuation;
  };

  Stream(Target target, ::XPC::XPCSession session);
  static std::shared_ptr<Stream> start(Target target, ::XPC::XPCSession session, bool inactive);
  void installHandlers();
  FinishOutcome finish(const Foundation::AnyError& error, bool dropping);
  void finishAndResume(const Foundation::AnyError& error, bool dropping);
  void received(const Message& message);
  void step(Continuation<std::optional<Message>> continuation);
  void activateSessionAfterStep();

  const Target target_;
  const ::XPC::XPCSession session_;
  std::mutex mutex_;
  State state_;  // under mutex_
};

// The throwing factory on the platform session: same as `Stream::make`.
inline std::shared_ptr<Stream> makeStream(Target target, bool inactive = false,
                                          std::optional<Dispatch::DispatchQueue> targetQueue = {}) {
  return Stream::make(std::move(target), inactive, std::move(targetQueue));
}

}  // namespace tolvane::XPCSession
