#include "SimulatedDesktop/WorldChannel.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <utility>

#include "Dispatch/SharedThreadPool.hpp"
#include "SimulatedDesktop/WorldFrames.hpp"

namespace SimulatedDesktop {

WorldChannel::WorldChannel(int descriptor)
    : strand_(boost::asio::make_strand(Dispatch::sharedThreadPool().get_executor())),
      socket_(strand_, boost::asio::local::stream_protocol(), descriptor) {}

std::shared_ptr<WorldChannel> WorldChannel::adopt(int descriptor) {
  return std::shared_ptr<WorldChannel>(new WorldChannel(descriptor));
}

void WorldChannel::start(FrameHandler onFrame, EndHandler onEnd) {
  boost::asio::post(strand_, [self = shared_from_this(), onFrame = std::move(onFrame), onEnd = std::move(onEnd)] {
    if (self->ended_) return;
    self->onFrame_ = onFrame;
    self->onEnd_ = onEnd;
    self->readHeader();
  });
}

void WorldChannel::readHeader() {
  boost::asio::async_read(socket_, boost::asio::buffer(header_),
                          [self = shared_from_this()](boost::system::error_code error, std::size_t read) {
                            if (self->ended_) return;
                            if (error) {
                              self->end(read == 0 ? "The peer closed the connection" : "The peer cut a frame short");
                              return;
                            }
                            std::size_t size = 0;
                            for (auto byte : self->header_) size = (size << 8U) | byte;
                            if (size > kMaximumWorldFrameSize) {
                              self->end("The peer sent a frame of " + std::to_string(size) + " bytes, over the limit");
                              return;
                            }
                            self->readPayload(size);
                          });
}

void WorldChannel::readPayload(std::size_t size) {
  payload_.resize(size);
  boost::asio::async_read(socket_, boost::asio::buffer(payload_),
                          [self = shared_from_this()](boost::system::error_code error, std::size_t) {
                            if (self->ended_) return;
                            if (error) {
                              self->end("The peer cut a frame short");
                              return;
                            }
                            self->onFrame_(std::exchange(self->payload_, {}));
                            if (!self->ended_) self->readHeader();
                          });
}

bool WorldChannel::send(std::string payload) {
  if (payload.size() > kMaximumWorldFrameSize) return false;
  std::string frame;
  frame.reserve(4 + payload.size());
  for (int shift = 24; shift >= 0; shift -= 8) frame.push_back(static_cast<char>((payload.size() >> shift) & 0xFFU));
  frame += payload;
  const auto size = frame.size();
  // Counted before it is posted: the posted frames are this process's
  // memory as much as the queue is.
  bool over = queued_.fetch_add(size) + size > kMaximumQueuedBytes;
  boost::asio::post(strand_, [self = shared_from_this(), frame = std::move(frame), over]() mutable {
    if (self->ended_) {
      self->queued_ -= frame.size();
      return;
    }
    self->queue_.push_back(std::move(frame));
    if (over) {
      self->end(std::string(kUnreadFramesReason) + " (over " + std::to_string(kMaximumQueuedBytes >> 20U) +
                " MiB wait)");
      return;
    }
    if (!self->writing_) self->writeNext();
  });
  return true;
}

void WorldChannel::writeNext() {
  if (queue_.empty() || ended_) {
    writing_ = false;
    return;
  }
  writing_ = true;
  boost::asio::async_write(socket_, boost::asio::buffer(queue_.front()),
                           [self = shared_from_this()](boost::system::error_code error, std::size_t) {
                             if (self->ended_) return;
                             if (error) {
                               self->end("The peer takes no more frames");
                               return;
                             }
                             self->queued_ -= self->queue_.front().size();
                             self->queue_.pop_front();
                             self->writeNext();
                           });
}

void WorldChannel::end(std::string reason) {
  ended_ = true;
  for (const auto& frame : queue_) queued_ -= frame.size();
  queue_.clear();
  boost::system::error_code ignored;
  socket_.close(ignored);
  auto onEnd = std::exchange(onEnd_, nullptr);
  onFrame_ = nullptr;
  if (onEnd) onEnd(std::move(reason));
}

void WorldChannel::close() {
  boost::asio::post(strand_, [self = shared_from_this()] {
    if (self->ended_) return;
    self->onEnd_ = nullptr;
    self->end({});
  });
}

}  // namespace SimulatedDesktop
