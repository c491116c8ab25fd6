// A framed connection over one Unix stream socket: each frame is a 4-byte
// big-endian length and that many bytes (at most kMaximumFrameSize), holding
// an envelope: a kind byte, an 8-byte big-endian message number and the
// payload.
#pragma once

#include <sys/types.h>

#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace XPC::detail {

enum class FrameKind : std::uint8_t {
  message = 1,      // one-way
  syncRequest = 2,  // the sender blocks for the reply
  request = 3,      // the sender's reply handler waits
  reply = 4,
  hello = 5,  // a named service accepted the connection
};

struct Envelope {
  FrameKind kind = FrameKind::message;
  std::uint64_t number = 0;
  std::string payload;
};

// Bytes of an envelope's header inside a frame.
inline constexpr std::size_t kEnvelopeHeaderSize = 9;

// Returns the whole frame (length and envelope) of `envelope`.
std::string frameOf(const Envelope& envelope);

// Why a connection ended on its own.
struct ConnectionEnd {
  bool protocolError = false;  // false: the peer closed at a frame boundary
  std::string reason;
};

// The connection's state lives on its strand of the shared pool; `write`
// and `close` may be called from any thread. Handlers run on the strand and
// end after `close()`. Owned by its session; in-flight operations keep it
// alive until they end.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  using FrameHandler = std::function<void(Envelope)>;
  using EndHandler = std::function<void(ConnectionEnd)>;

  // Takes over `descriptor`.
  static std::shared_ptr<Connection> adopt(int descriptor);

  // Starts reading; `onFrame` gets every well-formed envelope in order and
  // `onEnd` the end, once, unless `close()` came first.
  void start(FrameHandler onFrame, EndHandler onEnd);
  void write(Envelope envelope);
  void close();

  // The peer's process identifier (SO_PEERCRED), read once when adopted.
  std::optional<pid_t> peerProcessIdentifier() const { return peerPid_; }
  std::optional<uid_t> peerUserIdentifier() const { return peerUid_; }

 private:
  explicit Connection(int descriptor);
  void readHeader();
  void readBody(std::uint32_t size);
  void writeNext();
  void end(ConnectionEnd end);
  void finishClose();

  boost::asio::strand<boost::asio::thread_pool::executor_type> strand_;
  boost::asio::local::stream_protocol::socket socket_;
  std::optional<pid_t> peerPid_;
  std::optional<uid_t> peerUid_;
  std::array<unsigned char, 4> header_{};
  std::string body_;
  std::deque<std::string> queue_;  // frames not yet written, on the strand
  bool writing_ = false;
  bool closing_ = false;  // close() asked; the queue drains first
  bool closed_ = false;
  FrameHandler onFrame_;
  EndHandler onEnd_;
};

}  // namespace XPC::detail
