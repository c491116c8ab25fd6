#pragma once

#include <atomic>
#include <memory>
#include <mutex>

namespace tolvane::Log {

// A process-wide optional setting that may be replaced while other threads
// read it: an immutable value behind a shared pointer that is swapped and
// copied under a small lock (held only for the copy), plus an "is set" flag
// so that a reader of an unset slot pays one atomic load. A reader that sees
// the flag sees the value stored before it. (The standard library's atomic
// shared pointer of g++ 12 is invisible to ThreadSanitizer, hence the lock.)
template <class T>
class SettingSlot {
 public:
  bool isSet() const { return isSet_.load(std::memory_order_acquire); }

  // Returns the current value, or null when none is set.
  std::shared_ptr<T> load() const {
    if (!isSet()) return nullptr;
    std::lock_guard lock(mutex_);
    return value_;
  }

  void store(std::shared_ptr<T> value) {
    bool present = value != nullptr;
    {
      std::lock_guard lock(mutex_);
      // The old value is released outside the lock, below.
      value_.swap(value);
    }
    isSet_.store(present, std::memory_order_seq_cst);
  }

 private:
  std::atomic<bool> isSet_{false};
  mutable std::mutex mutex_;
  std::shared_ptr<T> value_;
};

// Whether the calling thread is running a registered sink closure; records
// made meanwhile skip the closures.
bool isInsideRegisteredSink();

}  // namespace tolvane::Log
