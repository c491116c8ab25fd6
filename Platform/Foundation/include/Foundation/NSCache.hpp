#pragma once

#include <cstddef>
#include <list>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>

namespace Foundation {

// The platform's cache object: keys to values, at most `countLimit`
// entries (0: no limit), the least recently used evicted first when a new
// entry would pass the limit. Safe from any thread: a leaf utility whose
// one mutex is held only to move a value in or out, never across a call
// out.
template <class Key, class Value, class Hash = std::hash<Key>>
class NSCache {
 public:
  explicit NSCache(std::size_t countLimit = 0) : countLimit_(countLimit) {}
  NSCache(const NSCache&) = delete;
  NSCache& operator=(const NSCache&) = delete;

  std::size_t countLimit() const { return countLimit_; }

  // Returns a copy of the value for `key` (`objectForKey:`), or nothing.
  std::optional<Value> objectForKey(const Key& key) {
    std::lock_guard lock(mutex_);
    auto it = index_.find(key);
    if (it == index_.end()) return std::nullopt;
    order_.splice(order_.begin(), order_, it->second);
    return it->second->second;
  }

  // Stores `value` under `key` (`setObject:forKey:`), replacing an earlier one.
  void setObject(Value value, const Key& key) {
    std::lock_guard lock(mutex_);
    auto it = index_.find(key);
    if (it != index_.end()) {
      it->second->second = std::move(value);
      order_.splice(order_.begin(), order_, it->second);
      return;
    }
    order_.emplace_front(key, std::move(value));
    index_.emplace(key, order_.begin());
    while (countLimit_ > 0 && order_.size() > countLimit_) {
      index_.erase(order_.back().first);
      order_.pop_back();
    }
  }

  void removeAllObjects() {
    std::lock_guard lock(mutex_);
    index_.clear();
    order_.clear();
  }

  std::size_t countForTesting() {
    std::lock_guard lock(mutex_);
    return order_.size();
  }

 private:
  using Entry = std::pair<Key, Value>;
  const std::size_t countLimit_;
  std::mutex mutex_;
  std::list<Entry> order_;
  std::unordered_map<Key, typename std::list<Entry>::iterator, Hash> index_;
};

}  // namespace Foundation
