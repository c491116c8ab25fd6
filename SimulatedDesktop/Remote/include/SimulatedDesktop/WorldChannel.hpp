#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace SimulatedDesktop {

// Why a channel ended whose peer let more than `kMaximumQueuedBytes` of
// frames wait unread.
inline constexpr std::string_view kUnreadFramesReason = "The peer reads none of the frames sent to it";

// One framed Unix stream socket between a process and a world: each frame
// is a 4-byte big-endian length and that many bytes (at most
// `kMaximumWorldFrameSize`). Reading lives on the channel's own thread,
// which sleeps in the kernel until the socket has bytes: a frame reaches its
// handler with one wake-up, as it would a thread reading the socket itself
// (the shared pool's reactor wakes a second thread for every event). `send`
// may be called from any thread and never blocks: it writes the frame on the
// caller's thread at once, under the write mutex (a leaf: nothing else is
// called under it), unless earlier bytes still wait; what the socket does
// not take queues in order and the channel's thread writes it out as the
// socket takes it, so the world's side never waits for a slow client. The
// handlers run on the channel's thread (or a waiter reading in its place,
// `readUntil`), one frame at a time in order; `onEnd` runs once, when the
// peer closes, cuts a frame or sends one over the limit, unless `close()`
// came first. A peer that lets more than
// `kMaximumQueuedBytes` wait unread is ended (`kUnreadFramesReason`), so it
// cannot grow this process without bound. A thread that waits for a reply
// may read the frames itself meanwhile (`readUntil`), so its reply wakes it
// alone. Owned by its user; the thread keeps it alive until the channel has
// ended.
class WorldChannel : public std::enable_shared_from_this<WorldChannel> {
 public:
  using FrameHandler = std::function<void(std::string)>;
  using EndHandler = std::function<void(std::string reason)>;

  // Takes over the connected socket `descriptor`.
  static std::shared_ptr<WorldChannel> adopt(int descriptor);
  ~WorldChannel();
  WorldChannel(const WorldChannel&) = delete;
  WorldChannel& operator=(const WorldChannel&) = delete;

  // Frames queued and not yet written, at most: four frames of the largest
  // size, so a burst of large replies to a reading peer still passes.
  static constexpr std::size_t kMaximumQueuedBytes = std::size_t{64} << 20U;

  // Starts the channel's thread; once.
  void start(FrameHandler onFrame, EndHandler onEnd);
  // Sends `payload` as one frame; false (nothing sent) for one over
  // `kMaximumWorldFrameSize`, which the peer could not take.
  bool send(const std::string& payload);
  // Ends reading and writing; frames not yet written are dropped. Any thread.
  void close();
  // Lets the calling thread read the frames and hand them to the frame
  // handler itself, in order and one at a time as the channel's thread
  // does, until `done()` holds (asked before each wait) or `deadline`
  // passes: a caller blocked on its own reply is woken by the reply alone,
  // where the channel's thread would wake first and then wake it. The
  // channel's thread stops watching for bytes meanwhile (it still writes and
  // ends the channel) and looks again within 1 ms of the last borrower
  // leaving, so frames nobody waits for may wait that long. Returns whether
  // `done()` held. It returns false at once when another thread reads the
  // frames already (that one hands the caller's reply on), when the channel
  // has ended or is ending, and when called from a frame handler; the
  // caller then waits as it otherwise would. Should the reading end the
  // channel (a closed or cut peer), the channel's thread reports it as it
  // would have.
  bool readUntil(const std::function<bool()>& done, std::chrono::steady_clock::time_point deadline);

 private:
  explicit WorldChannel(int descriptor);
  // The channel's thread.
  void run();
  // Reads what the socket holds and hands over every whole frame; the
  // reason the channel ends, if it does. Under readMutex_.
  std::optional<std::string> readAvailable();
  // Writes queued bytes as the socket takes them; false when the peer takes
  // no more.
  bool flushQueue();
  // Asks the thread to end the channel with `reason` (under writeMutex_).
  void endLaterLocked(std::string reason);
  void wakeThread() const;
  void closeSocketLocked();

  const int descriptor_;
  const int wake_;  // an eventfd: close, an end asked from another thread, bytes to write

  // Reading, under readMutex_: held by whoever reads, the channel's thread
  // or a borrowing waiter; taken before writeMutex_, never under it. The
  // socket is closed only under both, so no reader waits on a descriptor
  // number that was closed and reused.
  std::mutex readMutex_;
  std::array<unsigned char, 4> header_{};
  std::size_t headerRead_ = 0;
  std::optional<std::string> payload_;  // the frame being read, sized by its header
  std::size_t payloadRead_ = 0;
  FrameHandler onFrame_;
  EndHandler onEnd_;

  // Under writeMutex_: the socket is closed only under it, so a writer never
  // uses a descriptor number that was closed and reused.
  std::mutex writeMutex_;
  std::deque<std::string> queue_;  // bytes not yet written, in order
  std::size_t queued_ = 0;         // their size
  std::size_t frontWritten_ = 0;   // bytes of queue_.front() written already
  bool started_ = false;
  bool stopped_ = false;                  // ended, closing or broken: nothing more goes out
  bool closing_ = false;                  // close() asked: nothing is reported
  std::optional<std::string> endReason_;  // an end asked from a sending thread
  bool socketClosed_ = false;
  std::size_t borrowers_ = 0;  // threads in readUntil: the channel's thread leaves the bytes to them
};

}  // namespace SimulatedDesktop
