// The coordinator: starts the backend, supervises it, carries requests both
// ways over the channel and stops it.
//
// State lives on a strand of the runtime's I/O context; every public method
// but `send` posts there. A send runs on the caller's thread: it registers
// the request and writes its frame at once when the channel is idle, as far
// as the socket takes it without blocking, and leaves the rest to the
// strand. What it shares with the strand (the channel's outgoing side, the
// pending requests and their deadlines) is guarded by one small lock, held
// to move values in or out and for that one non-blocking write. Events for
// the application go through the event target on a delivery strand of their
// own, so they arrive in order and never under a lock. Owned by its handles
// (CoordinatorObject) and by the work in flight.
#pragma once

#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/json/fwd.hpp>

#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "BackendConfig.hpp"
#include "BackendProcess.hpp"
#include "Handlers.hpp"
#include "JsonText.hpp"
#include "RequestDeadlines.hpp"
#include "Runtime.hpp"

namespace tolvane_host {

// Largest frame either side may send.
inline constexpr std::uint32_t kMaxFrameSize = 64u << 20;

enum class SendErrorCase : std::int32_t {
  Timeout = 1,
  ProcessTerminated,
  FailedToSerialize,
  FailedToDeserialize,
  InvalidJsonData,
  RequestError,
  InternalCommunicationError
};
enum class StartErrorCase : std::int32_t { AlreadyRunning = 1, StopRequested, Failed, InternalCommunicationError };
enum class StopErrorCase : std::int32_t { NotRunning = 1, AlreadyStopping, InternalCommunicationError };

class Coordinator : public std::enable_shared_from_this<Coordinator> {
 public:
  struct SendArguments {
    std::optional<std::string> target;
    std::string method;
    // The request's JSON text; read during `send` only.
    std::string_view data;
    std::optional<double> timeout;
    std::optional<std::pair<std::string, std::string>> trace;
  };

  Coordinator(BackendConfig config, std::unique_ptr<EventTarget> events);
  ~Coordinator();

  void getState(std::shared_ptr<FutureState> future);
  // Runs on the caller's thread and never blocks on the channel.
  void send(const std::shared_ptr<FutureState>& future, const SendArguments& arguments);
  void start(std::shared_ptr<FutureState> future);
  void stop(std::shared_ptr<FutureState> future);
  // Ends the backend at once and lets the event handler go; the last handle is gone.
  void shutdown();

  // Every live coordinator's backend is killed (runtime shutdown).
  static void terminateAll();

 private:
  enum class Phase { stopped, starting, running, restarting, stopping, failed };
  struct Process;
  struct PendingRequest {
    std::shared_ptr<FutureState> future;
    std::chrono::steady_clock::time_point sentAt;
    // Its entry in `deadlines_`, when it has a time-out.
    std::optional<RequestDeadlines::Entry> deadline;
  };

  // Stops the library unless the caller runs on `strand_`. Each private
  // method below touches the coordinator's state and states so at its top.
  void checkOnStrand(const char* method) const {
    if (!strand_.running_in_this_thread()) [[unlikely]]
      offStrand(method);
  }
  [[noreturn]] static void offStrand(const char* method);

  void launch();
  void launchFailed(const std::string& reason);
  void watchExit(std::shared_ptr<Process> process);
  void onExit(std::shared_ptr<Process> process);
  void handleCrash(const std::string& reason);
  void onReady(const std::shared_ptr<Process>& process);
  void armStartupTimer(const std::shared_ptr<Process>& process);
  void readFrames(std::shared_ptr<Process> process);
  void onFrame(const std::shared_ptr<Process>& process, const std::string& body);
  void onResponse(const JsonMembers& message);
  void onRequest(const std::shared_ptr<Process>& process, const boost::json::object& message);
  void answerRequest(std::uint64_t generation, std::uint64_t slot, const std::string& id, InboundReply reply);
  void write(const std::shared_ptr<Process>& process, std::string frame);
  bool writeOrQueueLocked(std::string_view first, std::string_view second);
  void writeNext(std::shared_ptr<Process> process);
  void openChannel(const std::shared_ptr<Process>& process);
  void closeChannel(const std::shared_ptr<Process>& process);
  void setAcceptsRequests(bool accepts);
  std::optional<PendingRequest> takePendingLocked(std::int64_t id);
  void forgetRequest(std::int64_t id);
  void armDeadlineTimer();
  void onDeadline();
  void failPending(SendErrorCase reason);
  void cancelInbound();
  void escalateStop(std::shared_ptr<Process> process, int step);
  void deliver(std::function<void(EventTarget&)> event);
  void finishTeardown();

  BackendConfig config_;
  std::shared_ptr<EventTarget> events_;
  boost::asio::strand<boost::asio::io_context::executor_type> strand_;
  boost::asio::strand<boost::asio::thread_pool::executor_type> eventStrand_;

  Phase phase_ = Phase::stopped;
  bool shutDown_ = false;
  bool staleChecked_ = false;
  std::shared_ptr<Process> process_;
  std::uint64_t generation_ = 0;
  std::shared_ptr<FutureState> startFuture_;
  std::shared_ptr<FutureState> stopFuture_;
  bool stopSignalled_ = false;
  std::deque<std::chrono::steady_clock::time_point> restarts_;
  // One timer for the time-outs of every pending request, armed for the
  // earliest deadline.
  boost::asio::steady_timer deadlineTimer_;

  // Shared by senders and the strand, under `outMutex_`.
  std::mutex outMutex_;
  // The process whose channel takes frames, and that channel's descriptor
  // (closed only after it has been taken out here).
  std::shared_ptr<Process> outProcess_;
  int outFd_ = -1;
  // Whether requests are taken: the backend runs and is ready.
  bool acceptsRequests_ = false;
  bool outShutDown_ = false;
  // Whether the strand is writing `outQueue_`; frames wait behind it.
  bool writing_ = false;
  std::deque<std::string> outQueue_;
  std::map<std::int64_t, PendingRequest> pending_;
  RequestDeadlines deadlines_;
  std::int64_t nextRequestId_ = 1;
  // Requests from the backend waiting for the application's answer.
  std::map<std::uint64_t, std::shared_ptr<InboundCall>> inbound_;
  std::uint64_t nextInboundSlot_ = 1;
  std::shared_ptr<Activity::Token> teardownToken_;
};

// What a coordinator handle names: dropping the last one shuts the coordinator down.
class CoordinatorObject : public LibraryObject {
 public:
  explicit CoordinatorObject(std::shared_ptr<Coordinator> coordinator) : coordinator(std::move(coordinator)) {}
  ~CoordinatorObject() override { coordinator->shutdown(); }
  std::shared_ptr<Coordinator> coordinator;
};

std::vector<std::uint8_t> errorCoding(std::int32_t tag);

}  // namespace tolvane_host
