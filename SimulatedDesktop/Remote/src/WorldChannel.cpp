#include "SimulatedDesktop/WorldChannel.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <thread>
#include <utility>

#include "SimulatedDesktop/WorldFrames.hpp"

namespace SimulatedDesktop {

namespace {

// What one read of a frame's payload asks for at most, so a frame over the
// socket's buffer is read as it arrives and a huge one never needs one call.
constexpr std::size_t kChannelReadChunk = std::size_t{1} << 20U;

// How long the channel's thread leaves the bytes to borrowing waiters
// before it looks whether any is still there.
constexpr int kAsideMilliseconds = 1;

// The channel whose frame the calling thread is handing to its handler, if
// any: a handler must not wait for a reply by reading a channel itself.
thread_local const WorldChannel* handingOn = nullptr;

// Marks the calling thread as handing on a frame of `channel` while it lives.
class HandingOn {
 public:
  explicit HandingOn(const WorldChannel* channel) : outer_(std::exchange(handingOn, channel)) {}
  ~HandingOn() { handingOn = outer_; }
  HandingOn(const HandingOn&) = delete;
  HandingOn& operator=(const HandingOn&) = delete;

 private:
  const WorldChannel* outer_;
};

}  // namespace

WorldChannel::WorldChannel(int descriptor) : descriptor_(descriptor), wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  // Reads and writes never block: the thread sleeps in poll, a sender not
  // at all.
  int flags = ::fcntl(descriptor_, F_GETFL);
  if (flags >= 0) ::fcntl(descriptor_, F_SETFL, flags | O_NONBLOCK);
}

WorldChannel::~WorldChannel() {
  {
    std::lock_guard lock(writeMutex_);
    closeSocketLocked();
  }
  if (wake_ >= 0) ::close(wake_);
}

std::shared_ptr<WorldChannel> WorldChannel::adopt(int descriptor) {
  return std::shared_ptr<WorldChannel>(new WorldChannel(descriptor));
}

void WorldChannel::start(FrameHandler onFrame, EndHandler onEnd) {
  {
    // A borrower that sees the channel started finds its handler in place.
    std::lock_guard read(readMutex_);
    {
      std::lock_guard lock(writeMutex_);
      if (started_ || socketClosed_ || closing_) return;
      started_ = true;
    }
    onFrame_ = std::move(onFrame);
  }
  onEnd_ = std::move(onEnd);
  // The thread holds the channel until the channel has ended; it is never
  // joined, so whoever drops the last handle never waits for it.
  std::thread([self = shared_from_this()] {
    pthread_setname_np(pthread_self(), "world-channel");
    self->run();
  }).detach();
}

void WorldChannel::wakeThread() const {
  if (wake_ < 0) return;
  std::uint64_t one = 1;
  // A full counter still wakes the thread; nothing to do about a failure.
  (void)::write(wake_, &one, sizeof one);
}

void WorldChannel::run() {
  std::optional<std::string> reason;
  for (;;) {
    bool writing = false;
    bool watching = true;
    {
      std::lock_guard lock(writeMutex_);
      if (closing_) break;
      if (endReason_) {
        reason = std::move(endReason_);
        break;
      }
      writing = !queue_.empty();
      // A borrowing waiter reads the bytes: watching them too would only
      // wake this thread for frames it leaves alone.
      watching = borrowers_ == 0;
    }
    short events = static_cast<short>((watching ? POLLIN : 0) | (writing ? POLLOUT : 0));
    // Without events the socket is left out, so its end does not wake this
    // thread again and again while the borrower sees the end itself.
    std::array<pollfd, 2> watched{pollfd{events == 0 ? -1 : descriptor_, events, 0}, pollfd{wake_, POLLIN, 0}};
    // No time limit while it watches: the peer's bytes or its end, a close
    // or bytes to write wake it; a quiet peer keeps its channel open, as a
    // socket stays open. Aside, it looks again after a moment rather than
    // being woken by every borrower that leaves: a waiter asking question
    // after question would wake it once a question, and frames no borrower
    // reads (events, replies to callers that do not wait) wait that long.
    int ready = ::poll(watched.data(), watched.size(), watching ? -1 : kAsideMilliseconds);
    if (ready < 0) {
      if (errno == EINTR) continue;
      reason = "The channel could not wait for its peer";
      break;
    }
    if ((watched[1].revents & POLLIN) != 0) {
      std::uint64_t count = 0;
      (void)::read(wake_, &count, sizeof count);
    }
    if ((watched[0].revents & POLLOUT) != 0 && !flushQueue()) {
      reason = "The peer takes no more frames";
      break;
    }
    if (watching && (watched[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      // A waiter that took the reading meanwhile reads these bytes itself.
      std::unique_lock read(readMutex_, std::try_to_lock);
      if (!read) continue;
      reason = readAvailable();
      if (reason) break;
    }
  }
  {
    std::lock_guard lock(writeMutex_);
    stopped_ = true;
    // A borrower waiting on the socket sees its end and leaves.
    if (borrowers_ > 0 && !socketClosed_) ::shutdown(descriptor_, SHUT_RDWR);
  }
  EndHandler onEnd;
  {
    std::lock_guard read(readMutex_);
    {
      std::lock_guard lock(writeMutex_);
      if (!closing_) onEnd = std::move(onEnd_);
      closeSocketLocked();
    }
    onFrame_ = nullptr;
  }
  onEnd_ = nullptr;
  if (onEnd && reason) onEnd(std::move(*reason));
}

bool WorldChannel::readUntil(const std::function<bool()>& done, std::chrono::steady_clock::time_point deadline) {
  // Not from a frame handler: it would read under another reader's lock.
  if (handingOn != nullptr) return false;
  {
    std::lock_guard lock(writeMutex_);
    if (!started_ || stopped_ || closing_ || endReason_ || socketClosed_) return false;
    ++borrowers_;
  }
  bool answered = false;
  {
    std::unique_lock read(readMutex_, std::try_to_lock);
    while (read) {
      if (done()) {
        answered = true;
        break;
      }
      {
        std::lock_guard lock(writeMutex_);
        if (stopped_ || closing_ || endReason_ || socketClosed_) break;
      }
      auto now = std::chrono::steady_clock::now();
      if (now >= deadline) break;
      auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
      pollfd watched{descriptor_, POLLIN, 0};
      // Bounded by the caller's deadline; the channel's end wakes it sooner.
      int ready = ::poll(&watched, 1, static_cast<int>(std::min<long long>(left, 1'000'000)));
      if (ready < 0 && errno != EINTR) break;
      if (ready <= 0) continue;
      if (auto reason = readAvailable()) {
        // The channel's thread ends the channel and reports it, as if it had
        // read the end itself.
        std::lock_guard lock(writeMutex_);
        if (!closing_) endLaterLocked(std::move(*reason));
        break;
      }
    }
  }
  std::lock_guard lock(writeMutex_);
  --borrowers_;
  return answered;
}

std::optional<std::string> WorldChannel::readAvailable() {
  for (;;) {
    {
      std::lock_guard lock(writeMutex_);
      if (closing_) return std::nullopt;
    }
    ssize_t got = 0;
    if (!payload_) {
      do {
        got = ::recv(descriptor_, header_.data() + headerRead_, header_.size() - headerRead_, 0);
      } while (got < 0 && errno == EINTR);
      if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return std::nullopt;
      if (got <= 0) return headerRead_ == 0 ? "The peer closed the connection" : "The peer cut a frame short";
      headerRead_ += static_cast<std::size_t>(got);
      if (headerRead_ < header_.size()) continue;
      headerRead_ = 0;
      std::size_t size = 0;
      for (auto byte : header_) size = (size << 8U) | byte;
      if (size > kMaximumWorldFrameSize) {
        return "The peer sent a frame of " + std::to_string(size) + " bytes, over the limit";
      }
      // The frame's own buffer: the payload is read straight into it.
      payload_.emplace();
      payload_->resize(size);
      payloadRead_ = 0;
    }
    auto& payload = *payload_;
    if (payloadRead_ < payload.size()) {
      auto wanted = std::min(payload.size() - payloadRead_, kChannelReadChunk);
      do {
        got = ::recv(descriptor_, payload.data() + payloadRead_, wanted, 0);
      } while (got < 0 && errno == EINTR);
      if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return std::nullopt;
      if (got <= 0) return "The peer cut a frame short";
      payloadRead_ += static_cast<std::size_t>(got);
      if (payloadRead_ < payload.size()) continue;
    }
    auto frame = std::move(payload);
    payload_.reset();
    HandingOn marked(this);
    onFrame_(std::move(frame));
  }
}

bool WorldChannel::send(const std::string& payload) {
  if (payload.size() > kMaximumWorldFrameSize) return false;
  std::array<char, 4> header{};
  for (std::size_t at = 0; at < header.size(); ++at) {
    header[at] = static_cast<char>((payload.size() >> (24 - 8 * at)) & 0xFFU);
  }
  const std::size_t total = header.size() + payload.size();
  std::size_t sent = 0;
  std::lock_guard lock(writeMutex_);
  if (stopped_ || socketClosed_) return true;
  if (queue_.empty()) {
    // Nothing waits before this frame: it goes out now, from this thread,
    // header and payload in one call without joining them.
    std::array<iovec, 2> parts{iovec{header.data(), header.size()},
                               iovec{const_cast<char*>(payload.data()), payload.size()}};
    msghdr message{};
    message.msg_iov = parts.data();
    message.msg_iovlen = parts.size();
    ssize_t written = -1;
    do {
      written = ::sendmsg(descriptor_, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (written < 0 && errno == EINTR);
    if (written < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      endLaterLocked("The peer takes no more frames");
      return true;
    }
    sent = written < 0 ? 0 : static_cast<std::size_t>(written);
    if (sent == total) return true;
  }
  // The socket is full or earlier bytes wait: the rest queues behind them,
  // for the channel's thread to write as the socket takes it.
  std::string rest;
  rest.reserve(total - sent);
  if (sent < header.size()) rest.append(header.data() + sent, header.size() - sent);
  rest.append(payload, sent > header.size() ? sent - header.size() : 0);
  queued_ += rest.size();
  bool first = queue_.empty();
  queue_.push_back(std::move(rest));
  if (queued_ > kMaximumQueuedBytes) {
    endLaterLocked(std::string(kUnreadFramesReason) + " (over " + std::to_string(kMaximumQueuedBytes >> 20U) +
                   " MiB wait)");
    return true;
  }
  if (first) wakeThread();
  return true;
}

bool WorldChannel::flushQueue() {
  std::lock_guard lock(writeMutex_);
  while (!queue_.empty() && !socketClosed_) {
    const auto& front = queue_.front();
    ssize_t written = -1;
    do {
      written =
          ::send(descriptor_, front.data() + frontWritten_, front.size() - frontWritten_, MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (written < 0 && errno == EINTR);
    if (written < 0) return errno == EAGAIN || errno == EWOULDBLOCK;
    frontWritten_ += static_cast<std::size_t>(written);
    if (frontWritten_ < front.size()) return true;
    queued_ -= front.size();
    frontWritten_ = 0;
    queue_.pop_front();
  }
  return true;
}

void WorldChannel::endLaterLocked(std::string reason) {
  stopped_ = true;
  if (!endReason_) endReason_ = std::move(reason);
  queue_.clear();
  queued_ = 0;
  frontWritten_ = 0;
  wakeThread();
}

void WorldChannel::closeSocketLocked() {
  stopped_ = true;
  queue_.clear();
  queued_ = 0;
  frontWritten_ = 0;
  if (socketClosed_) return;
  socketClosed_ = true;
  ::close(descriptor_);
}

void WorldChannel::close() {
  std::lock_guard lock(writeMutex_);
  if (closing_) return;
  closing_ = true;
  stopped_ = true;
  queue_.clear();
  queued_ = 0;
  frontWritten_ = 0;
  // A channel never started has no thread to close its socket.
  if (!started_) {
    closeSocketLocked();
    return;
  }
  if (wake_ >= 0) {
    wakeThread();
  } else {
    // No eventfd to wake the thread with: the socket's end wakes it.
    ::shutdown(descriptor_, SHUT_RDWR);
  }
}

}  // namespace SimulatedDesktop
