#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Foundation/Data.hpp"
#include "Foundation/URLRequest.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

// The URL session's web-socket face as far as dictation uses it: a session
// made with a delegate, its web-socket tasks (text frames out, frames in,
// close codes) and the delegate's open and close callbacks. The transport
// behind it is chosen by whoever makes the session (the dictation service
// stand-in in tests).
namespace tolvane::MediaAndDictation {

// The URL loading system's error domain and its "cancelled" code: a
// receive that ends so records nothing.
inline constexpr const char* kNSURLErrorDomain = "NSURLErrorDomain";
inline constexpr std::int64_t kNSURLErrorCancelled = -999;

// The close codes the manager sends.
inline constexpr std::int64_t kCloseCodeNormalClosure = 1000;
inline constexpr std::int64_t kCloseCodeGoingAway = 1001;

// One received frame.
struct URLSessionWebSocketMessage {
  enum class Kind : std::uint8_t { string, data };
  Kind kind = Kind::string;
  std::string payload;
};

// One web-socket connection. Thread-safe. `send` never reports: a frame
// sent on a closed or failing connection is lost.
class URLSessionWebSocketTask {
 public:
  virtual ~URLSessionWebSocketTask() = default;
  // Starts connecting; the delegate hears the open or the close.
  virtual void resume() = 0;
  virtual void send(std::string text) = 0;
  // Waits for the next frame; throws the transport's error
  // (`Foundation::NSError`, or `Foundation::CancellationError`) when the
  // connection fails or is cancelled.
  virtual Async<URLSessionWebSocketMessage> receive() = 0;
  // Closes with the code; a pending receive fails with the cancelled
  // error.
  virtual void cancel(std::int64_t closeCode) = 0;
};

// The session delegate: the callbacks run on the session's own serial
// delegate queue, with the task that opened or closed.
struct WebSocketDelegate {
  std::function<void(std::shared_ptr<URLSessionWebSocketTask>)> onOpen;
  std::function<void(std::shared_ptr<URLSessionWebSocketTask>, std::int64_t closeCode)> onClose;
};

// A URL session: makes web-socket tasks for requests. Thread-safe.
class URLSession {
 public:
  virtual ~URLSession() = default;
  // A new task for the request, not yet resumed.
  virtual std::shared_ptr<URLSessionWebSocketTask> webSocketTask(const Foundation::URLRequest& request) = 0;
  // Cancels every outstanding task and drops the delegate.
  virtual void invalidateAndCancel() = 0;
};

// What a data task answers: the body and the response (an HTTP one carries
// its status).
struct URLDataTaskResult {
  Foundation::Data body;
  Foundation::URLResponse response;
};

// The process-wide shared session's data tasks, for the uploads. Throws the
// transport's error (`NSURLErrorDomain`). Thread-safe.
class URLDataSession {
 public:
  virtual ~URLDataSession() = default;
  virtual Async<URLDataTaskResult> data(Foundation::URLRequest request) = 0;
};

// The process's shared session over the real transport (HTTP and TLS by
// `PlatformURLTransport`, a reply body of at most 16 MiB): its exchanges
// run one at a time on a thread of their own. Made once, never destroyed.
std::shared_ptr<URLDataSession> standardURLDataSession();

// Makes a session with the default configuration and the delegate.
using URLSessionFactory = std::function<std::shared_ptr<URLSession>(std::shared_ptr<const WebSocketDelegate>)>;

// Sessions over the real transport (`URLTransport::openWebSocket`: TLS
// checked, a message of at most 16 MiB, a URL of at most 65536
// characters): a task's frames wait in order for its receives; a
// connection that failed or closed fails every later receive (a
// cancelled task's with -999), and a close reaches the delegate with its
// code on the session's serial delegate queue.
URLSessionFactory standardURLSessionFactory();

}  // namespace tolvane::MediaAndDictation
