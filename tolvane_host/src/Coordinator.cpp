/*
 * Starts, supervises, restarts and stops a backend child process and exchanges length-prefixed
 * JSON frames with it over a local stream socket. Lifecycle state (phase, current process, start
 * and stop futures, inbound calls) is worked on in handlers of one strand, while the sending state
 * (pending requests, deadlines, output queue, descriptor) is guarded by outMutex_ so that a send
 * can write straight from the caller's thread. A start leads through launch to the init frame and
 * becomes running when the backend reports ready; from then on readFrames feeds onFrame, which
 * settles pending requests or hands events to the application on a separate delivery strand.
 * Ending a backend mostly means signalling it: onExit does the cleanup once the process is gone
 * and decides from the phase whether to fail the start, finish the stop or launch again. After a
 * shutdown, that same exit leads to finishTeardown instead.
 */
#include "Coordinator.hpp"

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/json.hpp>

#include <signal.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "Codec.hpp"
#include "Foundation/NoDestructor.hpp"

namespace tolvane_host {

namespace json = boost::json;
using Clock = std::chrono::steady_clock;

namespace {

// Live coordinators, for the runtime shutdown. Never destroyed: the
// library's threads may still use it while the process exits.
struct Registry {
  std::mutex mutex;
  // Raw pointers that the constructor adds and the destructor removes. Whoever walks the set must
  // hold the mutex and turn an entry into a shared_ptr before using it beyond the lock.
  std::set<Coordinator*> coordinators;
};
Registry& registry() {
  static Foundation::NoDestructor<Registry> shared;
  return *shared;
}

// Written as a negated comparison so that NaN, which compares false with everything, also ends up
// as zero.
std::chrono::nanoseconds toDuration(double seconds) {
  // Generous bound: a day is longer than any wait this library arms. What is
  // not a positive number is no wait at all.
  if (!(seconds > 0)) return std::chrono::nanoseconds(0);
  // The cap is 365 days, or 31,536,000 s. That is about 3.2e16 ns, well within a signed 64-bit
  // count, so the cast below cannot overflow even for an infinite or huge setting.
  seconds = std::min(seconds, 86400.0 * 365);
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds));
}

// Builds a complete frame: the body's length as four bytes, most significant first, then the JSON
// text. A body of 300 bytes starts with 0, 0, 1, 44, since 300 = 1 * 256 + 44. The length does not
// count the four bytes themselves.
std::string frameOf(const json::value& message) {
  std::string body = json::serialize(message);
  std::string frame(4, '\0');
  auto size = static_cast<std::uint32_t>(body.size());
  frame[0] = static_cast<char>(size >> 24);
  frame[1] = static_cast<char>(size >> 16);
  frame[2] = static_cast<char>(size >> 8);
  frame[3] = static_cast<char>(size);
  frame += body;
  return frame;
}

// Matches are exact and case-sensitive. An unknown name gives no level, and the caller chooses the
// fallback; onFrame uses info.
std::optional<Level> levelFromName(std::string_view name) {
  if (name == "trace") return Level::trace;
  if (name == "debug") return Level::debug;
  if (name == "info") return Level::info;
  if (name == "warn" || name == "warning") return Level::warning;
  if (name == "error") return Level::error;
  if (name == "fatal") return Level::fatal;
  return std::nullopt;
}

std::vector<std::uint8_t> textBytes(std::string_view text) {
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

std::string describeExit(const ExitStatus& status) {
  // Tests whether a code is present, not its value, so a normal exit with 0 reads "exit code 0".
  if (status.code) return "exit code " + std::to_string(*status.code);
  if (status.signal != 0) return "signal " + std::to_string(status.signal);
  return "unknown status";
}

// Gives null both for a missing key and for a value that is not a string, so callers need a single
// check. The pointer refers into the object and is valid only as long as that object is alive and
// unchanged.
const json::string* stringField(const json::object& object, std::string_view key) {
  auto* value = object.if_contains(key);
  return value ? value->if_string() : nullptr;
}

// The frame's 4-byte big-endian length.
std::array<char, 4> lengthPrefix(std::size_t size) {
  auto length = static_cast<std::uint32_t>(size);
  return {static_cast<char>(length >> 24), static_cast<char>(length >> 16), static_cast<char>(length >> 8),
          static_cast<char>(length)};
}

// Writes as much of the two pieces as the socket takes without blocking;
// returns the number of bytes written (0 when it takes nothing or fails:
// the strand's write then meets the failure).
std::size_t writeWithoutBlocking(int fd, std::string_view first, std::string_view second) {
  // iovec has no const form; sendmsg only reads from these buffers, so casting the const away
  // changes nothing.
  std::array<iovec, 2> pieces{iovec{const_cast<char*>(first.data()), first.size()},
                              iovec{const_cast<char*>(second.data()), second.size()}};
  msghdr message{};
  message.msg_iov = pieces.data();
  message.msg_iovlen = second.empty() ? 1 : 2;
  for (;;) {
    // MSG_DONTWAIT applies to this call whatever mode the descriptor is in, so a caller's thread
    // holding outMutex_ is not held up by a full socket. MSG_NOSIGNAL turns a closed peer into an
    // EPIPE error instead of a SIGPIPE that could end the host process.
    ssize_t written = ::sendmsg(fd, &message, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (written >= 0) return static_cast<std::size_t>(written);
    // An interrupted call has written nothing and is repeated. Other errors, a full socket buffer
    // (EAGAIN) among them, count as zero bytes written.
    if (errno != EINTR) return 0;
  }
}

}  // namespace

// Codes a case that carries no further data: the tag is the whole payload. getState uses the same
// form for its state number.
std::vector<std::uint8_t> errorCoding(std::int32_t tag) {
  ByteWriter writer;
  writer.tag(tag);
  return writer.take();
}

// State that belongs to the strand has no lock of its own, so running on the wrong thread would be
// a data race; the process ends here with the method's name instead.
void Coordinator::offStrand(const char* method) {
  std::fprintf(stderr, "tolvane_host: Coordinator::%s ran off the coordinator's strand\n", method);
  std::abort();
}

// Everything tied to one spawned backend. Asynchronous handlers hold it by shared_ptr, so it can
// outlive its time as process_; that is why handlers compare it with process_ before acting on the
// coordinator's behalf.
struct Coordinator::Process {
  Process(boost::asio::io_context& io, const SpawnedBackend& spawned, std::uint64_t generation)
      : pid(spawned.pid),
        generation(generation),
        pidfd(io, spawned.pidfd),
        channel(io, boost::asio::local::stream_protocol(), spawned.channelFd),
        startupTimer(io),
        stopTimer(io) {}

  pid_t pid;
  // Number of the launch, raised for every spawn. It lets a late reply from the application be
  // matched to the backend that asked, without keeping that backend's Process alive.
  std::uint64_t generation;
  boost::asio::posix::stream_descriptor pidfd;
  boost::asio::local::stream_protocol::socket channel;
  boost::asio::steady_timer startupTimer;
  boost::asio::steady_timer stopTimer;
  // Set when the init frame has been handed over and afterwards only moved later, by frames that
  // arrive before the backend is ready.
  Clock::time_point startupDeadline;
  // The frame (or rest of one) the strand is writing.
  std::string writingNow;
  // Set once by onReady. It also tells a start-up timer handler that was already queued that it
  // has nothing left to do.
  bool ready = false;
  // Targets of the asynchronous reads. They live here because the memory must stay valid until the
  // read completes, after the method that began it has returned.
  std::array<std::uint8_t, 4> header{};
  std::string body;
};

Coordinator::Coordinator(BackendConfig config, std::unique_ptr<EventTarget> events)
    : config_(std::move(config)),
      events_(std::move(events)),
      strand_(boost::asio::make_strand(Runtime::shared().io())),
      eventStrand_(Runtime::shared().makeDeliveryStrand()),
      deadlineTimer_(strand_) {
  std::lock_guard lock(registry().mutex);
  registry().coordinators.insert(this);
}

// terminateAll reads the set under the same mutex, so a coordinator being destroyed waits here
// with its members still intact until that walk is over.
Coordinator::~Coordinator() {
  std::lock_guard lock(registry().mutex);
  registry().coordinators.erase(this);
}

// Queues an event for the application on the delivery strand, so handler code does not run on the
// coordinator's strand. The closure holds its own reference to the target, which keeps the target
// alive until the event has run; after finishTeardown has dropped events_, new events are
// discarded.
void Coordinator::deliver(std::function<void(EventTarget&)> event) {
  checkOnStrand(__func__);
  if (!events_) return;
  Runtime::shared().deliver(eventStrand_, [events = events_, event = std::move(event)] { event(*events); });
}

// --- Public operations

void Coordinator::getState(std::shared_ptr<FutureState> future) {
  boost::asio::post(strand_, [self = shared_from_this(), future] {
    std::int32_t tag = 1;  // stopped
    // Six phases are reported as three states. A backend still on its way up counts as stopped,
    // while one that is being restarted or stopped still counts as running.
    switch (self->phase_) {
      case Phase::stopped:
      case Phase::starting:
        tag = 1;
        break;
      case Phase::running:
      case Phase::restarting:
      case Phase::stopping:
        tag = 2;
        break;
      case Phase::failed:
        tag = 3;
        break;
    }
    future->resolve(errorCoding(tag));
  });
}

// The future is not settled here when the launch goes ahead. It waits in startFuture_ until
// onReady resolves it, or launchFailed, stop or shutdown fails it.
void Coordinator::start(std::shared_ptr<FutureState> future) {
  boost::asio::post(strand_, [self = shared_from_this(), future] {
    if (self->shutDown_)
      return future->fail(1, errorCoding(static_cast<std::int32_t>(StartErrorCase::InternalCommunicationError)));
    switch (self->phase_) {
      case Phase::starting:
      case Phase::running:
      case Phase::restarting:
        return future->fail(1, errorCoding(static_cast<std::int32_t>(StartErrorCase::AlreadyRunning)));
      case Phase::stopping:
        return future->fail(1, errorCoding(static_cast<std::int32_t>(StartErrorCase::StopRequested)));
      case Phase::stopped:
      case Phase::failed:
        break;
    }
    // An explicit start gets the full restart allowance again, whatever crashes came before it.
    self->restarts_.clear();
    self->startFuture_ = future;
    self->phase_ = Phase::starting;
    self->launch();
  });
}

void Coordinator::stop(std::shared_ptr<FutureState> future) {
  // A send made after this call is refused, as it was when sends went
  // through the strand too; a stop that fails leaves nothing that took
  // requests.
  setAcceptsRequests(false);
  boost::asio::post(strand_, [self = shared_from_this(), future] {
    if (self->shutDown_)
      return future->fail(1, errorCoding(static_cast<std::int32_t>(StopErrorCase::InternalCommunicationError)));
    switch (self->phase_) {
      case Phase::stopped:
      case Phase::failed:
        return future->fail(1, errorCoding(static_cast<std::int32_t>(StopErrorCase::NotRunning)));
      case Phase::stopping:
        return future->fail(1, errorCoding(static_cast<std::int32_t>(StopErrorCase::AlreadyStopping)));
      case Phase::starting:
        // std::exchange empties the member as it takes the future, so no later path can settle the
        // same future a second time.
        if (auto start = std::exchange(self->startFuture_, nullptr)) {
          start->fail(1, errorCoding(static_cast<std::int32_t>(StartErrorCase::StopRequested)));
        }
        break;
      case Phase::running:
      case Phase::restarting:
        break;
    }
    self->phase_ = Phase::stopping;
    self->setAcceptsRequests(false);  // again: a restart may have ended meanwhile
    self->stopFuture_ = future;
    // Cleared for this stop; escalateStop sets it if a signal becomes necessary, and onExit then
    // reports the stop as not clean.
    self->stopSignalled_ = false;
    // With no process there is no exit to wait for, so the stop ends at once. The outcome has the
    // layout onExit writes: false for "no exit code", then true for "ended without being
    // signalled".
    if (!self->process_) {
      self->phase_ = Phase::stopped;
      ByteWriter outcome;
      outcome.boolean(false);
      outcome.boolean(true);
      return std::exchange(self->stopFuture_, nullptr)->resolve(outcome.take());
    }
    Runtime::shared().log(Level::info, "Stopping backend (pid " + std::to_string(self->process_->pid) + ")");
    // The backend is first asked to leave by itself. The timer armed next covers the case that it
    // does not, and onExit resolves the stop future in either case.
    self->write(self->process_, frameOf(json::object{{"type", "shutdown"}}));
    self->escalateStop(self->process_, 0);
  });
}

// Runs on the caller's thread. Serializing is done before the lock is taken; the lock then covers
// the checks, the registration and the first write attempt as one step. The future is settled
// later by onResponse, onDeadline or failPending, or at once below if the request is refused.
void Coordinator::send(const std::shared_ptr<FutureState>& future, const SendArguments& arguments) {
  // The frame, but for its head: its data are the caller's bytes, checked
  // without building a document.
  bool dataIsJson = isJson(arguments.data);
  std::string tail;
  if (dataIsJson) {
    tail.reserve(arguments.data.size() + arguments.method.size() + 32);
    // Serializing a JSON string adds the quotes and escapes, so a method name containing a quote
    // cannot break the frame. The data need no such treatment because isJson has accepted them as
    // a document of their own.
    tail.append(R"(,"method":)").append(json::serialize(json::string_view(arguments.method)));
    tail.append(R"(,"data":)").append(arguments.data);
    if (arguments.target) tail.append(R"(,"target":)").append(json::serialize(json::string_view(*arguments.target)));
    if (arguments.trace) {
      tail.append(R"(,"trace":{"traceId":)")
          .append(json::serialize(json::string_view(arguments.trace->first)))
          .append(R"(,"baggage":)")
          .append(json::serialize(json::string_view(arguments.trace->second)))
          .append("}");
    }
    tail.push_back('}');
  }
  // The caller's own timeout takes precedence over the configured one. Zero or a negative value
  // from either means that the request gets no deadline.
  double timeout = arguments.timeout.value_or(config_.requestTimeout);

  std::optional<SendErrorCase> failure;
  std::int64_t id = 0;
  bool armTimer = false;
  bool startWriting = false;
  {
    std::lock_guard lock(outMutex_);
    // The order of the checks decides which error is reported when several apply: after a shutdown
    // even malformed data yield InternalCommunicationError.
    if (outShutDown_) {
      failure = SendErrorCase::InternalCommunicationError;
    } else if (!dataIsJson) {
      failure = SendErrorCase::InvalidJsonData;
    } else if (!acceptsRequests_ || outFd_ < 0) {
      failure = SendErrorCase::ProcessTerminated;
    } else {
      // The number is used up even if the size check below refuses the request, so ids can have
      // gaps but do not repeat.
      id = nextRequestId_++;
      std::string head = R"({"type":"request","id":)" + std::to_string(id);
      // Measured before the prefix goes in, because the length counts the body alone. For id 7,
      // method "ping" and data {}, the head has 24 bytes and the tail 27, so the prefix says 51
      // and 55 bytes go out.
      std::size_t size = head.size() + tail.size();
      if (arguments.method.empty() || size > kMaxFrameSize) {
        failure = SendErrorCase::FailedToSerialize;
      } else {
        PendingRequest pending{future, Clock::now(), std::nullopt};
        if (timeout > 0) {
          auto [entry, earlier] = deadlines_.add(pending.sentAt + toDuration(timeout), id);
          pending.deadline = entry;
          // One timer serves all requests. It has to be set again only when add reports this
          // deadline as earlier; otherwise the wait already armed leads to onDeadline, which arms
          // the next one.
          armTimer = earlier;
        }
        // Must come before the write: the backend may answer as soon as the bytes are out, and
        // onResponse drops a reply whose id is not registered. The lock, still held, also keeps
        // onResponse out until the frame has been written or queued.
        pending_.emplace(id, std::move(pending));
        auto prefix = lengthPrefix(size);
        head.insert(0, prefix.data(), prefix.size());
        startWriting = writeOrQueueLocked(head, tail);
      }
    }
  }
  // Settled after the lock is released, so that code run by the completion can call send again
  // without meeting a mutex its own thread holds.
  if (failure) return future->fail(1, errorCoding(static_cast<std::int32_t>(*failure)));
  // Holds the coordinator weakly, so a future the caller keeps does not keep the coordinator
  // alive.
  future->setOnCancel([weak = weak_from_this(), id] {
    if (auto self = weak.lock()) self->forgetRequest(id);
  });
  // The timer is used on the strand only, so a sender's thread asks for the re-arming instead of
  // touching it.
  if (armTimer) {
    boost::asio::post(strand_, [weak = weak_from_this()] {
      if (auto self = weak.lock()) self->armDeadlineTimer();
    });
  }
  // True means that writeOrQueueLocked has set writing_ and left bytes in the queue. From then on
  // other senders only queue behind them, so writeNext must run on the strand or nothing would
  // leave any more.
  if (startWriting) {
    boost::asio::post(strand_, [self = shared_from_this()] {
      std::shared_ptr<Process> process;
      {
        std::lock_guard lock(self->outMutex_);
        process = self->outProcess_;
      }
      if (process) self->writeNext(process);
    });
  }
}

// The caller must hold outMutex_. A reply and a cancellation both take the request through here,
// and whoever comes first gets it; the other receives nullopt and leaves the future alone. The
// deadline entry goes along with it, so the two containers stay in step.
std::optional<Coordinator::PendingRequest> Coordinator::takePendingLocked(std::int64_t id) {
  auto it = pending_.find(id);
  if (it == pending_.end()) return std::nullopt;
  auto request = std::move(it->second);
  pending_.erase(it);
  if (request.deadline) deadlines_.remove(*request.deadline);
  return request;
}

// Runs when the caller cancels. It neither resolves nor fails the future; it removes the record,
// so that a reply arriving later finds no request and is dropped.
void Coordinator::forgetRequest(std::int64_t id) {
  std::optional<PendingRequest> request;
  {
    std::lock_guard lock(outMutex_);
    request = takePendingLocked(id);
  }
  // `request` (and its future) goes outside the lock.
}

void Coordinator::armDeadlineTimer() {
  std::optional<Clock::time_point> earliest;
  {
    std::lock_guard lock(outMutex_);
    earliest = deadlines_.arm();
  }
  // A wait armed earlier for a request that has been answered meanwhile
  // simply finds nothing due.
  if (!earliest) return;
  // Setting a new expiry cancels the wait in progress, so at most one wait is outstanding. Its
  // handler is called with an error and returns at once.
  deadlineTimer_.expires_at(*earliest);
  // No bind_executor is needed here: the timer was built on strand_, so its handlers run there by
  // default. The process timers are built on the io_context and have to bind the strand
  // explicitly.
  deadlineTimer_.async_wait([weak = weak_from_this()](boost::system::error_code error) {
    if (error) return;  // re-armed for an earlier deadline, or the coordinator is gone
    if (auto self = weak.lock()) self->onDeadline();
  });
}

void Coordinator::onDeadline() {
  std::vector<std::shared_ptr<FutureState>> due;
  {
    std::lock_guard lock(outMutex_);
    for (auto id : deadlines_.takeDue(Clock::now())) {
      auto it = pending_.find(id);
      // Whoever removed the request from pending_ has also taken charge of its future, so an id
      // without an entry is skipped.
      if (it == pending_.end()) continue;
      due.push_back(std::move(it->second.future));
      pending_.erase(it);
    }
  }
  for (auto& future : due) future->fail(1, errorCoding(static_cast<std::int32_t>(SendErrorCase::Timeout)));
  // Sets the timer for the next deadline still waiting; without this call later requests would not
  // time out until a new send happened to re-arm it.
  armDeadlineTimer();
}

// Refuses new sends immediately, before the strand gets to the rest. Because the flag is set under
// outMutex_ first, no request can be registered behind the failPending that follows on the strand.
void Coordinator::shutdown() {
  {
    std::lock_guard lock(outMutex_);
    outShutDown_ = true;
  }
  // Taken on the calling thread, before the post, so the token is already held while the teardown
  // waits in the queue. finishTeardown gives it back.
  auto token = Runtime::shared().activity().token();
  boost::asio::post(strand_, [self = shared_from_this(), token] {
    self->shutDown_ = true;
    self->teardownToken_ = token;
    self->failPending(SendErrorCase::ProcessTerminated);
    if (auto start = std::exchange(self->startFuture_, nullptr)) {
      start->fail(1, errorCoding(static_cast<std::int32_t>(StartErrorCase::StopRequested)));
    }
    if (self->process_) {
      // The exit watcher finishes the teardown once the process is reaped.
      signalGroup(self->process_->pid, SIGKILL);
    } else {
      self->finishTeardown();
    }
  });
}

// Posts a SIGKILL for each live coordinator's backend and returns without waiting for the signals
// to be sent or the processes to end.
void Coordinator::terminateAll() {
  // Declared outside the locked scope on purpose. If one of these turns out to be the last
  // reference, the destructor runs after the lock is released; inside it, the destructor would
  // lock the same non-recursive mutex again.
  std::vector<std::shared_ptr<Coordinator>> live;
  {
    std::lock_guard lock(registry().mutex);
    for (auto* coordinator : registry().coordinators) {
      // Yields null for a coordinator whose last reference is gone but whose destructor is still
      // waiting for the mutex; such an entry is passed over.
      if (auto shared = coordinator->weak_from_this().lock()) live.push_back(std::move(shared));
    }
  }
  for (auto& coordinator : live) {
    boost::asio::post(coordinator->strand_, [coordinator] {
      if (coordinator->process_) signalGroup(coordinator->process_->pid, SIGKILL);
    });
  }
}

// --- Starting and supervising

void Coordinator::launch() {
  checkOnStrand(__func__);
  // Done once per coordinator, ahead of its first spawn. Later launches follow backends that
  // onExit has reaped itself.
  if (!staleChecked_) {
    staleChecked_ = true;
    if (auto stale = killStaleBackend(config_)) {
      Runtime::shared().log(Level::warning,
                            "Ended a backend left by an earlier run (pid " + std::to_string(*stale) + ")");
    }
  }
  std::shared_ptr<Process> process;
  // If spawning throws, process_ and the channel state are untouched, and launchFailed decides by
  // phase whether to give up or to try again.
  try {
    auto spawned = spawnBackend(config_);
    process = std::make_shared<Process>(Runtime::shared().io(), spawned, ++generation_);
  } catch (const std::exception& e) {
    return launchFailed(std::string("Failed to start the backend: ") + e.what());
  }
  process_ = process;
  // Must precede the first write, which drops frames for a process that is not outProcess_.
  openChannel(process);
  Runtime::shared().log(Level::info, "Backend process started (pid " + std::to_string(process->pid) + ")");
  try {
    writePidFile(config_.pidFilePath, process->pid);
  } catch (const std::exception& e) {
    Runtime::shared().log(Level::warning, std::string("Failed to write the PID file: ") + e.what());
  }
  watchExit(process);
  readFrames(process);

  // The secrets go to the backend here and nowhere else.
  json::object init{
      {"type", "init"},
      {"secrets", json::object{{"databaseKey", config_.databaseKey}, {"signatureSecret", config_.signatureSecret}}},
      {"isDevServerRunning", config_.isDevServerRunning},
      {"enablePerformanceMetrics", config_.enablePerformanceMetrics}};
  if (config_.tracing) {
    init["tracing"] = json::object{{"traceId", config_.tracing->first}, {"baggage", config_.tracing->second}};
  } else {
    // The member is sent as null rather than left out, so the init message has the same keys in
    // both cases.
    init["tracing"] = nullptr;
  }
  // This is the first frame on the channel. openChannel has just switched requests off, and they
  // stay off until onReady, so no request can get ahead of the init message.
  write(process, frameOf(init));
  process->startupDeadline = Clock::now() + toDuration(config_.startupTimeout);
  armStartupTimer(process);
}

// Used for the first arming and again by onFrame after it has moved the deadline; the new expiry
// cancels the older wait, whose handler then leaves because of its error.
void Coordinator::armStartupTimer(const std::shared_ptr<Process>& process) {
  checkOnStrand(__func__);
  process->startupTimer.expires_at(process->startupDeadline);
  process->startupTimer.async_wait(
      boost::asio::bind_executor(strand_, [weak = weak_from_this(), process](boost::system::error_code error) {
        auto self = weak.lock();
        // Cancelling a timer does not recall a handler that is already queued as expired. The
        // checks on ready and process_ stop such a handler from killing a backend that has just
        // come up or a successor's predecessor.
        if (error || !self || process->ready || self->process_ != process) return;
        Runtime::shared().log(Level::error,
                              "Backend did not become ready in time (pid " + std::to_string(process->pid) + ")");
        // Only sends the signal. The exit watcher sees the process end, and onExit then fails the
        // start or counts a crash.
        signalGroup(process->pid, SIGKILL);
      }));
}

// During a first start a failure is final: the phase returns to stopped and the start future
// fails, without a retry. During a restart it counts as another crash, so handleCrash uses up a
// further attempt or gives up.
void Coordinator::launchFailed(const std::string& reason) {
  checkOnStrand(__func__);
  Runtime::shared().log(Level::error, reason);
  if (phase_ == Phase::starting) {
    phase_ = Phase::stopped;
    if (auto start = std::exchange(startFuture_, nullptr)) {
      start->fail(1, errorCoding(static_cast<std::int32_t>(StartErrorCase::Failed)));
    }
  } else if (phase_ == Phase::restarting) {
    handleCrash(reason);
  }
}

// Repeated ready messages are ignored. If a stop is already under way the process is marked ready,
// but the phase stays as it is and requests remain refused.
void Coordinator::onReady(const std::shared_ptr<Process>& process) {
  checkOnStrand(__func__);
  if (process->ready) return;
  process->ready = true;
  process->startupTimer.cancel();
  if (phase_ == Phase::starting) {
    phase_ = Phase::running;
    // Opened before the start future is resolved, so a caller that reacts to the resolution by
    // sending is not refused.
    setAcceptsRequests(true);
    Runtime::shared().log(Level::info, "Backend ready (pid " + std::to_string(process->pid) + ")");
    if (auto start = std::exchange(startFuture_, nullptr)) start->resolve({});
  } else if (phase_ == Phase::restarting) {
    phase_ = Phase::running;
    setAcceptsRequests(true);
    Runtime::shared().log(Level::info, "Backend restarted (pid " + std::to_string(process->pid) + ")");
  }
}

// A pidfd becomes readable when its process ends, which makes the exit an ordinary wait on the
// strand. The handler holds the coordinator strongly, so it stays alive at least until the child
// has been reaped.
void Coordinator::watchExit(std::shared_ptr<Process> process) {
  checkOnStrand(__func__);
  process->pidfd.async_wait(
      boost::asio::posix::stream_descriptor::wait_read,
      boost::asio::bind_executor(strand_, [self = shared_from_this(), process](boost::system::error_code error) {
        if (error == boost::asio::error::operation_aborted) return;
        self->onExit(process);
      }));
}

void Coordinator::onExit(std::shared_ptr<Process> process) {
  checkOnStrand(__func__);
  // Whatever the backend left in its group goes too, before the leader is
  // reaped and its group id could be reused.
  signalGroup(process->pid, SIGKILL);
  ExitStatus status = reap(process->pid);
  boost::system::error_code ignored;
  // Comes before failPending. Closing the channel also stops accepting requests, so a send racing
  // with the exit is either registered before that and failed below, or refused by itself; none is
  // left waiting.
  closeChannel(process);
  process->pidfd.close(ignored);
  process->startupTimer.cancel();
  process->stopTimer.cancel();
  removePidFile(config_.pidFilePath, process->pid);
  if (process_ == process) process_.reset();
  failPending(SendErrorCase::ProcessTerminated);
  cancelInbound();

  // Checked before the phase, so an exit after shutdown neither restarts the backend nor reports a
  // failure.
  if (shutDown_) return finishTeardown();

  std::string reason = "Backend exited (pid " + std::to_string(process->pid) + ", " + describeExit(status) + ")";
  switch (phase_) {
    case Phase::starting:
      return launchFailed(reason + " before it was ready");
    case Phase::stopping: {
      phase_ = Phase::stopped;
      Runtime::shared().log(Level::info, reason);
      ByteWriter outcome;
      // Layout: whether there is an exit code, the code if there is one, then whether the stop was
      // clean. Leaving with 0 after the shutdown frame gives true, 0, true; leaving with 0 after
      // SIGTERM from escalateStop gives true, 0, false; death by SIGKILL gives false, false.
      outcome.boolean(status.code.has_value());
      if (status.code) outcome.i32(*status.code);
      outcome.boolean(!stopSignalled_ && status.code.has_value());
      if (auto stop = std::exchange(stopFuture_, nullptr)) stop->resolve(outcome.take());
      return;
    }
    case Phase::running:
    case Phase::restarting:
      return handleCrash(reason);
    case Phase::stopped:
    case Phase::failed:
      return;
  }
}

void Coordinator::handleCrash(const std::string& reason) {
  checkOnStrand(__func__);
  // Restarts are limited within a sliding window. With a limit of 3 and a window of 60 s, crashes
  // at 0, 10 and 20 s are each followed by a restart, and one at 30 s ends in the failed phase.
  // Had the fourth come at 65 s, the entry from 0 s would have been dropped and it would be
  // restarted as attempt 3 of 3.
  auto now = Clock::now();
  auto window = toDuration(config_.maxRestartAttemptDuration);
  while (!restarts_.empty() && now - restarts_.front() > window) restarts_.pop_front();
  if (restarts_.size() < config_.maxRestartAttempt) {
    restarts_.push_back(now);
    phase_ = Phase::restarting;
    Runtime::shared().log(Level::warning, reason + "; restarting (attempt " + std::to_string(restarts_.size()) +
                                              " of " + std::to_string(config_.maxRestartAttempt) + ")");
    return launch();
  }
  phase_ = Phase::failed;
  Runtime::shared().log(Level::error, reason + "; restart limit reached, giving up");
  deliver([](EventTarget& events) { events.onFailure(); });
}

// Each step waits the full shutdownTimeout. With 5 s, SIGTERM follows 5 s after the shutdown frame
// and SIGKILL 5 s after that. onExit cancels the timer when the process ends sooner.
void Coordinator::escalateStop(std::shared_ptr<Process> process, int step) {
  checkOnStrand(__func__);
  process->stopTimer.expires_after(toDuration(config_.shutdownTimeout));
  process->stopTimer.async_wait(
      boost::asio::bind_executor(strand_, [weak = weak_from_this(), process, step](boost::system::error_code error) {
        auto self = weak.lock();
        if (error || !self || self->process_ != process) return;
        // Set before the signal goes out, so that a backend which handles SIGTERM and exits with a
        // code is still not reported as a clean stop.
        self->stopSignalled_ = true;
        if (step == 0) {
          Runtime::shared().log(Level::warning, "Backend did not stop in time; sending SIGTERM");
          signalGroup(process->pid, SIGTERM);
          self->escalateStop(process, 1);
        } else {
          Runtime::shared().log(Level::warning, "Backend did not stop after SIGTERM; sending SIGKILL");
          signalGroup(process->pid, SIGKILL);
        }
      }));
}

void Coordinator::finishTeardown() {
  checkOnStrand(__func__);
  teardownToken_.reset();
  // Dropping the target frees the application's handler after every event
  // already queued for it.
  events_.reset();
}

// Empties both containers under the lock, then fails the futures outside it. A reply or
// cancellation that comes afterwards finds no entry, so a request swapped out here is settled only
// by this loop.
void Coordinator::failPending(SendErrorCase reason) {
  std::map<std::int64_t, PendingRequest> pending;
  {
    std::lock_guard lock(outMutex_);
    pending.swap(pending_);
    deadlines_.clear();
  }
  for (auto& [id, request] : pending) request.future->fail(1, errorCoding(static_cast<std::int32_t>(reason)));
}

void Coordinator::cancelInbound() {
  checkOnStrand(__func__);
  auto inbound = std::move(inbound_);
  // A moved-from map is valid but its contents are unspecified; clearing it guarantees that a call
  // posted later finds its slot missing.
  inbound_.clear();
  for (auto& [slot, call] : inbound) {
    // Null means that the application's handler has not handed its call back yet. The handler
    // posts it later, finds the slot gone and cancels it there.
    if (call) call->cancel();
  }
}

// --- The channel

void Coordinator::readFrames(std::shared_ptr<Process> process) {
  // Reads one frame in two steps, four bytes of length and then the body, and begins the next read
  // from the second handler. There is thus one read in flight at a time, and frames are handled in
  // the order they arrive.
  checkOnStrand(__func__);
  boost::asio::async_read(
      process->channel, boost::asio::buffer(process->header),
      boost::asio::bind_executor(strand_, [self = shared_from_this(), process](boost::system::error_code error,
                                                                               std::size_t) {
        if (error) {
          // The channel is gone; a backend without it is of no use.
          if (self->process_ == process && self->phase_ != Phase::stopping) signalGroup(process->pid, SIGKILL);
          return;
        }
        // Rebuilds the big-endian length: 0, 0, 1, 44 gives 256 + 44 = 300. The header holds
        // unsigned bytes, so values of 128 and more are not sign-extended.
        std::uint32_t size = (std::uint32_t{process->header[0]} << 24) | (std::uint32_t{process->header[1]} << 16) |
                             (std::uint32_t{process->header[2]} << 8) | process->header[3];
        // Must be checked before the resize, because four bytes can announce nearly 4 GiB. The
        // stream cannot be picked up again past a refused frame, so reading stops here.
        if (size > kMaxFrameSize) {
          Runtime::shared().log(Level::error, "Backend sent a frame of " + std::to_string(size) + " bytes; ending it");
          signalGroup(process->pid, SIGKILL);
          return;
        }
        process->body.resize(size);
        boost::asio::async_read(
            process->channel, boost::asio::buffer(process->body),
            boost::asio::bind_executor(self->strand_, [self, process](boost::system::error_code error, std::size_t) {
              if (error) {
                // While stopping, losing the channel is part of a normal exit, and escalateStop
                // already limits how long that may take.
                if (self->process_ == process && self->phase_ != Phase::stopping) signalGroup(process->pid, SIGKILL);
                return;
              }
              // The frame is worked on in place in process->body, so the next read, which
              // overwrites it, starts only after this returns.
              self->onFrame(process, process->body);
              self->readFrames(process);
            }));
      }));
}

void Coordinator::onFrame(const std::shared_ptr<Process>& process, const std::string& body) {
  checkOnStrand(__func__);
  if (!process->ready && config_.startupTimeoutExtension > 0) {
    // Signs of life during start-up push the deadline out.
    auto extended = Clock::now() + toDuration(config_.startupTimeoutExtension);
    // The deadline only ever moves later. With a start-up timeout of 30 s and an extension of 10
    // s, a frame after 5 s would give 15 s and changes nothing, while one after 25 s moves the
    // deadline to 35 s. The frame's content does not matter, as it has not been looked at yet.
    if (extended > process->startupDeadline) {
      process->startupDeadline = extended;
      armStartupTimer(process);
    }
  }
  // Replies, the frames that come most, are taken apart without a
  // document: their data go on as the bytes the backend sent.
  if (isJson(body)) {
    if (auto members = JsonMembers::of(body)) {
      if (auto type = members->raw("type"); type && stringValue(*type) == "response") return onResponse(*members);
    }
  }
  boost::system::error_code ec;
  json::value value = json::parse(body, ec);
  // A frame that cannot be understood is logged and skipped; the length prefix has kept the stream
  // in step, so reading goes on with the next one.
  if (ec || !value.is_object()) {
    Runtime::shared().log(Level::error, "Backend sent a frame that is not a JSON object");
    return;
  }
  const json::object& message = value.get_object();
  const json::string* type = stringField(message, "type");
  if (type == nullptr) {
    Runtime::shared().log(Level::error, "Backend sent a message without a type");
    return;
  }
  if (*type == "ready") {
    onReady(process);
  } else if (*type == "request") {
    onRequest(process, message);
  } else if (*type == "notification") {
    const json::string* method = stringField(message, "method");
    if (method == nullptr) return Runtime::shared().log(Level::error, "Backend notification without a method");
    auto* data = message.if_contains("data");
    // An absent data member reaches the application as the JSON text null, not as an empty
    // payload.
    std::string payload = data ? json::serialize(*data) : "null";
    std::vector<std::string> destinations;
    if (auto* list = message.if_contains("destinations"); list && list->is_array()) {
      for (const auto& entry : list->get_array()) {
        // Entries that are not strings are skipped, and a missing list leaves the vector empty.
        if (entry.is_string()) destinations.emplace_back(entry.get_string());
      }
    }
    deliver([method = std::string(*method), payload = textBytes(payload), destinations](EventTarget& events) {
      events.onNotification(method, payload, destinations);
    });
  } else if (*type == "log") {
    const json::string* text = stringField(message, "message");
    const json::string* levelText = stringField(message, "level");
    Level level = levelText ? levelFromName(*levelText).value_or(Level::info) : Level::info;
    // The closure copies the text because the parsed message is gone once onFrame returns, while
    // the event may run later on another thread.
    deliver([level, text = std::string(text ? std::string_view(*text) : std::string_view())](EventTarget& events) {
      events.onBackendLog(level, text);
    });
  } else if (*type == "performance") {
    const json::string* line = stringField(message, "line");
    const json::string* timestamp = stringField(message, "timestamp");
    std::optional<std::string> stamp;
    if (timestamp) stamp = std::string(*timestamp);
    deliver([line = std::string(line ? std::string_view(*line) : std::string_view()), stamp](EventTarget& events) {
      events.onBackendPerformanceLog(line, stamp);
    });
  } else {
    Runtime::shared().log(Level::warning, "Backend sent a message of unknown type");
  }
}

void Coordinator::onResponse(const JsonMembers& message) {
  auto idText = message.raw("id");
  auto id = idText ? int64Value(*idText) : std::nullopt;
  if (!id) return;
  std::optional<PendingRequest> request;
  {
    std::lock_guard lock(outMutex_);
    // Taking the request out under the lock settles the race with the deadline and with
    // cancellation: whoever removes the entry owns the future.
    request = takePendingLocked(*id);
  }
  if (!request) return;  // answered after its time-out

  if (auto errorText = message.raw("error")) {
    json::value error = json::parse(*errorText);
    // A plain string is passed on without its JSON quotes; any other kind of value is passed on as
    // JSON text.
    std::string text = error.is_string() ? std::string(error.get_string()) : json::serialize(error);
    ByteWriter writer;
    writer.tag(static_cast<std::int32_t>(SendErrorCase::RequestError));
    writer.text(text);
    return request->future->fail(1, writer.take());
  }
  // Looked at only when there is no error member, so a reply carrying both counts as an error.
  auto data = message.raw("data");
  if (!data) {
    return request->future->fail(1, errorCoding(static_cast<std::int32_t>(SendErrorCase::FailedToDeserialize)));
  }
  ByteWriter writer;
  writer.bytes(data->data(), data->size());
  // Tells the reader whether the two timing maps follow the data.
  writer.boolean(config_.enablePerformanceMetrics);
  if (config_.enablePerformanceMetrics) {
    std::map<std::string, double> backend;
    if (auto timingsText = message.raw("timings")) {
      json::value timings = json::parse(*timingsText);
      if (timings.is_object()) {
        for (const auto& [key, value] : timings.get_object()) {
          if (value.is_number()) backend[std::string(key)] = value.to_number<double>();
        }
      }
    }
    // Measured from the moment send registered the request, so it includes time spent in the
    // output queue as well as the backend's work.
    double total = std::chrono::duration<double, std::milli>(Clock::now() - request->sentAt).count();
    std::map<std::string, double> coordinator{{"total", total}};
    // The order is part of the layout: the backend's timings first, then the coordinator's.
    // Without timings from the backend, the first map is still written, with a count of zero.
    for (const auto* map : {&backend, &coordinator}) {
      writer.count(map->size());
      for (const auto& [key, value] : *map) {
        writer.text(key);
        writer.f64(value);
      }
    }
  }
  request->future->resolve(writer.take());
}

void Coordinator::onRequest(const std::shared_ptr<Process>& process, const json::object& message) {
  checkOnStrand(__func__);
  const json::string* id = stringField(message, "id");
  const json::string* method = stringField(message, "method");
  const json::string* destinationText = stringField(message, "destination");
  // Without an id there is nothing to address an answer to, so this case is only logged; the
  // malformed requests below do get an error response.
  if (id == nullptr) return Runtime::shared().log(Level::error, "Backend request without an id");
  std::optional<Destination> destination;
  if (destinationText && *destinationText == "host") destination = Destination::host;
  if (destinationText && *destinationText == "frontend") destination = Destination::frontend;
  if (method == nullptr || !destination) {
    write(process, frameOf(json::object{{"type", "response"},
                                        {"id", *id},
                                        {"error", json::object{{"kind", "Other"}, {"message", "Malformed request"}}}}));
    return;
  }
  auto* data = message.if_contains("data");
  std::string payload = data ? json::serialize(*data) : "null";
  std::uint64_t slot = nextInboundSlot_++;
  // The slot is reserved empty before the event goes out. Whatever the order of reply, returned
  // call and backend exit, a missing slot then means that the request is over. Slots are numbered
  // here, so a backend reusing a request id cannot make two entries collide.
  inbound_.emplace(slot, nullptr);
  // May be called from whatever thread the application answers on, so it only posts. It carries a
  // copy of the strand and a weak reference, so a reply kept for a long time neither prolongs the
  // coordinator's life nor needs it to exist.
  auto reply = [weak = weak_from_this(), strand = strand_, generation = process->generation, slot,
                requestId = std::string(*id)](InboundReply answer) {
    boost::asio::post(strand, [weak, generation, slot, requestId, answer = std::move(answer)]() mutable {
      if (auto self = weak.lock()) self->answerRequest(generation, slot, requestId, std::move(answer));
    });
  };
  deliver([weak = weak_from_this(), strand = strand_, slot, requestId = std::string(*id), method = std::string(*method),
           destination = *destination, payload = textBytes(payload), reply](EventTarget& events) {
    auto call = events.onRequest(requestId, method, destination, payload, reply);
    // The handler runs on the delivery strand, while inbound_ belongs to the coordinator's strand,
    // so the returned call travels back by a post.
    boost::asio::post(strand, [weak, slot, call] {
      auto self = weak.lock();
      if (!self) return call->cancel();
      auto it = self->inbound_.find(slot);
      if (it == self->inbound_.end()) {
        // Answered already, or the backend went away meanwhile.
        call->cancel();
        return;
      }
      it->second = call;
    });
  });
}

void Coordinator::answerRequest(std::uint64_t generation, std::uint64_t slot, const std::string& id,
                                InboundReply reply) {
  checkOnStrand(__func__);
  // Erased before the generation check, so the slot is released even when the backend that asked
  // is gone.
  inbound_.erase(slot);
  // After a restart process_ refers to a different backend, which must not receive an answer to a
  // question it never asked.
  if (!process_ || process_->generation != generation) return;  // that backend is gone
  json::object response{{"type", "response"}, {"id", id}};
  std::string payload(reply.payload.begin(), reply.payload.end());
  // Code 0 carries JSON data and code 1 a coded error; any other code is reported as an internal
  // failure with the payload as its message.
  switch (reply.code) {
    case 0: {
      // A reply without data (a handler without output) is null.
      if (payload.empty()) {
        response["data"] = nullptr;
        break;
      }
      boost::system::error_code ec;
      json::value data = json::parse(payload, ec);
      if (ec) {
        response["error"] = json::object{{"kind", "Other"}, {"message", "The host's reply is not JSON"}};
      } else {
        response["data"] = std::move(data);
      }
      break;
    }
    case 1:
      try {
        // The coding is a tag and a text. With tag 1 the text is the error message and nothing
        // follows; otherwise it names the method and a destination tag comes after it. expectEnd
        // rejects leftover bytes, and a coding error still produces a response, so the backend is
        // not left waiting.
        ByteReader reader(reply.payload.data(), reply.payload.size());
        std::int32_t tag = reader.tag(2);
        std::string text = reader.text();
        if (tag == 1) {
          reader.expectEnd();
          response["error"] = json::object{{"kind", "Other"}, {"message", text}};
        } else {
          std::int32_t destination = reader.tag(2);
          reader.expectEnd();
          response["error"] = json::object{{"kind", "MethodNotImplemented"},
                                           {"message", "Host doesn't implement " + text},
                                           {"method", text},
                                           {"destination", destination == 1 ? "frontend" : "host"}};
        }
      } catch (const CodecError& e) {
        response["error"] = json::object{{"kind", "Other"}, {"message", std::string("Malformed error: ") + e.what()}};
      }
      break;
    default:
      response["error"] = json::object{{"kind", "Internal"}, {"message", payload.empty() ? "Host panic" : payload}};
      break;
  }
  write(process_, frameOf(response));
}

// Starts the sending state afresh for a new backend, so frames queued for an earlier one cannot
// leak into it. outFd_ is a plain copy of the number; the channel keeps ownership and closes it.
void Coordinator::openChannel(const std::shared_ptr<Process>& process) {
  std::lock_guard lock(outMutex_);
  outProcess_ = process;
  outFd_ = process->channel.native_handle();
  acceptsRequests_ = false;
  writing_ = false;
  outQueue_.clear();
}

void Coordinator::closeChannel(const std::shared_ptr<Process>& process) {
  {
    std::lock_guard lock(outMutex_);
    if (outProcess_ == process) {
      outProcess_.reset();
      // Withdrawn under the lock before the channel is closed. The system may give the same number
      // to another file right after the close, and a sender still holding it would write into that
      // file.
      outFd_ = -1;
      acceptsRequests_ = false;
      writing_ = false;
      outQueue_.clear();
    }
  }
  // No sender can reach the descriptor any more.
  boost::system::error_code ignored;
  process->channel.close(ignored);
}

void Coordinator::setAcceptsRequests(bool accepts) {
  std::lock_guard lock(outMutex_);
  // Requests cannot be switched on without an open channel, so a late call with true has no effect
  // after closeChannel.
  acceptsRequests_ = accepts && outFd_ >= 0;
}

// The caller must hold outMutex_. Tries to send the two pieces at once and queues what the socket
// did not take. True means that the caller has to get writeNext running; false means that all is
// written, that a writer is already active, or that the channel is gone.
bool Coordinator::writeOrQueueLocked(std::string_view first, std::string_view second) {
  if (outFd_ < 0) return false;  // the channel is gone, and its frames with it
  std::size_t written = 0;
  // While the strand is writing or frames are queued, a direct write would land in the middle of
  // another frame or overtake it.
  if (!writing_) {
    written = writeWithoutBlocking(outFd_, first, second);
    if (written == first.size() + second.size()) return false;
  }
  std::string rest;
  // Keeps exactly the unsent bytes. With pieces of 28 and 27 bytes, 10 bytes written leave 18 of
  // the first plus all 27 of the second, while 40 written leave the last 15 of the second.
  if (written < first.size()) {
    rest.reserve(first.size() - written + second.size());
    rest.append(first.substr(written)).append(second);
  } else {
    rest.assign(second.substr(written - first.size()));
  }
  outQueue_.push_back(std::move(rest));
  if (writing_) return false;
  writing_ = true;
  return true;
}

// Sends a whole frame from the strand, and so may call writeNext directly where send has to post.
// A frame for a process that is no longer current is dropped silently.
void Coordinator::write(const std::shared_ptr<Process>& process, std::string frame) {
  bool startWriting = false;
  {
    std::lock_guard lock(outMutex_);
    if (outProcess_ != process) return;
    startWriting = writeOrQueueLocked(frame, {});
  }
  if (startWriting) writeNext(process);
}

void Coordinator::writeNext(std::shared_ptr<Process> process) {
  {
    std::lock_guard lock(outMutex_);
    if (outProcess_ != process) return;
    if (outQueue_.empty()) {
      // Cleared under the same lock that found the queue empty. Otherwise a sender could queue a
      // frame in between, believe a writer was active, and leave the frame lying there.
      writing_ = false;
      return;
    }
    // The buffer must stay in place until async_write completes. The queue can be changed by
    // senders or cleared meanwhile, so the frame is moved into the Process, which the handler
    // keeps alive.
    process->writingNow = std::move(outQueue_.front());
    outQueue_.pop_front();
  }
  boost::asio::async_write(process->channel, boost::asio::buffer(process->writingNow),
                           boost::asio::bind_executor(strand_, [self = shared_from_this(), process](
                                                                   boost::system::error_code error, std::size_t) {
                             // A frame may have been cut off partway, and nothing sent after it
                             // could be understood, so the queue is dropped and the backend
                             // killed. onExit then fails the pending requests.
                             if (error) {
                               {
                                 std::lock_guard lock(self->outMutex_);
                                 if (self->outProcess_ == process) {
                                   self->outQueue_.clear();
                                   self->writing_ = false;
                                 }
                               }
                               if (self->process_ == process) signalGroup(process->pid, SIGKILL);
                               return;
                             }
                             self->writeNext(process);
                           }));
}

}  // namespace tolvane_host
