#include <deque>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "Dispatch/DispatchQueue.hpp"
#include "Foundation/Error.hpp"
#include "TolvaneDesktopApp/MediaAndDictation/DictationTransport.hpp"
#include "TolvaneKit/Concurrency/Continuation.hpp"
#include "URLTransport/WebSocketTransport.hpp"

namespace tolvane::MediaAndDictation {

namespace {

// A web-socket task over the real transport. Frames received wait in
// order for `receive`; once the connection has ended (or the task was
// cancelled) every receive fails with that end's error.
class TransportWebSocketTask final : public URLSessionWebSocketTask,
                                     public std::enable_shared_from_this<TransportWebSocketTask> {
 public:
  TransportWebSocketTask(Foundation::URLRequest request, std::shared_ptr<const WebSocketDelegate> delegate,
                         Dispatch::DispatchQueue delegateQueue)
      : request_(std::move(request)), delegate_(std::move(delegate)), delegateQueue_(std::move(delegateQueue)) {}
  // A task let go without a cancel still closes its connection, which
  // would otherwise stay open on its own thread.
  ~TransportWebSocketTask() override {
    if (connection_) connection_->close(kCloseCodeGoingAway);
  }
  TransportWebSocketTask(const TransportWebSocketTask&) = delete;
  TransportWebSocketTask& operator=(const TransportWebSocketTask&) = delete;

  void resume() override {
    std::weak_ptr<TransportWebSocketTask> weak = weak_from_this();
    URLTransport::WebSocketHandlers handlers;
    handlers.onOpen = [weak] {
      if (auto self = weak.lock()) self->tellDelegate(true, 0);
    };
    handlers.onMessage = [weak](bool binary, std::string payload) {
      if (auto self = weak.lock())
        self->arrived(URLSessionWebSocketMessage{
            binary ? URLSessionWebSocketMessage::Kind::data : URLSessionWebSocketMessage::Kind::string,
            std::move(payload)});
    };
    handlers.onEnd = [weak](std::optional<std::int64_t> closeCode, std::optional<Foundation::NSError> failure) {
      auto self = weak.lock();
      if (!self) return;
      // A close is a receive failure too: the connection is gone.
      self->ended(failure ? std::move(*failure)
                          : Foundation::NSError(kNSURLErrorDomain, URLTransport::kNSURLErrorNetworkConnectionLost));
      if (closeCode) self->tellDelegate(false, *closeCode);
    };
    std::lock_guard lock(mutex_);
    if (connection_ || end_) return;
    connection_ = URLTransport::openWebSocket(request_, std::move(handlers));
  }

  void send(std::string text) override {
    std::shared_ptr<URLTransport::WebSocketConnection> connection;
    {
      std::lock_guard lock(mutex_);
      if (end_) return;
      connection = connection_;
    }
    if (connection) connection->send(std::move(text));
  }

  Async<URLSessionWebSocketMessage> receive() override {
    auto self = shared_from_this();
    auto body = [self](Continuation<URLSessionWebSocketMessage> continuation) {
      std::unique_lock lock(self->mutex_);
      if (!self->messages_.empty()) {
        auto message = std::move(self->messages_.front());
        self->messages_.pop_front();
        lock.unlock();
        continuation.resume(std::move(message));
        return;
      }
      if (self->end_) {
        auto error = *self->end_;
        lock.unlock();
        continuation.resume(std::make_exception_ptr(error));
        return;
      }
      self->waiting_.push_back(std::move(continuation));
    };
    auto waiting =
        withCheckedContinuation<URLSessionWebSocketMessage>("TransportWebSocketTask.receive", std::move(body));
    co_return co_await std::move(waiting);
  }

  void cancel(std::int64_t closeCode) override {
    std::shared_ptr<URLTransport::WebSocketConnection> connection;
    {
      std::lock_guard lock(mutex_);
      connection = connection_;
    }
    ended(Foundation::NSError(kNSURLErrorDomain, kNSURLErrorCancelled));
    if (connection) connection->close(closeCode);
  }

  void dropDelegate() {
    std::lock_guard lock(mutex_);
    delegate_.reset();
  }

 private:
  void arrived(URLSessionWebSocketMessage message) {
    std::optional<Continuation<URLSessionWebSocketMessage>> waiter;
    {
      std::lock_guard lock(mutex_);
      if (end_) return;
      if (waiting_.empty()) {
        messages_.push_back(std::move(message));
        return;
      }
      waiter.emplace(std::move(waiting_.front()));
      waiting_.erase(waiting_.begin());
    }
    waiter->resume(std::move(message));
  }

  // Every receive from now on fails with `error` (the first end holds).
  void ended(Foundation::NSError error) {
    std::vector<Continuation<URLSessionWebSocketMessage>> waiters;
    {
      std::lock_guard lock(mutex_);
      if (!end_) end_ = std::move(error);
      waiters.swap(waiting_);
    }
    for (auto& waiter : waiters) waiter.resume(std::make_exception_ptr(*end_));
  }

  // The delegate hears the open or the close on its serial queue.
  void tellDelegate(bool opened, std::int64_t closeCode) {
    std::shared_ptr<const WebSocketDelegate> delegate;
    {
      std::lock_guard lock(mutex_);
      delegate = delegate_;
    }
    if (!delegate) return;
    delegateQueue_.async([delegate, task = shared_from_this(), opened, closeCode] {
      if (opened) {
        if (delegate->onOpen) delegate->onOpen(task);
      } else if (delegate->onClose) {
        delegate->onClose(task, closeCode);
      }
    });
  }

  const Foundation::URLRequest request_;
  mutable std::mutex mutex_;
  std::shared_ptr<const WebSocketDelegate> delegate_;
  Dispatch::DispatchQueue delegateQueue_;
  std::shared_ptr<URLTransport::WebSocketConnection> connection_;
  std::deque<URLSessionWebSocketMessage> messages_;
  std::vector<Continuation<URLSessionWebSocketMessage>> waiting_;
  std::optional<Foundation::NSError> end_;
};

// A session over the real transport: its tasks share one serial delegate
// queue.
class TransportWebSocketSession final : public URLSession {
 public:
  explicit TransportWebSocketSession(std::shared_ptr<const WebSocketDelegate> delegate)
      : delegate_(std::move(delegate)), delegateQueue_("com.tolvane.dictation.websocket-delegate") {}

  std::shared_ptr<URLSessionWebSocketTask> webSocketTask(const Foundation::URLRequest& request) override {
    std::lock_guard lock(mutex_);
    auto task = std::make_shared<TransportWebSocketTask>(request, invalidated_ ? nullptr : delegate_, delegateQueue_);
    std::erase_if(tasks_, [](const auto& weak) { return weak.expired(); });
    tasks_.push_back(task);
    return task;
  }

  void invalidateAndCancel() override {
    std::vector<std::shared_ptr<TransportWebSocketTask>> tasks;
    {
      std::lock_guard lock(mutex_);
      invalidated_ = true;
      delegate_.reset();
      for (const auto& weak : tasks_)
        if (auto task = weak.lock()) tasks.push_back(std::move(task));
      tasks_.clear();
    }
    for (const auto& task : tasks) {
      task->dropDelegate();
      task->cancel(kCloseCodeGoingAway);
    }
  }

 private:
  std::mutex mutex_;
  std::shared_ptr<const WebSocketDelegate> delegate_;
  Dispatch::DispatchQueue delegateQueue_;
  std::vector<std::weak_ptr<TransportWebSocketTask>> tasks_;
  bool invalidated_ = false;
};

}  // namespace

URLSessionFactory standardURLSessionFactory() {
  return [](std::shared_ptr<const WebSocketDelegate> delegate) -> std::shared_ptr<URLSession> {
    return std::make_shared<TransportWebSocketSession>(std::move(delegate));
  };
}

}  // namespace tolvane::MediaAndDictation
