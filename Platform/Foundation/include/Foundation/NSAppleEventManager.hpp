#pragma once

#include <mutex>
#include <optional>

#include "Foundation/NSAppleEventDescriptor.hpp"

namespace Foundation {

// The process's Apple-event manager: which event the application handles
// now. Linux delivers no Apple events; the application's launch handling
// sets the event it was started with (for example the open-application
// event of a login launch) and tests set their own. Safe from any thread.
class NSAppleEventManager {
 public:
  static NSAppleEventManager& shared();

  std::optional<NSAppleEventDescriptor> currentAppleEvent() const {
    std::lock_guard lock(mutex_);
    return current_;
  }
  void setCurrentAppleEvent(std::optional<NSAppleEventDescriptor> event) {
    std::lock_guard lock(mutex_);
    current_ = std::move(event);
  }

 private:
  // Guards only the copy in and out of the event.
  mutable std::mutex mutex_;
  std::optional<NSAppleEventDescriptor> current_;
};

}  // namespace Foundation
