#pragma once

#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "Foundation/FatalError.hpp"
#include "TolvaneHostShared/BindingInternalError.hpp"

namespace tolvane {

// Objects of the application that the core library refers to by handle.
// Handles are odd (1, 3, 5, ...) and never reused. Every operation runs
// entirely under the map's own lock; no library entry and no application
// callback is called while it is held. Safe from any thread.
template <class T>
class BindingHandleMap {
 public:
  std::uint64_t insert(T object) {
    std::lock_guard lock(lock_);
    if (currentHandle_ > UINT64_MAX - 2) Foundation::fatalError("Binding handle map has no handles left");
    std::uint64_t handle = currentHandle_;
    currentHandle_ += 2;
    map_.emplace(handle, std::move(object));
    return handle;
  }

  // Returns the object under the handle; throws unexpectedStaleHandle.
  T get(std::uint64_t handle) const {
    std::lock_guard lock(lock_);
    auto it = map_.find(handle);
    if (it == map_.end()) throw BindingInternalError(BindingInternalError::Case::unexpectedStaleHandle);
    return it->second;
  }

  // Takes the object out; throws unexpectedStaleHandle.
  T remove(std::uint64_t handle) {
    std::lock_guard lock(lock_);
    auto it = map_.find(handle);
    if (it == map_.end()) throw BindingInternalError(BindingInternalError::Case::unexpectedStaleHandle);
    T object = std::move(it->second);
    map_.erase(it);
    return object;
  }

  std::size_t count() const {
    std::lock_guard lock(lock_);
    return map_.size();
  }

 private:
  mutable std::mutex lock_;
  std::unordered_map<std::uint64_t, T> map_;
  std::uint64_t currentHandle_ = 1;
};

}  // namespace tolvane
