// The library's runtime: buffers, handles, futures, its threads and its
// logger. One instance per process, created on first use and never destroyed
// (its threads may still be delivering when the process exits).
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "Foundation/NoDestructor.hpp"
#include "tolvane_host/tolvane_host.h"

namespace tolvane_host {

// Log levels, numbered as their tags.
enum class Level : std::int32_t { trace = 1, debug = 2, info = 3, warning = 4, error = 5, fatal = 6 };

// Buffers: every buffer that leaves the library comes from here and returns
// through releaseBuffer; the count of live ones is kept for tests.
TolvaneHostBuffer allocateBuffer(const void* data, std::size_t size);
inline TolvaneHostBuffer allocateBuffer(const std::vector<std::uint8_t>& bytes) {
  return allocateBuffer(bytes.data(), bytes.size());
}
inline TolvaneHostBuffer allocateBuffer(std::string_view text) { return allocateBuffer(text.data(), text.size()); }
void releaseBuffer(TolvaneHostBuffer buffer);
std::uint64_t liveBufferCount();

// Takes a buffer handed to the library as an argument: its bytes, then it is released.
std::vector<std::uint8_t> consumeBytes(TolvaneHostBuffer buffer);
std::string consumeText(TolvaneHostBuffer buffer);

// Fills a status with a code and an error buffer.
void setStatus(TolvaneHostCallStatus* status, std::int8_t code, TolvaneHostBuffer error);
void setUnexpected(TolvaneHostCallStatus* status, std::string_view message);

// Thrown inside the library to report a declared error (status 1) whose
// coding is already made.
struct DeclaredError {
  std::vector<std::uint8_t> coding;
};

// Something that handles name: a coordinator, a crash-report client, a
// library-implemented handler.
class LibraryObject {
 public:
  virtual ~LibraryObject() = default;
};

// Even handles for library objects; clones are further handles to the same
// object, which lives until its last handle is freed (and whatever else holds it).
class HandleTable {
 public:
  std::uint64_t insert(std::shared_ptr<LibraryObject> object);
  std::shared_ptr<LibraryObject> get(std::uint64_t handle) const;
  // Removes the handle; the caller drops the object outside the lock.
  std::shared_ptr<LibraryObject> take(std::uint64_t handle);
  std::uint64_t count() const;

  template <class T>
  std::shared_ptr<T> getAs(std::uint64_t handle) const {
    return std::dynamic_pointer_cast<T>(get(handle));
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::uint64_t, std::shared_ptr<LibraryObject>> objects_;
  std::uint64_t next_ = 2;
};

// The shared state of one future. The operation resolves it once; the
// application polls, completes and frees it.
class FutureState {
 public:
  // Resolves with a result buffer's bytes (buffer futures) or none (void futures).
  void resolve(std::vector<std::uint8_t> result);
  // Resolves with status 1 (declared error coding) or 2 (message).
  void fail(std::int8_t code, std::vector<std::uint8_t> error);
  // Runs when the future is freed before it was resolved.
  void setOnCancel(std::function<void()> onCancel);
  // Keeps an object alive until the future is freed.
  void keep(std::shared_ptr<void> object);
  bool isResolved() const;

 private:
  friend class FutureTable;
  // Calls the continuation of a poll that waited for the resolution.
  static void wake(TolvaneHostFutureContinuation continuation, std::uint64_t handle);

  mutable std::mutex mutex_;
  bool resolved_ = false;
  bool completed_ = false;
  bool cancelled_ = false;
  std::int8_t code_ = 0;
  std::vector<std::uint8_t> result_;
  std::vector<std::uint8_t> error_;
  TolvaneHostFutureContinuation continuation_ = nullptr;
  std::uint64_t continuationHandle_ = 0;
  std::function<void()> onCancel_;
  std::vector<std::shared_ptr<void>> kept_;
};

class FutureTable {
 public:
  std::pair<TolvaneHostFuture, std::shared_ptr<FutureState>> create();
  void poll(TolvaneHostFuture future, TolvaneHostFutureContinuation continuation, std::uint64_t handle);
  TolvaneHostBuffer complete(TolvaneHostFuture future, TolvaneHostCallStatus* status, bool withResult);
  void free(TolvaneHostFuture future);
  std::uint64_t count() const;

 private:
  mutable std::mutex mutex_;
  std::map<TolvaneHostFuture, std::shared_ptr<FutureState>> futures_;
  std::uint64_t next_ = 1;
};

// Counts work in flight (queued callbacks, coordinators being torn down) so
// that tests can wait for the library to settle.
class Activity {
 public:
  class Token {
   public:
    explicit Token(Activity& activity) : activity_(&activity) { activity_->begin(); }
    ~Token() { activity_->end(); }
    Token(const Token&) = delete;
    Token& operator=(const Token&) = delete;

   private:
    Activity* activity_;
  };
  std::shared_ptr<Token> token() { return std::make_shared<Token>(*this); }
  bool waitIdle(double timeoutSeconds);

 private:
  void begin();
  void end();
  std::mutex mutex_;
  std::condition_variable idle_;
  std::uint64_t busy_ = 0;
};

class Runtime {
 public:
  static Runtime& shared();

  // The I/O thread: processes, sockets and timers.
  boost::asio::io_context& io() { return io_; }
  // Callbacks into the application run on this pool, never under a library
  // lock; only poll continuations are called directly (see FutureState).
  boost::asio::thread_pool& delivery() { return delivery_; }
  // Posts a callback to the delivery pool (through a strand when given).
  void deliver(std::function<void()> work);
  void deliver(boost::asio::strand<boost::asio::thread_pool::executor_type>& strand, std::function<void()> work);
  boost::asio::strand<boost::asio::thread_pool::executor_type> makeDeliveryStrand();

  HandleTable& handles() { return handles_; }
  FutureTable& futures() { return futures_; }
  Activity& activity() { return activity_; }

  void setEventVTable(const TolvaneHostEventHandlerVTable* vtable) { eventVTable_.store(vtable); }
  void setLogVTable(const TolvaneHostLogHandlerVTable* vtable) { logVTable_.store(vtable); }
  const TolvaneHostEventHandlerVTable* eventVTable() const { return eventVTable_.load(); }
  const TolvaneHostLogHandlerVTable* logVTable() const { return logVTable_.load(); }

  // The logger: the library's own lines go to the installed log handler.
  bool installLogger(std::uint64_t handle, bool verbose);
  void shutdownLogger();
  void log(Level level, std::string message);
  void panic(std::string message);

  // Frees an application callback handle through its table, on a library thread.
  void freeEventHandler(std::uint64_t handle);
  void freeLogHandler(std::uint64_t handle);

 private:
  friend class Foundation::NoDestructor<Runtime>;
  Runtime();
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  boost::asio::thread_pool delivery_{2};
  std::thread ioThread_;
  HandleTable handles_;
  FutureTable futures_;
  Activity activity_;
  std::atomic<const TolvaneHostEventHandlerVTable*> eventVTable_{nullptr};
  std::atomic<const TolvaneHostLogHandlerVTable*> logVTable_{nullptr};

  struct Logger {
    std::uint64_t handle = 0;
    bool verbose = false;
  };
  std::mutex loggerMutex_;
  std::optional<Logger> logger_;
  boost::asio::strand<boost::asio::thread_pool::executor_type> logStrand_;
};

// Calls the application's or the library's log handler behind a handle.
void callLogHandler(std::uint64_t handle, Level level, const std::string& message);
void callPanicHandler(std::uint64_t handle, const std::string& message);

std::vector<std::uint8_t> levelCoding(Level level);

}  // namespace tolvane_host
