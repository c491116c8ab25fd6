#include "Dispatch/DispatchSourceRead.hpp"

#include <boost/asio/posix/stream_descriptor.hpp>

#include <utility>

namespace Dispatch {

struct DispatchSourceRead::Impl {
  Impl(int descriptor, const DispatchQueue& queue) : stream(queue.executor(), descriptor) {}
  // Owns no descriptor in the end: `release` hands it back before the
  // stream goes, so it is never closed here.
  boost::asio::posix::stream_descriptor stream;
};

DispatchSourceRead::DispatchSourceRead(int descriptor, DispatchQueue queue)
    : impl_(std::make_unique<Impl>(descriptor, queue)) {}

DispatchSourceRead::~DispatchSourceRead() {
  if (impl_->stream.is_open()) static_cast<void>(impl_->stream.release());
}

std::shared_ptr<DispatchSourceRead> DispatchSourceRead::make(int descriptor, DispatchQueue queue) {
  return std::shared_ptr<DispatchSourceRead>(new DispatchSourceRead(descriptor, std::move(queue)));
}

void DispatchSourceRead::setEventHandler(std::function<void()> handler) { handler_ = std::move(handler); }

void DispatchSourceRead::resume() {
  if (resumed_ || cancelled_) return;
  resumed_ = true;
  arm();
}

void DispatchSourceRead::arm() {
  // The wait holds the source, so it lives until the wait has ended; the
  // cancellation ends a pending wait at once.
  impl_->stream.async_wait(boost::asio::posix::stream_descriptor::wait_read,
                           [self = shared_from_this()](const boost::system::error_code& error) {
                             if (error || self->cancelled_) return;
                             // Kept for the call: the handler may cancel the source and
                             // drop its own function.
                             auto handler = self->handler_;
                             if (handler) handler();
                             if (!self->cancelled_) self->arm();
                           });
}

void DispatchSourceRead::cancel() {
  if (cancelled_) return;
  cancelled_ = true;
  handler_ = nullptr;
  if (impl_->stream.is_open()) {
    boost::system::error_code ignored;
    impl_->stream.cancel(ignored);
    static_cast<void>(impl_->stream.release());
  }
}

}  // namespace Dispatch
