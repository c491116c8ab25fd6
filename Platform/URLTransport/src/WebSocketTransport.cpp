/*
 * Runs a web socket as one coroutine on a detached thread, with callers reaching it only through
 * posted work. run resolves, connects and does TLS, then talk performs the web-socket handshake
 * and loops over reads, while pump sends queued texts and finally the close frame. wake links the
 * two sides: it pumps once the socket is open and cancels the current opening step if a close
 * comes earlier. Every ending passes through end, which reports once and drops the work guard, so
 * that the context can run dry and the thread can finish.
 */
#include "URLTransport/WebSocketTransport.hpp"

#include <openssl/ssl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>
#include <variant>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "URLTarget.hpp"

namespace URLTransport {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
using tcp = asio::ip::tcp;

using PlainSocket = websocket::stream<beast::tcp_stream>;
using SecureSocket = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

// Codes with a meaning of their own come first, since the message-size errors also belong to the
// websocket category tested further down.
std::int64_t webSocketCodeOf(const boost::system::error_code& error) {
  if (error == beast::error::timeout) return kNSURLErrorTimedOut;
  if (error == asio::error::operation_aborted) return kNSURLErrorCancelled;
  if (error == asio::error::host_not_found || error == asio::error::host_not_found_try_again)
    return kNSURLErrorCannotFindHost;
  if (error == asio::error::connection_refused || error == asio::error::network_unreachable ||
      error == asio::error::host_unreachable)
    return kNSURLErrorCannotConnectToHost;
  if (error == websocket::error::message_too_big || error == websocket::error::buffer_overflow)
    return kNSURLErrorDataLengthExceedsMaximum;
  if (error.category() == asio::error::get_ssl_category() || error == asio::ssl::error::stream_truncated)
    return kNSURLErrorSecureConnectionFailed;
  // Whatever else the websocket refuses (a declined upgrade, a bad
  // handshake reply) is no web-socket answer.
  if (error.category() == boost::system::error_code(websocket::error::upgrade_declined).category())
    return kNSURLErrorBadServerResponse;
  return kNSURLErrorNetworkConnectionLost;
}

// The connection: its context runs on its own thread, which alone touches
// the socket; `send` and `close` post to it.
class Connection final : public WebSocketConnection, public std::enable_shared_from_this<Connection> {
 public:
  // The guard keeps context_.run from returning while the connection lives, even at moments with
  // no operation pending; end releases it.
  Connection(WebSocketHandlers handlers, std::size_t maximumMessageBytes)
      : handlers_(std::move(handlers)), maximumMessageBytes_(maximumMessageBytes), guard_(context_.get_executor()) {}

  void send(std::string text) override {
    // The flags are tested on the connection's thread, when the work runs, so no lock is needed
    // for them. A text sent while still opening just waits in outgoing_.
    post([self = shared_from_this(), text = std::move(text)]() mutable {
      if (self->closing_ || self->ended_) return;
      self->outgoing_.push_back(std::move(text));
      self->wake();
    });
  }

  void close(std::int64_t code) override {
    post([self = shared_from_this(), code] {
      // The first close wins: a later one, with another code, changes nothing. Texts queued before
      // it still go out ahead of the close frame.
      if (self->closing_ || self->ended_) return;
      self->closing_ = true;
      self->closeCode_ = code;
      self->wake();
    });
  }

  // Runs the connection on a thread of its own, which holds the connection
  // until its context runs out of work: after the end, every handler done.
  void start(const Foundation::URLRequest& request) {
    auto self = shared_from_this();
    asio::co_spawn(context_, run(request), [self](const std::exception_ptr& thrown) { self->finish(thrown); });
    std::thread([self] {
      self->context_.run();
      // What was posted before the stop runs (and lets go of the
      // connection) here; nothing is posted after it.
      {
        std::lock_guard lock(self->postMutex_);
        self->stopped_ = true;
      }
      // A context that has run out of work counts as stopped and must be restarted before poll
      // runs anything. Leftover work holds a shared pointer to the connection that owns this
      // context, so left in the queue it would keep both alive for good.
      self->context_.restart();
      self->context_.poll();
    }).detach();
  }

  template <class F>
  void post(F work) {
    // The test and the post are one step under the lock; otherwise work could slip in after the
    // thread's last poll and never run.
    std::lock_guard lock(postMutex_);
    if (!stopped_) asio::post(context_, std::move(work));
  }

 private:
  // Takes the request by value, because the coroutine outlives the call to openWebSocket and the
  // caller's reference with it.
  asio::awaitable<void> run(Foundation::URLRequest request) {
    if (!request.url || request.url->absoluteString().size() > kMaximumWebSocketURLLength)
      throw Foundation::NSError(kNSURLErrorDomain, kNSURLErrorBadURL);
    auto target = detail::parseTarget(request.url->absoluteString(), true);
    const double seconds = std::isfinite(request.timeoutInterval) && request.timeoutInterval > 0
                               ? std::min(request.timeoutInterval, 86400.0)
                               : 60.0;
    const auto timeout =
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
    // The two callbacks name objects of this frame: cleared after the last
    // of them is gone, whichever way the frame ends.
    struct ClearOnExit {
      Connection& connection;
      ~ClearOnExit() {
        connection.cancelOpening_ = nullptr;
        connection.wake_ = nullptr;
      }
    } clearOnExit{*this};
    auto executor = co_await asio::this_coro::executor;
    tcp::resolver resolver(executor);
    beast::tcp_stream tcpStream(executor);
    // Sets a point in time, not a span per step, so the connect and the TLS handshake share it.
    tcpStream.expires_after(timeout);
    if (closing_) throw Foundation::NSError(kNSURLErrorDomain, kNSURLErrorCancelled);
    cancelOpening_ = [&resolver] { resolver.cancel(); };
    auto endpoints = co_await resolver.async_resolve(target.host, target.port, asio::use_awaitable);
    cancelOpening_ = [&tcpStream] { tcpStream.cancel(); };
    // A close may arrive when the lookup has finished but this coroutine has not yet resumed; its
    // cancel then finds nothing to stop, and only the flag tells. The checks before the later
    // steps are there for the same reason.
    if (closing_) throw Foundation::NSError(kNSURLErrorDomain, kNSURLErrorCancelled);
    co_await tcpStream.async_connect(endpoints, asio::use_awaitable);
    cancelOpening_ = nullptr;
    if (!target.secure) {
      PlainSocket socket(std::move(tcpStream));
      co_await talk(socket, request, target, timeout);
      co_return;
    }
    asio::ssl::context tls(asio::ssl::context::tls_client);
    tls.set_default_verify_paths();
    tls.set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                    asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 | asio::ssl::context::no_tlsv1_1);
    SecureSocket socket(std::move(tcpStream), tls);
    // The name the certificate must carry, and the name the server picks
    // its certificate by.
    socket.next_layer().set_verify_mode(asio::ssl::verify_peer);
    socket.next_layer().set_verify_callback(asio::ssl::host_name_verification(target.host));
    if (SSL_set_tlsext_host_name(socket.next_layer().native_handle(), target.host.c_str()) != 1)
      throw Foundation::NSError(kNSURLErrorDomain, kNSURLErrorSecureConnectionFailed);
    // The stream was moved into the socket, so the cancel has to reach it through the new owner.
    cancelOpening_ = [&socket] { beast::get_lowest_layer(socket).cancel(); };
    if (closing_) throw Foundation::NSError(kNSURLErrorDomain, kNSURLErrorCancelled);
    co_await socket.next_layer().async_handshake(asio::ssl::stream_base::client, asio::use_awaitable);
    cancelOpening_ = nullptr;
    co_await talk(socket, request, target, timeout);
  }

  template <class Socket>
  asio::awaitable<void> talk(Socket& socket, const Foundation::URLRequest& request, const detail::Target& target,
                             std::chrono::steady_clock::duration timeout) {
    // The websocket keeps its own timers from here on.
    beast::get_lowest_layer(socket).expires_never();
    // The suggested client settings have no idle limit, so a quiet connection stays open; only the
    // handshake limit is replaced by the request's.
    auto options = websocket::stream_base::timeout::suggested(beast::role_type::client);
    options.handshake_timeout = timeout;
    socket.set_option(options);
    socket.set_option(
        websocket::stream_base::decorator([headers = request.allHTTPHeaderFields](websocket::request_type& out) {
          for (const auto& [name, value] : headers) out.set(name, value);
        }));
    // A longer message makes the read fail with message_too_big, which webSocketCodeOf reports as
    // too much data.
    socket.read_message_max(maximumMessageBytes_);
    if (closing_) throw Foundation::NSError(kNSURLErrorDomain, kNSURLErrorCancelled);
    cancelOpening_ = [&socket] { beast::get_lowest_layer(socket).cancel(); };
    co_await socket.async_handshake(target.hostHeader, target.pathAndQuery, asio::use_awaitable);
    cancelOpening_ = nullptr;
    opened_ = true;
    if (handlers_.onOpen) handlers_.onOpen();
    // Set only now, so until the handshake is done wake starts no write. The pump that follows
    // sends the texts queued meanwhile, and the close if one was asked for in the last moment of
    // opening.
    wake_ = [&socket, this] { pump(socket); };
    pump(socket);
    beast::flat_buffer buffer;
    for (;;) {
      // The error comes back as a value, since a closed socket is a normal way for this loop to
      // end.
      auto [error, length] = co_await socket.async_read(buffer, asio::as_tuple(asio::use_awaitable));
      (void)length;
      // A close this side sent may end the pending read as aborted: it is
      // the close all the same.
      if (error == websocket::error::closed || (closeSent_ && error == asio::error::operation_aborted)) {
        // The socket dies with this coroutine, so the callback that names it goes first.
        wake_ = nullptr;
        const auto code = static_cast<std::int64_t>(socket.reason().code);
        // The peer's code is preferred: 1001 from the peer is reported as 1001. With none
        // received, the code given to close is reported, or 1000 if close was never called.
        end(code != 0 ? code : closeCode_, std::nullopt);
        co_return;
      }
      if (error) {
        wake_ = nullptr;
        throw boost::system::system_error(error);
      }
      auto payload = beast::buffers_to_string(buffer.data());
      // Empties the buffer; the next read appends to it, so the old message would otherwise come
      // again in front of the new one.
      buffer.consume(buffer.size());
      if (handlers_.onMessage && !ended_) handlers_.onMessage(!socket.got_text(), std::move(payload));
    }
  }

  // Starts the next write, or the close once every queued text went out.
  template <class Socket>
  void pump(Socket& socket) {
    // A Beast stream allows one write at a time. The running one calls wake when done, so with A
    // and B queued and a close requested, A, B and the close frame go out in that order.
    if (writing_ || ended_) return;
    if (!outgoing_.empty()) {
      writing_ = true;
      // Shared with the completion handler, because the bytes must stay put until the write is
      // over.
      auto text = std::make_shared<std::string>(std::move(outgoing_.front()));
      outgoing_.pop_front();
      socket.text(true);
      socket.async_write(asio::buffer(*text),
                         [self = shared_from_this(), text](boost::system::error_code error, std::size_t /*written*/) {
                           self->writing_ = false;
                           if (error) return;  // the read ends the connection
                           // Goes through wake_ and not through the socket, which may be gone by
                           // the time this handler runs.
                           self->wake();
                         });
      return;
    }
    if (closing_ && !closeSent_) {
      closeSent_ = true;
      writing_ = true;
      socket.async_close(websocket::close_reason(static_cast<std::uint16_t>(closeCode_)),
                         [self = shared_from_this()](boost::system::error_code /*error*/) { self->writing_ = false; });
    }
  }

  void wake() {
    if (wake_) {
      wake_();
    } else if (closing_ && !opened_ && cancelOpening_) {
      // Still opening: abandon it.
      cancelOpening_();
    }
  }

  // ended_ ensures a single onEnd, whichever path gets here first. Clearing the handlers releases
  // what they captured, which may include the connection itself.
  void end(std::optional<std::int64_t> code, std::optional<Foundation::NSError> failure) {
    if (ended_) return;
    ended_ = true;
    if (handlers_.onEnd) handlers_.onEnd(code, std::move(failure));
    handlers_ = {};
    guard_.reset();
  }

  // Runs on the connection's thread when the coroutine is over. After an orderly close, talk has
  // already called end and the call here does nothing; otherwise the exception decides the
  // failure.
  void finish(const std::exception_ptr& thrown) {
    wake_ = nullptr;
    cancelOpening_ = nullptr;
    if (!thrown) {
      end(std::nullopt, std::nullopt);
      return;
    }
    try {
      std::rethrow_exception(thrown);
    } catch (const Foundation::NSError& error) {
      end(std::nullopt, error);
    } catch (const boost::system::system_error& error) {
      // Cancelling a step can surface as various errors, so any Boost error after a close during
      // opening is reported as cancelled.
      end(std::nullopt, Foundation::NSError(kNSURLErrorDomain, closing_ && !opened_ ? kNSURLErrorCancelled
                                                                                    : webSocketCodeOf(error.code())));
    } catch (...) {
      end(std::nullopt, Foundation::NSError(kNSURLErrorDomain, kNSURLErrorNetworkConnectionLost));
    }
  }

  asio::io_context context_;
  WebSocketHandlers handlers_;
  std::size_t maximumMessageBytes_;
  // Declared after context_, whose executor it is built from.
  asio::executor_work_guard<asio::io_context::executor_type> guard_;
  std::mutex postMutex_;
  bool stopped_ = false;  // under postMutex_
  // Everything below: on the connection's thread.
  std::function<void()> wake_;
  // Cancels the step of the opening under way (it names the coroutine's
  // own objects, so it is cleared before they go).
  std::function<void()> cancelOpening_;
  std::deque<std::string> outgoing_;
  bool opened_ = false;
  // True while a text or the close frame is being written.
  bool writing_ = false;
  bool closing_ = false;
  bool closeSent_ = false;
  bool ended_ = false;
  std::int64_t closeCode_ = 1000;
};

}  // namespace

// The object must already belong to a shared_ptr when start calls shared_from_this, so starting
// cannot move into the constructor. The thread holds its own reference: dropping the returned
// pointer does not close the connection.
std::shared_ptr<WebSocketConnection> openWebSocket(const Foundation::URLRequest& request, WebSocketHandlers handlers,
                                                   std::size_t maximumMessageBytes) {
  auto connection = std::make_shared<Connection>(std::move(handlers), maximumMessageBytes);
  connection->start(request);
  return connection;
}

}  // namespace URLTransport
