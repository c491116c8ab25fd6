#include "Connection.hpp"

#include <sys/socket.h>

#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include "Dispatch/SharedThreadPool.hpp"
#include "XPC/XPCSession.hpp"

namespace XPC::detail {

std::string frameOf(const Envelope& envelope) {
  std::size_t size = kEnvelopeHeaderSize + envelope.payload.size();
  std::string frame;
  frame.reserve(4 + size);
  for (int shift = 24; shift >= 0; shift -= 8) frame.push_back(static_cast<char>((size >> shift) & 0xFF));
  frame.push_back(static_cast<char>(envelope.kind));
  for (int shift = 56; shift >= 0; shift -= 8) frame.push_back(static_cast<char>((envelope.number >> shift) & 0xFF));
  frame += envelope.payload;
  return frame;
}

Connection::Connection(int descriptor)
    : strand_(boost::asio::make_strand(Dispatch::sharedThreadPool().get_executor())),
      socket_(strand_, boost::asio::local::stream_protocol(), descriptor) {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  if (getsockopt(descriptor, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 && credentials.pid > 0) {
    peerPid_ = credentials.pid;
    peerUid_ = credentials.uid;
  }
}

std::shared_ptr<Connection> Connection::adopt(int descriptor) {
  return std::shared_ptr<Connection>(new Connection(descriptor));
}

void Connection::start(FrameHandler onFrame, EndHandler onEnd) {
  boost::asio::post(strand_, [self = shared_from_this(), onFrame = std::move(onFrame), onEnd = std::move(onEnd)]() {
    if (self->closed_ || self->closing_) return;
    self->onFrame_ = onFrame;
    self->onEnd_ = onEnd;
    self->readHeader();
  });
}

void Connection::readHeader() {
  boost::asio::async_read(
      socket_, boost::asio::buffer(header_),
      [self = shared_from_this()](boost::system::error_code error, std::size_t read) {
        if (self->closed_ || self->closing_) return;
        if (error) {
          // Part of a length is a cut frame; none is a clean end.
          bool cut = read > 0;
          self->end({cut, cut ? "The peer cut a frame short" : "The peer closed the connection"});
          return;
        }
        std::uint32_t size = (std::uint32_t{self->header_[0]} << 24) | (std::uint32_t{self->header_[1]} << 16) |
                             (std::uint32_t{self->header_[2]} << 8) | self->header_[3];
        if (size > kMaximumFrameSize) {
          self->end({true, "The peer sent a frame of " + std::to_string(size) + " bytes, over the limit"});
          return;
        }
        if (size < kEnvelopeHeaderSize) {
          self->end({true, "The peer sent a frame too short for a message"});
          return;
        }
        self->readBody(size);
      });
}

void Connection::readBody(std::uint32_t size) {
  body_.resize(size);
  boost::asio::async_read(socket_, boost::asio::buffer(body_),
                          [self = shared_from_this()](boost::system::error_code error, std::size_t) {
                            if (self->closed_ || self->closing_) return;
                            if (error) {
                              self->end({true, "The peer cut a frame short"});
                              return;
                            }
                            auto kind = static_cast<std::uint8_t>(self->body_[0]);
                            if (kind < static_cast<std::uint8_t>(FrameKind::message) ||
                                kind > static_cast<std::uint8_t>(FrameKind::hello)) {
                              self->end({true, "The peer sent a frame of unknown kind " + std::to_string(kind)});
                              return;
                            }
                            Envelope envelope;
                            envelope.kind = static_cast<FrameKind>(kind);
                            for (std::size_t i = 1; i < kEnvelopeHeaderSize; ++i) {
                              envelope.number = (envelope.number << 8) | static_cast<unsigned char>(self->body_[i]);
                            }
                            envelope.payload.assign(self->body_, kEnvelopeHeaderSize);
                            self->onFrame_(std::move(envelope));
                            if (!self->closed_ && !self->closing_) self->readHeader();
                          });
}

void Connection::write(Envelope envelope) {
  boost::asio::post(strand_, [self = shared_from_this(), frame = frameOf(envelope)]() mutable {
    if (self->closed_ || self->closing_) return;
    self->queue_.push_back(std::move(frame));
    if (!self->writing_) self->writeNext();
  });
}

void Connection::writeNext() {
  if (queue_.empty()) {
    writing_ = false;
    if (closing_) finishClose();
    return;
  }
  writing_ = true;
  boost::asio::async_write(socket_, boost::asio::buffer(queue_.front()),
                           [self = shared_from_this()](boost::system::error_code error, std::size_t) {
                             if (self->closed_) return;
                             if (error) {
                               if (self->closing_) return self->finishClose();
                               self->end({false, "The peer closed the connection"});
                               return;
                             }
                             self->queue_.pop_front();
                             self->writeNext();
                           });
}

void Connection::end(ConnectionEnd end) {
  closed_ = true;
  boost::system::error_code ignored;
  socket_.close(ignored);
  queue_.clear();
  auto onEnd = std::move(onEnd_);
  onFrame_ = nullptr;
  if (onEnd) onEnd(std::move(end));
}

void Connection::close() {
  boost::asio::post(strand_, [self = shared_from_this()]() {
    if (self->closed_ || self->closing_) return;
    // Messages handed over before the close still go out; nothing more is
    // read or reported.
    self->closing_ = true;
    self->onFrame_ = nullptr;
    self->onEnd_ = nullptr;
    if (!self->writing_) self->finishClose();
  });
}

void Connection::finishClose() {
  closed_ = true;
  boost::system::error_code ignored;
  socket_.close(ignored);
  queue_.clear();
}

}  // namespace XPC::detail
