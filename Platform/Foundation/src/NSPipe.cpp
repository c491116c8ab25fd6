#include "Foundation/NSPipe.hpp"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <utility>

#include "DescriptorMonitor.hpp"
#include "Foundation/POSIXError.hpp"

namespace Foundation {

std::shared_ptr<NSFileHandle> NSFileHandle::make(int descriptor) {
  return std::shared_ptr<NSFileHandle>(new NSFileHandle(descriptor));
}

NSFileHandle::~NSFileHandle() {
  if (registration_ != 0) detail::DescriptorMonitor::shared().remove(registration_);
  if (descriptor_ >= 0) (void)::close(descriptor_);
}

int NSFileHandle::fileDescriptor() const {
  std::lock_guard lock(mutex_);
  return descriptor_;
}

Data NSFileHandle::availableData() {
  // The lock is held across the read so that `close()` on another thread
  // cannot hand the descriptor's number to a new file while it is read; the
  // read does not wait when the handle was reported readable.
  std::lock_guard lock(mutex_);
  if (descriptor_ < 0) throwPOSIXError(EBADF);
  int available = 0;
  if (::ioctl(descriptor_, FIONREAD, &available) != 0) available = 0;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(available > 0 ? available : 65536));
  std::size_t filled = 0;
  for (;;) {
    ssize_t count = ::read(descriptor_, bytes.data() + filled, bytes.size() - filled);
    if (count < 0) {
      if (errno == EINTR) continue;
      throwPOSIXError(errno);
    }
    filled += static_cast<std::size_t>(count);
    // One read when nothing was announced (it gives the end of the file or
    // what arrived); otherwise until the announced bytes are in.
    if (count == 0 || available <= 0 || filled == bytes.size()) break;
  }
  bytes.resize(filled);
  return Data(std::move(bytes));
}

void NSFileHandle::write(const Data& data) {
  std::lock_guard lock(mutex_);
  if (descriptor_ < 0) throwPOSIXError(EBADF);
  std::size_t written = 0;
  while (written < data.size()) {
    ssize_t count = ::write(descriptor_, data.data() + written, data.size() - written);
    if (count < 0) {
      if (errno == EINTR) continue;
      throwPOSIXError(errno);
    }
    written += static_cast<std::size_t>(count);
  }
}

void NSFileHandle::close() {
  std::uint64_t registration = 0;
  int descriptor = -1;
  {
    std::lock_guard lock(mutex_);
    registration = std::exchange(registration_, 0);
    descriptor = std::exchange(descriptor_, -1);
  }
  if (registration != 0) detail::DescriptorMonitor::shared().remove(registration);
  if (descriptor >= 0 && ::close(descriptor) != 0 && errno != EINTR) throwPOSIXError(errno);
}

void NSFileHandle::setReadabilityHandler(std::function<void(const std::shared_ptr<NSFileHandle>&)> handler) {
  std::unique_lock lock(mutex_);
  auto previous = std::exchange(registration_, 0);
  if (previous != 0) {
    lock.unlock();
    detail::DescriptorMonitor::shared().remove(previous);
    lock.lock();
  }
  if (!handler || descriptor_ < 0) return;
  std::weak_ptr<NSFileHandle> weak = weak_from_this();
  registration_ = detail::DescriptorMonitor::shared().add(descriptor_, [weak, handler = std::move(handler)] {
    if (auto self = weak.lock()) handler(self);
  });
}

std::shared_ptr<NSPipe> NSPipe::make() {
  std::array<int, 2> descriptors{};
  if (::pipe2(descriptors.data(), O_CLOEXEC) != 0) throwPOSIXError(errno);
  return std::shared_ptr<NSPipe>(new NSPipe(NSFileHandle::make(descriptors[0]), NSFileHandle::make(descriptors[1])));
}

}  // namespace Foundation
