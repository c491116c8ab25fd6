#include "DescriptorMonitor.hpp"

#include <sys/epoll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <thread>
#include <utility>

#include "Foundation/FatalError.hpp"
#include "Foundation/NoDestructor.hpp"
#include "Foundation/POSIXError.hpp"

namespace Foundation::detail {

DescriptorMonitor& DescriptorMonitor::shared() {
  // Never destroyed: its thread may still run while statics are torn down.
  static Foundation::NoDestructor<DescriptorMonitor> monitor;
  return *monitor;
}

DescriptorMonitor::DescriptorMonitor() : epoll_(::epoll_create1(EPOLL_CLOEXEC)) {
  if (epoll_ < 0) fatalError("Unable to create the descriptor monitor");
  std::thread([this] { run(); }).detach();
}

std::uint64_t DescriptorMonitor::add(int descriptor, std::function<void()> onReady) {
  std::lock_guard lock(mutex_);
  auto id = ++nextId_;
  epoll_event event{};
  // One-shot: the descriptor is armed again only after its handler returned,
  // so a handler never runs twice at once.
  event.events = EPOLLIN | EPOLLONESHOT;
  event.data.u64 = id;
  if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, descriptor, &event) != 0) throwPOSIXError(errno);
  registrations_.emplace(id, Registration{descriptor, std::move(onReady)});
  return id;
}

void DescriptorMonitor::remove(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  auto found = registrations_.find(id);
  if (found == registrations_.end()) return;
  (void)::epoll_ctl(epoll_, EPOLL_CTL_DEL, found->second.descriptor, nullptr);
  registrations_.erase(found);
}

void DescriptorMonitor::run() {
  std::array<epoll_event, 32> events{};
  for (;;) {
    // Waits without a limit: this thread has nothing to do until some
    // descriptor is ready.
    int count = ::epoll_wait(epoll_, events.data(), static_cast<int>(events.size()), -1);
    if (count < 0) {
      if (errno == EINTR) continue;
      fatalError("The descriptor monitor failed to wait");
    }
    for (int index = 0; index < count; ++index) {
      auto id = events[static_cast<std::size_t>(index)].data.u64;
      std::function<void()> handler;
      {
        std::lock_guard lock(mutex_);
        auto found = registrations_.find(id);
        // Removed after the event was queued: its descriptor may already
        // belong to another registration.
        if (found == registrations_.end()) continue;
        handler = found->second.onReady;
      }
      handler();
      std::lock_guard lock(mutex_);
      auto found = registrations_.find(id);
      if (found == registrations_.end()) continue;
      epoll_event event{};
      event.events = EPOLLIN | EPOLLONESHOT;
      event.data.u64 = id;
      (void)::epoll_ctl(epoll_, EPOLL_CTL_MOD, found->second.descriptor, &event);
    }
  }
}

}  // namespace Foundation::detail
