#pragma once

#include <cstddef>
#include <deque>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "Foundation/Error.hpp"
#include "Foundation/FatalError.hpp"
#include "TolvaneKit/Coding/TypeName.hpp"
#include "TolvaneKit/Concurrency/Continuation.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

namespace tolvane {

// How an asynchronous stream keeps elements that its consumer has not taken.
struct AsyncStreamBufferingPolicy {
  enum class Kind { unbounded, bufferingOldest, bufferingNewest };
  Kind kind = Kind::unbounded;
  std::size_t limit = 0;

  static AsyncStreamBufferingPolicy unbounded() { return {}; }
  // Keeps the first `limit` elements and drops the newer ones.
  static AsyncStreamBufferingPolicy bufferingOldest(std::size_t limit) { return {Kind::bufferingOldest, limit}; }
  // Keeps the last `limit` elements, dropping the oldest to make room.
  static AsyncStreamBufferingPolicy bufferingNewest(std::size_t limit) { return {Kind::bufferingNewest, limit}; }
};

// Why a stream ended: its producer finished it, or its consumer went away
// (the stream was dropped or the consuming task was cancelled).
enum class AsyncStreamTermination { finished, cancelled };

namespace detail {
// Returns the exception that throws `error` as its own dynamic type.
std::exception_ptr exceptionFrom(const Foundation::AnyError& error);
}  // namespace detail

// An asynchronous stream of T fed through its `Continuation` from any
// thread and consumed by one task at a time with `next()`. Copies of the
// stream share it; when the last copy is dropped before the producer
// finished, the stream ends as cancelled. A producer may finish it with an
// error, which the consumer receives once, after the buffered elements.
template <class T>
class AsyncStream {
 public:
  using Element = T;
  using BufferingPolicy = AsyncStreamBufferingPolicy;
  using Termination = AsyncStreamTermination;

  // The outcome of a yield: kept (with the room left), dropped by the
  // buffering policy (with the element that was dropped), or refused because
  // the stream has ended.
  struct YieldResult {
    enum class Kind { enqueued, dropped, terminated };
    Kind kind;
    std::size_t remaining = 0;
    std::optional<T> droppedElement;
  };

 private:
  struct Storage {
    std::mutex mutex;
    BufferingPolicy policy;
    std::deque<T> buffer;
    bool terminal = false;
    std::optional<Termination> termination;
    std::exception_ptr failure;
    std::optional<::tolvane::Continuation<std::optional<T>>> waiting;
    UniqueFunction<void(Termination)> onTermination;

    std::size_t room() const {
      if (policy.kind == BufferingPolicy::Kind::unbounded) return std::numeric_limits<std::size_t>::max();
      return policy.limit > buffer.size() ? policy.limit - buffer.size() : 0;
    }

    YieldResult yield(T element) {
      std::unique_lock lock(mutex);
      if (terminal) return YieldResult{YieldResult::Kind::terminated, 0, std::nullopt};
      if (waiting) {
        auto continuation = std::move(*waiting);
        waiting.reset();
        auto remaining = room();
        lock.unlock();
        continuation.resume(std::optional<T>(std::move(element)));
        return YieldResult{YieldResult::Kind::enqueued, remaining, std::nullopt};
      }
      switch (policy.kind) {
        case BufferingPolicy::Kind::unbounded:
          buffer.push_back(std::move(element));
          return YieldResult{YieldResult::Kind::enqueued, room(), std::nullopt};
        case BufferingPolicy::Kind::bufferingOldest:
          if (buffer.size() < policy.limit) {
            buffer.push_back(std::move(element));
            return YieldResult{YieldResult::Kind::enqueued, room(), std::nullopt};
          }
          return YieldResult{YieldResult::Kind::dropped, 0, std::move(element)};
        case BufferingPolicy::Kind::bufferingNewest:
          if (buffer.size() < policy.limit) {
            buffer.push_back(std::move(element));
            return YieldResult{YieldResult::Kind::enqueued, room(), std::nullopt};
          }
          if (policy.limit == 0) return YieldResult{YieldResult::Kind::dropped, 0, std::move(element)};
          {
            std::optional<T> dropped(std::move(buffer.front()));
            buffer.pop_front();
            buffer.push_back(std::move(element));
            return YieldResult{YieldResult::Kind::dropped, 0, std::move(dropped)};
          }
      }
      return YieldResult{YieldResult::Kind::terminated, 0, std::nullopt};
    }

    // Ends the stream once; the termination handler runs once, outside the
    // lock, before a waiting consumer is told of the end.
    void terminate(Termination reason, std::exception_ptr error) {
      std::unique_lock lock(mutex);
      if (terminal) return;
      terminal = true;
      termination = reason;
      if (reason == Termination::finished) failure = std::move(error);
      auto handler = std::move(onTermination);
      onTermination = nullptr;
      std::optional<::tolvane::Continuation<std::optional<T>>> continuation;
      std::exception_ptr delivered;
      if (waiting) {
        continuation = std::move(waiting);
        waiting.reset();
        delivered = std::exchange(failure, nullptr);
      }
      lock.unlock();
      if (handler) handler(reason);
      if (continuation) {
        if (delivered) {
          continuation->resume(std::move(delivered));
        } else {
          continuation->resume(std::optional<T>());
        }
      }
    }

    void setOnTermination(UniqueFunction<void(Termination)> handler) {
      std::unique_lock lock(mutex);
      if (!termination) {
        onTermination = std::move(handler);
        return;
      }
      auto reason = *termination;
      lock.unlock();
      // Set after the end: it still runs, once, with the reason of the end.
      if (handler) handler(reason);
    }

    // Takes what a request gets at once: an element, the end or the failure.
    // Returns false when the request must wait.
    bool take(std::optional<T>& element, std::exception_ptr& error) {
      if (!buffer.empty()) {
        element.emplace(std::move(buffer.front()));
        buffer.pop_front();
        return true;
      }
      if (terminal) {
        error = std::exchange(failure, nullptr);
        return true;
      }
      return false;
    }
  };

  // Ends the stream as cancelled when the last consumer handle goes away.
  struct ConsumerToken {
    std::shared_ptr<Storage> storage;
    ~ConsumerToken() { storage->terminate(Termination::cancelled, nullptr); }
  };

 public:
  // The producing end. Copies share it; any thread may use it.
  class Continuation {
   public:
    YieldResult yield(T element) const { return storage_->yield(std::move(element)); }
    // Ends the stream; the consumer gets the buffered elements, then the end.
    void finish() const { storage_->terminate(Termination::finished, nullptr); }
    // Ends the stream with an error, which the consumer gets after the
    // buffered elements.
    void finish(const Foundation::AnyError& error) const {
      storage_->terminate(Termination::finished, detail::exceptionFrom(error));
    }
    void finish(std::exception_ptr error) const { storage_->terminate(Termination::finished, std::move(error)); }
    // Sets the handler that runs once when the stream ends. Set after the
    // end, it runs at once with the reason of the end.
    void setOnTermination(UniqueFunction<void(Termination)> handler) const {
      storage_->setOnTermination(std::move(handler));
    }

   private:
    friend class AsyncStream;
    explicit Continuation(std::shared_ptr<Storage> storage) : storage_(std::move(storage)) {}
    std::shared_ptr<Storage> storage_;
  };

  // Makes a stream and its producing end.
  static std::pair<AsyncStream, Continuation> makeStream(BufferingPolicy policy = BufferingPolicy::unbounded()) {
    auto storage = std::make_shared<Storage>();
    storage->policy = policy;
    auto token = std::make_shared<ConsumerToken>();
    token->storage = storage;
    return {AsyncStream(std::move(token)), Continuation(std::move(storage))};
  }

  // The stream is its own iterator.
  AsyncStream makeAsyncIterator() const { return *this; }

  // Returns the next element, or nothing at the end; throws the error the
  // producer finished with, once. Reacts to the cancellation of the
  // consuming task: the stream ends as cancelled, and after the buffered
  // elements the consumer sees the end. One request at a time.
  Async<std::optional<T>> next() const {
    auto storage = token_->storage;
    auto* core = detail::currentCore();
    if (core && core->isCancelled()) storage->terminate(Termination::cancelled, nullptr);
    {
      std::optional<T> element;
      std::exception_ptr error;
      bool ready;
      {
        std::lock_guard lock(storage->mutex);
        ready = storage->take(element, error);
      }
      if (ready) {
        if (error) std::rethrow_exception(error);
        co_return element;
      }
    }
    struct Removal {
      detail::TaskCore* core;
      std::uint64_t id = 0;
      ~Removal() {
        if (core) core->removeCancellationHandler(id);
      }
    } removal{core};
    if (core) {
      removal.id = core->addCancellationHandler([storage] { storage->terminate(Termination::cancelled, nullptr); });
    }
    co_return co_await withCheckedContinuation<std::optional<T>>(
        "next()", [&frameStorage = storage](::tolvane::Continuation<std::optional<T>> continuation) {
          // Copied: once resumed, the waiting frame may be gone.
          auto storage = frameStorage;
          std::unique_lock lock(storage->mutex);
          std::optional<T> element;
          std::exception_ptr error;
          if (storage->take(element, error)) {
            lock.unlock();
            if (error) {
              continuation.resume(std::move(error));
            } else {
              continuation.resume(std::move(element));
            }
            return;
          }
          if (storage->waiting) Foundation::fatalError("attempt to await next() on more than one task");
          storage->waiting.emplace(std::move(continuation));
        });
  }

 private:
  explicit AsyncStream(std::shared_ptr<ConsumerToken> token) : token_(std::move(token)) {}
  std::shared_ptr<ConsumerToken> token_;
};

// A stream whose producer may finish it with an error (the same type: any
// stream may fail).
template <class T>
using AsyncThrowingStream = AsyncStream<T>;

template <class T>
struct TypeName<AsyncStream<T>> {
  static TypeNameInfo info() { return type_name_detail::genericIn<T>("_Concurrency", "AsyncStream"); }
};

}  // namespace tolvane
