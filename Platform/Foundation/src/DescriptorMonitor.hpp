#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

#include "Foundation/NoDestructor.hpp"

namespace Foundation::detail {

// The platform's descriptor thread: one thread per process, started on
// first use and never stopped, that waits (epoll) on the descriptors
// registered with it and calls each one's handler when it becomes readable
// or is hung up. Process exits arrive through it too (a pidfd turns
// readable when its process ends). A handler is not called again before it
// has returned; it may remove its own registration. Safe from any thread.
class DescriptorMonitor {
 public:
  static DescriptorMonitor& shared();

  // Registers `descriptor` and returns the registration's id. Throws the
  // POSIX error when the descriptor cannot be watched.
  std::uint64_t add(int descriptor, std::function<void()> onReady);
  // Removes a registration; a handler call under way finishes. Unknown ids
  // are ignored. Call it before closing the descriptor: the kernel knows the
  // registration by number, which a closed descriptor hands on.
  void remove(std::uint64_t id);

 private:
  friend class Foundation::NoDestructor<DescriptorMonitor>;
  DescriptorMonitor();
  void run();

  struct Registration {
    int descriptor;
    std::function<void()> onReady;
  };

  int epoll_ = -1;
  std::mutex mutex_;
  std::uint64_t nextId_ = 0;
  std::map<std::uint64_t, Registration> registrations_;
};

}  // namespace Foundation::detail
