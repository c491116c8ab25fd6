// The shared state behind `XPCSession` handles.
#pragma once

#include <sys/types.h>

#include <boost/asio/defer.hpp>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Connection.hpp"
#include "XPC/XPCSession.hpp"

namespace XPC::detail {

// Answers one received request, once, on the connection it came from.
class ReplySlot {
 public:
  ReplySlot(std::weak_ptr<Connection> connection, std::uint64_t number)
      : connection_(std::move(connection)), number_(number) {}
  bool reply(std::string payload);

 private:
  std::weak_ptr<Connection> connection_;
  std::uint64_t number_;
  std::atomic<bool> used_{false};
};

// A leaf utility: its mutex only moves values in and out (the connection,
// the pending requests, the flags); no handler and no blocking wait runs
// under it. Handlers run on `queue_`.
class SessionCore : public std::enable_shared_from_this<SessionCore> {
 public:
  enum class Kind { xpcService, machService, peer };
  // Checks a named service's peer again when its first frame arrives:
  // returns why the peer is refused, or nothing when it may go on.
  using FirstFrameCheck = std::function<std::optional<std::string>(Connection&)>;

  SessionCore(Kind kind, std::string name, Dispatch::DispatchQueue queue, int descriptor = -1, bool privileged = false);
  ~SessionCore();

  void setIncomingMessageHandler(XPCSession::IncomingMessageHandler handler);
  void setCancellationHandler(XPCSession::ErrorHandler handler);
  void setInterruptionHandler(XPCSession::ErrorHandler handler);
  // Sets the check of a peer's first frame; a refused peer's frame is not
  // handed over and the session ends (invalid) with the reason.
  void setFirstFrameCheck(FirstFrameCheck check);
  void activate();
  void cancel(const std::string& reason);
  void send(std::string payload);
  std::string sendSync(std::string payload);
  void send(std::string payload, XPCSession::ReplyHandler handler);
  std::optional<int> peerProcessIdentifier();
  // Blocks until the session has ended (see runService).
  void waitUntilEnded();

 private:
  struct Pending {
    std::shared_ptr<Connection> connection;
    std::shared_ptr<std::promise<XPCSession::ReplyResult>> sync;
    XPCSession::ReplyHandler handler;
  };

  std::shared_ptr<Connection> connectLocked();
  std::shared_ptr<Connection> connectionForSending();
  void startReading(const std::shared_ptr<Connection>& connection);
  void onFrame(const std::shared_ptr<Connection>& connection, Envelope envelope);
  void onEnd(const std::shared_ptr<Connection>& connection, const ConnectionEnd& end);
  // Ends the session with `error`: fails what is pending, runs the handler.
  void endSession(const XPCRichError& error, std::unique_lock<std::mutex>& lock);
  void fail(std::map<std::uint64_t, Pending> pending, const XPCRichError& error);
  std::uint64_t request(std::string payload, FrameKind kind, Pending pending);

  // Runs a handler of a frame just read on the target queue. On a serial
  // queue it goes as a continuation of the reading: the pool runs it on the
  // reading thread once the read handler returns, instead of waking another
  // thread; the queue's strand still runs it alone and in order.
  template <class Work>
  void deliver(Work work) {
    if (queue_.isSerial()) {
      boost::asio::defer(queue_.executor(), std::move(work));
    } else {
      queue_.async(std::move(work));
    }
  }

  const Kind kind_;
  const std::string name_;
  const bool privileged_;  // a named service of the privileged folder
  const Dispatch::DispatchQueue queue_;

  std::mutex mutex_;
  std::condition_variable ended_;
  int descriptor_;  // a peer's socket until it is activated
  bool activated_ = false;
  bool cancelled_ = false;
  bool greeted_ = false;  // a named service has accepted this connection
  std::optional<pid_t> helperPid_;
  std::shared_ptr<Connection> connection_;
  std::uint64_t nextNumber_ = 1;
  std::map<std::uint64_t, Pending> pending_;
  XPCSession::IncomingMessageHandler onMessage_;
  XPCSession::ErrorHandler onCancel_;
  XPCSession::ErrorHandler onInterrupt_;
  FirstFrameCheck firstFrameCheck_;  // taken by the first frame
};

}  // namespace XPC::detail
