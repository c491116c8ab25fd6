/*
 * Carries framed envelopes over a Unix stream socket, reading and writing by separate paths.
 * Reading is a loop on the strand: `readSome` makes room, reads, lets `deliverFrames` cut whole
 * frames out of the buffer, and reads again until the connection ends. Writing goes straight from
 * the caller's thread while nothing is queued; once the socket fills up, `flush` owns all writing
 * on the strand until the queue is empty. The two paths meet in the socket's closing, which
 * happens on the strand and under `writeMutex_`.
 */
#include "Connection.hpp"

#include <sys/socket.h>
#include <sys/uio.h>

#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "Dispatch/SharedThreadPool.hpp"
#include "XPC/XPCSession.hpp"

namespace XPC::detail {

namespace {

// What one read asks for at least: a few small frames, or one of 16 KiB, at a time.
constexpr std::size_t kReadChunk = std::size_t{64} * 1024;

// The length counts the envelope (9 bytes plus payload) but not its own 4 bytes. A payload of 300
// bytes gives 309 = 0x135, sent as 00 00 01 35; the kind follows at offset 4 and the number at
// offsets 5 to 12.
std::array<char, kFrameHeaderSize> headerOf(FrameKind kind, std::uint64_t number, std::size_t payloadSize) {
  std::array<char, kFrameHeaderSize> header{};
  std::size_t size = kEnvelopeHeaderSize + payloadSize;
  for (std::size_t i = 0; i < 4; ++i) header[i] = static_cast<char>((size >> (24 - 8 * i)) & 0xFF);
  header[4] = static_cast<char>(kind);
  for (std::size_t i = 0; i < 8; ++i) header[5 + i] = static_cast<char>((number >> (56 - 8 * i)) & 0xFF);
  return header;
}

// Inverse of the shifts in `headerOf`: 00 00 01 35 gives 309. The cast to unsigned char matters,
// since a plain char of 0x80 or more may be negative and would fill the upper bits with ones.
std::uint64_t bigEndian(const char* bytes, std::size_t count) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < count; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[i]);
  return value;
}

}  // namespace

#ifndef SO_PEERPIDFD
#define SO_PEERPIDFD 77  // Linux 6.5; older C library headers lack the name
#endif

// The kernel makes a new descriptor for each successful call, and the caller has to close it.
int peerPidfdOf(int descriptor) {
  int pidfd = -1;
  socklen_t length = sizeof pidfd;
  if (::getsockopt(descriptor, SOL_SOCKET, SO_PEERPIDFD, &pidfd, &length) != 0) return -1;
  return pidfd;
}

std::string frameOf(const Envelope& envelope) {
  auto header = headerOf(envelope.kind, envelope.number, envelope.payload.size());
  std::string frame;
  frame.reserve(header.size() + envelope.payload.size());
  frame.append(header.data(), header.size());
  frame += envelope.payload;
  return frame;
}

Connection::Connection(int descriptor)
    : strand_(boost::asio::make_strand(Dispatch::sharedThreadPool().get_executor())),
      socket_(strand_, boost::asio::local::stream_protocol(), descriptor),
      descriptor_(descriptor) {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  // When the lookup fails or yields no positive pid, both identifiers stay empty. An empty user
  // compares unequal to every uid, so a session that checks the peer's user refuses such a
  // connection.
  if (getsockopt(descriptor, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 && credentials.pid > 0) {
    peerPid_ = credentials.pid;
    peerUid_ = credentials.uid;
  }
}

std::shared_ptr<Connection> Connection::adopt(int descriptor) {
  return std::shared_ptr<Connection>(new Connection(descriptor));
}

int Connection::peerPidfd() {
  // Under the write mutex: the socket is closed only under it.
  std::lock_guard lock(writeMutex_);
  if (socketClosed_) {
    errno = EBADF;
    return -1;
  }
  return peerPidfdOf(descriptor_);
}

void Connection::start(FrameHandler onFrame, EndHandler onEnd) {
  // Posted so that the handlers are set on the strand, the only place that touches them. A
  // `close()` that came before this runs wins: nothing is stored, no read begins and `onEnd` is
  // not called.
  boost::asio::post(strand_, [self = shared_from_this(), onFrame = std::move(onFrame), onEnd = std::move(onEnd)]() {
    if (self->ended_ || self->closing_) return;
    self->onFrame_ = onFrame;
    self->onEnd_ = onEnd;
    self->readSome();
  });
}

void Connection::readSome() {
  makeRoomToRead();
  socket_.async_read_some(boost::asio::buffer(readBuffer_.get() + readEnd_, readCapacity_ - readEnd_),
                          [self = shared_from_this()](boost::system::error_code error, std::size_t read) {
                            if (self->ended_ || self->closing_) return;
                            if (error) {
                              // Part of a frame is a cut frame; none is a clean end.
                              bool cut = self->readEnd_ > self->readStart_;
                              self->end({cut, cut ? "The peer cut a frame short" : "The peer closed the connection"});
                              return;
                            }
                            self->readEnd_ += read;
                            if (self->deliverFrames()) self->readSome();
                          });
}

void Connection::makeRoomToRead() {
  std::size_t pending = readEnd_ - readStart_;
  // `frameSize_` is known once a frame's length has arrived, so the buffer grows once to the whole
  // frame. A length of 200000 sets it to 200004, more than the 65536 of a chunk, and that becomes
  // the capacity.
  std::size_t wanted = std::max(kReadChunk, frameSize_);
  if (pending == 0 && readCapacity_ > kReadChunk) {
    // A large frame has passed: its buffer goes.
    readBuffer_.reset();
    readCapacity_ = 0;
  }
  if (readCapacity_ < wanted) {
    auto grown = std::make_unique_for_overwrite<char[]>(wanted);
    if (pending > 0) std::memcpy(grown.get(), readBuffer_.get() + readStart_, pending);
    readBuffer_ = std::move(grown);
    readCapacity_ = wanted;
  } else if (readStart_ > 0) {
    // What is left is at most one frame's beginning: it moves to the front.
    std::memmove(readBuffer_.get(), readBuffer_.get() + readStart_, pending);
  }
  readStart_ = 0;
  readEnd_ = pending;
}

// Loops because one read may hold several frames, and stops at the first incomplete one. The size
// is checked before it is used to size the buffer, so a peer cannot make the buffer grow past the
// limit plus 4 bytes. The smallest size accepted, 9, is an envelope with an empty payload.
bool Connection::deliverFrames() {
  while (readEnd_ - readStart_ >= 4) {
    const char* frame = readBuffer_.get() + readStart_;
    auto size = static_cast<std::size_t>(bigEndian(frame, 4));
    if (size > kMaximumFrameSize) {
      end({true, "The peer sent a frame of " + std::to_string(size) + " bytes, over the limit"});
      return false;
    }
    if (size < kEnvelopeHeaderSize) {
      end({true, "The peer sent a frame too short for a message"});
      return false;
    }
    if (readEnd_ - readStart_ < 4 + size) {
      frameSize_ = 4 + size;
      return true;
    }
    auto kind = static_cast<std::uint8_t>(frame[4]);
    if (kind < static_cast<std::uint8_t>(FrameKind::message) || kind > static_cast<std::uint8_t>(FrameKind::hello)) {
      end({true, "The peer sent a frame of unknown kind " + std::to_string(kind)});
      return false;
    }
    Envelope envelope{static_cast<FrameKind>(kind), bigEndian(frame + 5, 8),
                      std::string(frame + kFrameHeaderSize, size - kEnvelopeHeaderSize)};
    readStart_ += 4 + size;
    frameSize_ = 0;
    onFrame_(std::move(envelope));
    // The handler may itself have closed the connection, for example by ending its session.
    // `closing_` shows that at once, while the cleanup posted by `close()` has yet to run, so
    // frames already buffered are not delivered.
    if (ended_ || closing_) return false;
  }
  return true;
}

// Returns nothing: a frame given to a closing, closed or broken connection is dropped, and the
// caller learns of it through the end of the connection. The mutex is held across the send, so
// frames from different threads never interleave.
void Connection::write(FrameKind kind, std::uint64_t number, const std::string& payload) {
  auto header = headerOf(kind, number, payload.size());
  std::size_t total = header.size() + payload.size();
  std::size_t sent = 0;
  std::lock_guard lock(writeMutex_);
  if (closing_ || socketClosed_ || broken_) return;
  if (!flushing_) {
    // Nothing waits before this frame: it goes out now, from this thread.
    std::array<iovec, 2> parts{iovec{header.data(), header.size()},
                               iovec{const_cast<char*>(payload.data()), payload.size()}};
    msghdr message{};
    message.msg_iov = parts.data();
    message.msg_iovlen = parts.size();
    ssize_t written = -1;
    do {
      // MSG_DONTWAIT keeps a full socket from blocking the caller while it holds the mutex, and
      // MSG_NOSIGNAL turns a vanished peer into an error instead of SIGPIPE.
      written = ::sendmsg(descriptor_, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (written < 0 && errno == EINTR);
    if (written < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      broken_ = true;
      // The reader then finds the end after what the peer sent before it.
      ::shutdown(descriptor_, SHUT_RD);
      return;
    }
    sent = written < 0 ? 0 : static_cast<std::size_t>(written);
    if (sent == total) return;
  }
  // The socket is full or earlier bytes wait: the rest queues behind them.
  std::string rest;
  rest.reserve(total - sent);
  if (sent < header.size()) rest.append(header.data() + sent, header.size() - sent);
  // Continues where the kernel stopped. With a payload of 100 bytes and 40 sent, the 13 header
  // bytes are out and the payload resumes at 27, leaving 73. With 5 sent, 8 header bytes and the
  // whole payload remain.
  rest.append(payload, sent > header.size() ? sent - header.size() : 0);
  queue_.push_back(std::move(rest));
  if (!flushing_) {
    flushing_ = true;
    boost::asio::post(strand_, [self = shared_from_this()]() { self->flush(); });
  }
}

// Writes one queued piece at a time and is called again when it is out. `flushing_` stays true
// meanwhile, so new frames queue up instead of overtaking. An empty queue hands writing back to
// the callers, or finishes a close that was waiting for these bytes.
void Connection::flush() {
  {
    std::lock_guard lock(writeMutex_);
    if (socketClosed_) return;
    if (queue_.empty()) {
      flushing_ = false;
      if (closing_) closeSocketLocked();
      return;
    }
    // Moved to a member because the buffer must stay alive and unchanged until the asynchronous
    // write completes, while other threads keep appending to the queue.
    inFlight_ = std::move(queue_.front());
    queue_.pop_front();
  }
  boost::asio::async_write(socket_, boost::asio::buffer(inFlight_),
                           [self = shared_from_this()](boost::system::error_code error, std::size_t) {
                             if (error) return self->writeFailed();
                             self->flush();
                           });
}

// What is queued can no longer go out, so it is discarded. The end is not reported from here:
// shutting down the receiving side lets the pending read deliver what had arrived and then report
// it.
void Connection::writeFailed() {
  std::lock_guard lock(writeMutex_);
  flushing_ = false;
  queue_.clear();
  if (socketClosed_) return;
  if (closing_) return closeSocketLocked();
  broken_ = true;
  ::shutdown(descriptor_, SHUT_RD);
}

void Connection::end(ConnectionEnd end) {
  ended_ = true;
  {
    std::lock_guard lock(writeMutex_);
    closeSocketLocked();
  }
  // Moved out before the call so that it runs at most once. Clearing both handlers also drops what
  // they capture, which may be a reference to this very connection.
  auto onEnd = std::move(onEnd_);
  onFrame_ = nullptr;
  if (onEnd) onEnd(std::move(end));
}

void Connection::close() {
  {
    std::lock_guard lock(writeMutex_);
    if (closing_ || socketClosed_) return;
    // Bytes handed over before the close still go out; nothing more is
    // taken, read or reported.
    closing_ = true;
  }
  // The socket and the handlers belong to the strand, so the rest of the close happens there. If a
  // flush is under way the socket stays open, and `flush` or `writeFailed` closes it when the
  // queue is done.
  boost::asio::post(strand_, [self = shared_from_this()]() {
    self->ended_ = true;
    self->onFrame_ = nullptr;
    self->onEnd_ = nullptr;
    std::lock_guard lock(self->writeMutex_);
    if (!self->flushing_) self->closeSocketLocked();
  });
}

// Call with `writeMutex_` held and on the strand. Closing cancels the outstanding read, whose
// completion then finds `ended_` set and does nothing.
void Connection::closeSocketLocked() {
  if (socketClosed_) return;
  socketClosed_ = true;
  queue_.clear();
  boost::system::error_code ignored;
  socket_.close(ignored);
}

}  // namespace XPC::detail
