/*
 * Holds the machinery shared by the library's C interface: counted buffers, tables of handles and
 * futures, a count of running work, and the process-wide Runtime with its I/O thread and delivery
 * pool. An asynchronous operation creates a future, the application polls it with a continuation,
 * resolve or fail wakes that continuation, complete hands out the result once, and free ends it or
 * cancels it if unresolved. Application callbacks are made with no table or future lock held,
 * mostly as tasks on the pool. Log lines pass through a single strand, so they arrive in order and
 * a handler is freed after the lines queued before it.
 */
#include "Runtime.hpp"

#include <boost/asio/post.hpp>

#include <chrono>
#include <cstdlib>
#include <cstring>

#include "Codec.hpp"
#include "Foundation/NoDestructor.hpp"
#include "Handlers.hpp"

namespace tolvane_host {

namespace {

// Blocks made by allocateBuffer and not yet given to releaseBuffer. Atomic because the two may run
// on different threads.
std::atomic<std::uint64_t> liveBuffers{0};

// Reports a status that an application callback returned, then frees its
// error buffer.
void settleCallbackStatus(TolvaneHostCallStatus& status, const char* what) {
  if (status.code != TOLVANE_HOST_CALL_SUCCESS) {
    // The text is copied before the block is released, and a null data pointer is given length 0
    // whatever len says.
    std::string message(reinterpret_cast<const char*>(status.errorBuf.data),
                        status.errorBuf.data ? status.errorBuf.len : 0);
    releaseBuffer(status.errorBuf);
    status.errorBuf = {};
    // Not through the logger: a failing log handler must not loop.
    std::fprintf(stderr, "tolvane_host: %s callback failed (status %d): %s\n", what, status.code, message.c_str());
  } else {
    releaseBuffer(status.errorBuf);
  }
}

}  // namespace

TolvaneHostBuffer allocateBuffer(const void* data, std::size_t size) {
  // Always a real block, so that a leaked empty buffer is counted too.
  auto* block = new std::uint8_t[size == 0 ? 1 : size];
  if (size > 0) std::memcpy(block, data, size);
  liveBuffers.fetch_add(1);
  // The fields are capacity, length and data. An empty buffer has capacity 1 and length 0, so
  // releaseBuffer does not mistake it for one that owns nothing.
  return TolvaneHostBuffer{size == 0 ? 1 : size, size, block};
}

void releaseBuffer(TolvaneHostBuffer buffer) {
  // A zero-initialised buffer owns nothing, so releasing it changes neither memory nor the count.
  // Anything else must have come from allocateBuffer, since it is freed with delete[] and counted
  // down.
  if (buffer.capacity == 0 || buffer.data == nullptr) return;
  delete[] buffer.data;
  liveBuffers.fetch_sub(1);
}

std::uint64_t liveBufferCount() { return liveBuffers.load(); }

std::vector<std::uint8_t> consumeBytes(TolvaneHostBuffer buffer) {
  std::vector<std::uint8_t> bytes;
  if (buffer.data != nullptr) bytes.assign(buffer.data, buffer.data + buffer.len);
  releaseBuffer(buffer);
  return bytes;
}

std::string consumeText(TolvaneHostBuffer buffer) {
  std::string text;
  if (buffer.data != nullptr) text.assign(reinterpret_cast<const char*>(buffer.data), buffer.len);
  releaseBuffer(buffer);
  return text;
}

// Takes ownership of the error buffer: it moves into the status, or is freed when the caller gave
// no status to fill. A buffer already in the status is overwritten, not released.
void setStatus(TolvaneHostCallStatus* status, std::int8_t code, TolvaneHostBuffer error) {
  if (status == nullptr) {
    releaseBuffer(error);
    return;
  }
  status->code = code;
  status->errorBuf = error;
}

void setUnexpected(TolvaneHostCallStatus* status, std::string_view message) {
  setStatus(status, TOLVANE_HOST_CALL_UNEXPECTED, allocateBuffer(message));
}

// --- Handles

std::uint64_t HandleTable::insert(std::shared_ptr<LibraryObject> object) {
  std::lock_guard lock(mutex_);
  std::uint64_t handle = next_;
  // Steps of two keep every handle at the parity of the first one. Parity is how the rest of the
  // code tells library objects (even) from application objects (odd).
  next_ += 2;
  objects_.emplace(handle, std::move(object));
  return handle;
}

std::shared_ptr<LibraryObject> HandleTable::get(std::uint64_t handle) const {
  std::lock_guard lock(mutex_);
  auto it = objects_.find(handle);
  return it == objects_.end() ? nullptr : it->second;
}

std::shared_ptr<LibraryObject> HandleTable::take(std::uint64_t handle) {
  std::lock_guard lock(mutex_);
  auto it = objects_.find(handle);
  if (it == objects_.end()) return nullptr;
  // Moved out so that the object, if this was its last reference, is destroyed by the caller after
  // the lock is released.
  auto object = std::move(it->second);
  objects_.erase(it);
  return object;
}

std::uint64_t HandleTable::count() const {
  std::lock_guard lock(mutex_);
  return objects_.size();
}

// --- Futures

void FutureState::resolve(std::vector<std::uint8_t> result) {
  TolvaneHostFutureContinuation continuation = nullptr;
  std::uint64_t handle = 0;
  {
    std::lock_guard lock(mutex_);
    // The first outcome wins. A later one is ignored, and so is a result that arrives after the
    // future was freed.
    if (resolved_ || cancelled_) return;
    resolved_ = true;
    code_ = TOLVANE_HOST_CALL_SUCCESS;
    result_ = std::move(result);
    // Taking the continuation out leaves none behind, which keeps free or a later poll from
    // calling it a second time.
    std::swap(continuation, continuation_);
    handle = continuationHandle_;
    // A resolved operation can no longer be cancelled, so the function is dropped along with
    // whatever it captured.
    onCancel_ = nullptr;
  }
  // Woken: the application polls again and then finds it ready.
  if (continuation != nullptr) wake(continuation, handle);
}

// The same path as resolve, with an error code and its bytes in place of a result.
// FutureTable::complete later copies both into the caller's status.
void FutureState::fail(std::int8_t code, std::vector<std::uint8_t> error) {
  TolvaneHostFutureContinuation continuation = nullptr;
  std::uint64_t handle = 0;
  {
    std::lock_guard lock(mutex_);
    if (resolved_ || cancelled_) return;
    resolved_ = true;
    code_ = code;
    error_ = std::move(error);
    std::swap(continuation, continuation_);
    handle = continuationHandle_;
    onCancel_ = nullptr;
  }
  if (continuation != nullptr) wake(continuation, handle);
}

void FutureState::wake(TolvaneHostFutureContinuation continuation, std::uint64_t handle) {
  // Called on the resolving thread (the I/O thread, mostly), never under a
  // library lock: a continuation only wakes its waiter, so a hop through the
  // delivery pool would only add a thread switch. Counted as work in flight,
  // so that waiting for the library to go idle also waits for this call.
  Activity::Token busy(Runtime::shared().activity());
  continuation(handle, TOLVANE_HOST_POLL_MAYBE_READY);
}

// A function set after the operation has resolved is discarded, as there is nothing left to
// cancel.
void FutureState::setOnCancel(std::function<void()> onCancel) {
  std::lock_guard lock(mutex_);
  if (!resolved_) onCancel_ = std::move(onCancel);
}

// Ties an object's lifetime to the future: free lets go of it, after the cancel function has run.
void FutureState::keep(std::shared_ptr<void> object) {
  std::lock_guard lock(mutex_);
  kept_.push_back(std::move(object));
}

bool FutureState::isResolved() const {
  std::lock_guard lock(mutex_);
  return resolved_;
}

// The table and the caller each hold a reference to the state. Code that still has to resolve it
// may therefore do so after the application has freed the handle, and the call then has no effect.
std::pair<TolvaneHostFuture, std::shared_ptr<FutureState>> FutureTable::create() {
  auto state = std::make_shared<FutureState>();
  std::lock_guard lock(mutex_);
  TolvaneHostFuture handle = next_++;
  futures_.emplace(handle, state);
  return {handle, state};
}

// Each poll's continuation is called once. If A is waiting when B is polled, A is told to poll
// again through the pool and B takes its place until the future resolves or is freed. The table
// lock is released before the state's lock is taken, so the two are not nested.
void FutureTable::poll(TolvaneHostFuture future, TolvaneHostFutureContinuation continuation, std::uint64_t handle) {
  std::shared_ptr<FutureState> state;
  {
    std::lock_guard lock(mutex_);
    auto it = futures_.find(future);
    if (it != futures_.end()) state = it->second;
  }
  std::int8_t answer = TOLVANE_HOST_POLL_READY;
  TolvaneHostFutureContinuation replaced = nullptr;
  std::uint64_t replacedHandle = 0;
  if (state) {
    std::lock_guard lock(state->mutex_);
    if (!state->resolved_) {
      // Keep the continuation until the operation resolves; a continuation
      // still waiting from an earlier poll is answered now, once.
      replaced = state->continuation_;
      replacedHandle = state->continuationHandle_;
      state->continuation_ = continuation;
      state->continuationHandle_ = handle;
      // Null now means stored, which keeps the last step of this method from also calling it at
      // once.
      continuation = nullptr;
    }
  }
  // An unknown future is answered ready: its completion then reports the fault.
  if (replaced != nullptr) {
    Runtime::shared().deliver([replaced, replacedHandle] { replaced(replacedHandle, TOLVANE_HOST_POLL_MAYBE_READY); });
  }
  // A resolved (or unknown) future is answered at once, on the polling
  // thread, with no lock held.
  if (continuation != nullptr) continuation(handle, answer);
}

// Hands out the outcome once, but leaves the future in the table until free is called. On success
// the status is not written, so the caller must have initialised it. With withResult false the
// result bytes are dropped and an empty buffer is returned.
TolvaneHostBuffer FutureTable::complete(TolvaneHostFuture future, TolvaneHostCallStatus* status, bool withResult) {
  std::shared_ptr<FutureState> state;
  {
    std::lock_guard lock(mutex_);
    auto it = futures_.find(future);
    if (it != futures_.end()) state = it->second;
  }
  if (!state) {
    setUnexpected(status, "Unknown future");
    return {};
  }
  std::int8_t code;
  std::vector<std::uint8_t> result;
  std::vector<std::uint8_t> error;
  {
    std::lock_guard lock(state->mutex_);
    if (!state->resolved_) {
      setUnexpected(status, "Future completed before it was ready");
      return {};
    }
    if (state->completed_) {
      setUnexpected(status, "Future completed twice");
      return {};
    }
    // Set in the same locked section that moves the result out, so of two racing calls one gets
    // the data and the other the error.
    state->completed_ = true;
    code = state->code_;
    result = std::move(state->result_);
    error = std::move(state->error_);
  }
  if (code != TOLVANE_HOST_CALL_SUCCESS) {
    setStatus(status, code, allocateBuffer(error));
    return {};
  }
  return withResult ? allocateBuffer(result) : TolvaneHostBuffer{};
}

// Removing the entry first makes a second free of the same handle a no-op. For a resolved future
// this just drops what is left. For an unresolved one it also marks the state cancelled, so that a
// late resolve is ignored.
void FutureTable::free(TolvaneHostFuture future) {
  std::shared_ptr<FutureState> state;
  {
    std::lock_guard lock(mutex_);
    auto it = futures_.find(future);
    if (it == futures_.end()) return;
    state = std::move(it->second);
    futures_.erase(it);
  }
  std::function<void()> onCancel;
  TolvaneHostFutureContinuation continuation = nullptr;
  std::uint64_t handle = 0;
  std::vector<std::shared_ptr<void>> kept;
  {
    std::lock_guard lock(state->mutex_);
    if (!state->resolved_) {
      state->cancelled_ = true;
      onCancel = std::move(state->onCancel_);
      std::swap(continuation, state->continuation_);
      handle = state->continuationHandle_;
    }
    kept = std::move(state->kept_);
  }
  // A continuation still waiting is called once, as every poll promises.
  if (continuation != nullptr) {
    Runtime::shared().deliver([continuation, handle] { continuation(handle, TOLVANE_HOST_POLL_READY); });
  }
  // Runs with no lock held, so the cancel function may use this future or the table again.
  if (onCancel) onCancel();
}

std::uint64_t FutureTable::count() const {
  std::lock_guard lock(mutex_);
  return futures_.size();
}

// --- Activity

void Activity::begin() {
  std::lock_guard lock(mutex_);
  ++busy_;
}

void Activity::end() {
  std::lock_guard lock(mutex_);
  // Waiters are woken when the count falls to zero, not on every end.
  if (--busy_ == 0) idle_.notify_all();
}

// Returns true as soon as nothing is running, and false if the time runs out first. The negated
// comparison turns NaN into 0 as well as negative values. The condition is checked before any
// waiting, so a time-out of 0 simply asks whether the library is idle now.
bool Activity::waitIdle(double timeoutSeconds) {
  // Bounded to a day, so that the conversion to the clock's ticks fits.
  if (!(timeoutSeconds > 0)) timeoutSeconds = 0;
  timeoutSeconds = std::min(timeoutSeconds, 86400.0);
  std::unique_lock lock(mutex_);
  return idle_.wait_for(lock, std::chrono::duration<double>(timeoutSeconds), [this] { return busy_ == 0; });
}

// --- Runtime

Runtime& Runtime::shared() {
  // Never destroyed: callbacks may still run while the process exits.
  static Foundation::NoDestructor<Runtime> runtime;
  return *runtime;
}

Runtime::Runtime() : work_(io_.get_executor()), logStrand_(boost::asio::make_strand(delivery_)) {
  ioThread_ = std::thread([this] { io_.run(); });
  // Detached because the shared Runtime is never destroyed, so there is no point at which the
  // thread would be joined.
  ioThread_.detach();
}

void Runtime::deliver(std::function<void()> work) {
  // Taken before posting and held by the task, so queued work already counts as busy and waitIdle
  // cannot slip through between the post and the run.
  auto token = activity_.token();
  boost::asio::post(delivery_, [work = std::move(work), token] { work(); });
}

void Runtime::deliver(boost::asio::strand<boost::asio::thread_pool::executor_type>& strand,
                      std::function<void()> work) {
  auto token = activity_.token();
  boost::asio::post(strand, [work = std::move(work), token] { work(); });
}

// Tasks posted to one strand run one at a time and in order, while separate strands may run in
// parallel on the pool.
boost::asio::strand<boost::asio::thread_pool::executor_type> Runtime::makeDeliveryStrand() {
  return boost::asio::make_strand(delivery_);
}

// Takes over the handle either way: it is kept if this is the first logger, and otherwise freed,
// with false returned. The lock is released before the rejected handle is freed.
bool Runtime::installLogger(std::uint64_t handle, bool verbose) {
  {
    std::lock_guard lock(loggerMutex_);
    if (!logger_) {
      logger_ = Logger{handle, verbose};
      return true;
    }
  }
  // One logger per process: the handle offered second is given back.
  if (handle % 2 == 1) {
    freeLogHandler(handle);
  } else {
    handles_.take(handle);
  }
  return false;
}

void Runtime::shutdownLogger() {
  std::optional<Logger> logger;
  {
    std::lock_guard lock(loggerMutex_);
    // Clearing the logger first stops new lines from being queued, so the release posted below
    // comes after the last of them.
    std::swap(logger, logger_);
  }
  if (!logger) return;
  if (logger->handle % 2 == 1) {
    freeLogHandler(logger->handle);
  } else {
    auto object = handles_.take(logger->handle);
    // The empty task carries the reference taken from the table, so the object is let go on the
    // log strand behind the work already queued there.
    deliver(logStrand_, [object] {});
  }
}

// Queues the line and returns. Without a logger it is dropped, and levels below info are dropped
// unless the logger is verbose. The handle is copied under the lock, so the logger may be shut
// down while the line waits.
void Runtime::log(Level level, std::string message) {
  std::uint64_t handle;
  {
    std::lock_guard lock(loggerMutex_);
    if (!logger_) return;
    if (!logger_->verbose && level < Level::info) return;
    handle = logger_->handle;
  }
  deliver(logStrand_, [handle, level, message = std::move(message)] { callLogHandler(handle, level, message); });
}

// Goes out whatever the verbose setting is, on the same strand as log lines, so it keeps its place
// among them.
void Runtime::panic(std::string message) {
  std::uint64_t handle;
  {
    std::lock_guard lock(loggerMutex_);
    if (!logger_) return;
    handle = logger_->handle;
  }
  deliver(logStrand_, [handle, message = std::move(message)] { callPanicHandler(handle, message); });
}

void Runtime::freeEventHandler(std::uint64_t handle) {
  deliver([this, handle] {
    // The table is looked up when the task runs, not when it is posted, and the handle is left
    // alone if there is none.
    if (auto* vtable = eventVTable()) vtable->free(handle);
  });
}

void Runtime::freeLogHandler(std::uint64_t handle) {
  // Through the log strand, after every line already queued for it.
  deliver(logStrand_, [this, handle] {
    if (auto* vtable = logVTable()) vtable->free(handle);
  });
}

std::vector<std::uint8_t> levelCoding(Level level) {
  ByteWriter writer;
  writer.tag(static_cast<std::int32_t>(level));
  return writer.take();
}

void callLogHandler(std::uint64_t handle, Level level, const std::string& message) {
  // An even handle names a handler inside the library, called directly with no buffers or status.
  // The lookup gives nothing once the handle has left the table, and the line is then skipped.
  if (handle % 2 == 0) {
    if (auto handler = Runtime::shared().handles().getAs<RecordingLogHandler>(handle)) handler->onLog(level, message);
    return;
  }
  auto* vtable = Runtime::shared().logVTable();
  if (vtable == nullptr) return;
  TolvaneHostCallStatus status{};
  // The two argument buffers are not released here, so the callee owns them. The status starts
  // zeroed, which lets a callback that writes nothing leave an empty error buffer.
  vtable->onLog(handle, allocateBuffer(levelCoding(level)), allocateBuffer(message), nullptr, &status);
  settleCallbackStatus(status, "onLog");
}

void callPanicHandler(std::uint64_t handle, const std::string& message) {
  if (handle % 2 == 0) {
    if (auto handler = Runtime::shared().handles().getAs<RecordingLogHandler>(handle)) handler->onPanic(message);
    return;
  }
  auto* vtable = Runtime::shared().logVTable();
  if (vtable == nullptr) return;
  TolvaneHostCallStatus status{};
  vtable->onPanic(handle, allocateBuffer(message), nullptr, &status);
  settleCallbackStatus(status, "onPanic");
}

}  // namespace tolvane_host
