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
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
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
// Bytes before a frame's payload: its length and the envelope's header.
inline constexpr std::size_t kFrameHeaderSize = 4 + kEnvelopeHeaderSize;

// Returns the whole frame (length and envelope) of `envelope`.
std::string frameOf(const Envelope& envelope);

// Returns a pidfd of the process at the other end of the Unix socket
// `descriptor` (SO_PEERPIDFD: the process that connected, for as long as the
// socket is open), or -1 with errno set; ENOPROTOOPT on kernels before 6.5.
int peerPidfdOf(int descriptor);

// Why a connection ended on its own.
struct ConnectionEnd {
  bool protocolError = false;  // false: the peer closed at a frame boundary
  std::string reason;
};

// Reading lives on the connection's strand of the shared pool: it reads
// what the socket holds and hands every whole frame to `onFrame` in order.
// `write` may be called from any thread and writes on the caller's thread
// at once, under the write mutex (a leaf: nothing else is called under it),
// unless earlier bytes still wait; those the strand writes out as the
// socket takes them, before anything later. `close` may be called from any
// thread. Handlers run on the strand and end after `close()`. Owned by its
// session; in-flight operations keep it alive until they end.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  using FrameHandler = std::function<void(Envelope)>;
  using EndHandler = std::function<void(ConnectionEnd)>;

  // Takes over `descriptor`.
  static std::shared_ptr<Connection> adopt(int descriptor);

  // Starts reading; `onFrame` gets every well-formed envelope in order and
  // `onEnd` the end, once, unless `close()` came first.
  void start(FrameHandler onFrame, EndHandler onEnd);
  void write(const Envelope& envelope) { write(envelope.kind, envelope.number, envelope.payload); }
  void write(FrameKind kind, std::uint64_t number, const std::string& payload);
  void close();

  // The peer's process identifier (SO_PEERCRED), read once when adopted.
  std::optional<pid_t> peerProcessIdentifier() const { return peerPid_; }
  std::optional<uid_t> peerUserIdentifier() const { return peerUid_; }
  // Returns a pidfd of the process that connected (see `peerPidfdOf`), or -1
  // with errno set, EBADF once the socket is closed.
  int peerPidfd();

 private:
  explicit Connection(int descriptor);
  void readSome();
  void makeRoomToRead();
  // Hands over every whole frame read; false once the connection ended.
  bool deliverFrames();
  void flush();
  void writeFailed();
  void end(ConnectionEnd end);
  void closeSocketLocked();

  boost::asio::strand<boost::asio::thread_pool::executor_type> strand_;
  boost::asio::local::stream_protocol::socket socket_;
  const int descriptor_;  // socket_'s, for writes from other threads while open
  std::optional<pid_t> peerPid_;
  std::optional<uid_t> peerUid_;

  // Reading, on the strand: bytes [readStart_, readEnd_) of readBuffer_ are
  // read and not yet handed over; frameSize_ is the whole size of the frame
  // they begin, once its length has arrived.
  std::unique_ptr<char[]> readBuffer_;
  std::size_t readCapacity_ = 0;
  std::size_t readStart_ = 0;
  std::size_t readEnd_ = 0;
  std::size_t frameSize_ = 0;
  bool ended_ = false;    // no more reading or reporting
  std::string inFlight_;  // the queued bytes the strand is writing
  FrameHandler onFrame_;
  EndHandler onEnd_;

  // Writing, under writeMutex_: the socket is closed only under it, so a
  // writer never uses a descriptor number that was closed and reused.
  std::mutex writeMutex_;
  std::deque<std::string> queue_;  // bytes not yet written, in order
  bool flushing_ = false;          // the strand owns writing until queue_ is empty
  bool broken_ = false;            // a write failed: the peer takes nothing more
  bool socketClosed_ = false;
  std::atomic<bool> closing_{false};  // close() asked: nothing new goes out or is reported
};

}  // namespace XPC::detail
