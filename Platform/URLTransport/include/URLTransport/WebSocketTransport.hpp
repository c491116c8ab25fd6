#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Foundation/Error.hpp"
#include "Foundation/URLRequest.hpp"
#include "URLTransport/HTTPTransport.hpp"

// One web-socket connection as the URL session's web-socket tasks need it:
// "ws" and "wss" only (TLS as `sendHTTPRequest`: the peer's certificate
// against the system's trust store, its name against the URL's host, with
// SNI), the request's header fields sent with the opening handshake, text
// frames out, whole messages in.
namespace URLTransport {

// The code of a connection abandoned while it opened.
inline constexpr std::int64_t kNSURLErrorCancelled = -999;

// The largest message read (16 MiB); a longer one ends the connection with
// `kNSURLErrorDataLengthExceedsMaximum` (the peer hears 1009).
inline constexpr std::size_t kMaximumWebSocketMessageBytes = std::size_t{16} << 20U;
// The longest URL connected to; a longer one is `kNSURLErrorBadURL`.
inline constexpr std::size_t kMaximumWebSocketURLLength = 65536;

struct WebSocketHandlers {
  // The opening handshake succeeded.
  std::function<void()> onOpen;
  // One whole message: binary or text.
  std::function<void(bool binary, std::string payload)> onMessage;
  // The connection ended, once and last: closed (the close code the peer
  // sent, or that `close` sent) or failed (an `NSError` in
  // `kNSURLErrorDomain`: a URL it cannot use, a host it cannot resolve or
  // reach, a TLS failure, a handshake refused or timed out, a message too
  // long, a connection lost).
  std::function<void(std::optional<std::int64_t> closeCode, std::optional<Foundation::NSError> failure)> onEnd;
};

// A connection. The handlers run one at a time, in order, on the
// connection's own thread, which ends once the connection has ended (a
// close handshake waits at most 30 s). Thread-safe.
class WebSocketConnection {
 public:
  virtual ~WebSocketConnection() = default;
  // Sends a text message after those sent before; lost once the
  // connection is closing or has ended.
  virtual void send(std::string text) = 0;
  // Closes with `code` (a connection still opening is abandoned: it ends
  // failed with `NSURLErrorCancelled`, -999).
  virtual void close(std::int64_t code) = 0;
};

// Starts connecting to the request's URL; the opening handshake must end
// within the request's time-out. Never throws: every failure reaches
// `onEnd`.
std::shared_ptr<WebSocketConnection> openWebSocket(const Foundation::URLRequest& request, WebSocketHandlers handlers,
                                                   std::size_t maximumMessageBytes = kMaximumWebSocketMessageBytes);

}  // namespace URLTransport
