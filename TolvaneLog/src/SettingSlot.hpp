#pragma once

#include <atomic>
#include <memory>

namespace tolvane::Log {

// A process-wide optional setting that may be replaced while other threads
// read it: an immutable value behind an atomically swapped shared pointer,
// plus an "is set" flag so that a reader of an unset slot pays one atomic
// load. A reader that sees the flag sees the value stored before it.
template <class T>
class SettingSlot {
 public:
  bool isSet() const { return isSet_.load(std::memory_order_acquire); }

  // Returns the current value, or null when none is set.
  std::shared_ptr<T> load() const {
    if (!isSet()) return nullptr;
    return value_.load(std::memory_order_acquire);
  }

  void store(std::shared_ptr<T> value) {
    bool present = value != nullptr;
    value_.store(std::move(value), std::memory_order_seq_cst);
    isSet_.store(present, std::memory_order_seq_cst);
  }

 private:
  std::atomic<bool> isSet_{false};
  std::atomic<std::shared_ptr<T>> value_;
};

// Whether the calling thread is running a registered sink closure; records
// made meanwhile skip the closures.
bool isInsideRegisteredSink();

}  // namespace tolvane::Log
