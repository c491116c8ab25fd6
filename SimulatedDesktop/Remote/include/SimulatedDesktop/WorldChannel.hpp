#pragma once

#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>

#include <atomic>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace SimulatedDesktop {

// Why a channel ended whose peer let more than `kMaximumQueuedBytes` of
// frames wait unread.
inline constexpr std::string_view kUnreadFramesReason = "The peer reads none of the frames sent to it";

// One framed Unix stream socket between a process and a world: each frame
// is a 4-byte big-endian length and that many bytes (at most
// `kMaximumWorldFrameSize`). Reading and writing live on the channel's
// strand of the shared pool; `send` may be called from any thread and never
// blocks (frames queue in order on the strand, so the world's side never
// waits for a slow client). The handlers run on the strand, one frame at a
// time in order; `onEnd` runs once, when the peer closes, cuts a frame or
// sends one over the limit, unless `close()` came first. A peer that lets
// more than `kMaximumQueuedBytes` wait unread is ended (`kUnreadFramesReason`),
// so it cannot grow this process without bound. Owned by its user;
// in-flight operations keep it alive until they end.
class WorldChannel : public std::enable_shared_from_this<WorldChannel> {
 public:
  using FrameHandler = std::function<void(std::string)>;
  using EndHandler = std::function<void(std::string reason)>;

  // Takes over the connected socket `descriptor`.
  static std::shared_ptr<WorldChannel> adopt(int descriptor);

  // Frames queued and not yet written, at most: four frames of the largest
  // size, so a burst of large replies to a reading peer still passes.
  static constexpr std::size_t kMaximumQueuedBytes = std::size_t{64} << 20U;

  void start(FrameHandler onFrame, EndHandler onEnd);
  // Queues `payload` as one frame; false (nothing sent) for one over
  // `kMaximumWorldFrameSize`, which the peer could not take.
  bool send(std::string payload);
  // Ends reading and writing; frames not yet written are dropped. Any thread.
  void close();

 private:
  explicit WorldChannel(int descriptor);
  void readHeader();
  void readPayload(std::size_t size);
  void writeNext();
  void end(std::string reason);

  boost::asio::strand<boost::asio::thread_pool::executor_type> strand_;
  boost::asio::local::stream_protocol::socket socket_;  // on the strand
  // On the strand.
  std::array<unsigned char, 4> header_{};
  std::string payload_;
  std::deque<std::string> queue_;
  bool writing_ = false;
  bool ended_ = false;
  // Bytes of frames handed to `send` and not yet written or dropped; any
  // thread.
  std::atomic<std::size_t> queued_{0};
  FrameHandler onFrame_;
  EndHandler onEnd_;
};

}  // namespace SimulatedDesktop
