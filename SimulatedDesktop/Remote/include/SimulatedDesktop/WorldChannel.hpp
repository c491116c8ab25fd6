#pragma once

#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace SimulatedDesktop {

// One framed Unix stream socket between a process and a world: each frame
// is a 4-byte big-endian length and that many bytes (at most
// `kMaximumWorldFrameSize`). Reading and writing live on the channel's
// strand of the shared pool; `send` may be called from any thread and never
// blocks (frames queue in order on the strand, so the world's side never
// waits for a slow client). The handlers run on the strand, one frame at a
// time in order; `onEnd` runs once, when the peer closes, cuts a frame or
// sends one over the limit, unless `close()` came first. Owned by its user;
// in-flight operations keep it alive until they end.
class WorldChannel : public std::enable_shared_from_this<WorldChannel> {
 public:
  using FrameHandler = std::function<void(std::string)>;
  using EndHandler = std::function<void(std::string reason)>;

  // Takes over the connected socket `descriptor`.
  static std::shared_ptr<WorldChannel> adopt(int descriptor);

  void start(FrameHandler onFrame, EndHandler onEnd);
  void send(std::string payload);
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
  FrameHandler onFrame_;
  EndHandler onEnd_;
};

}  // namespace SimulatedDesktop
