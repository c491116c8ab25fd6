#pragma once

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tolvane {

// A dictionary that keeps its entries in the order their keys were first
// inserted. Replacing the value of a present key keeps its position; removing
// an entry closes the gap; a removed key that is set again goes to the end.
// A plain value: copies are independent, and it has no locks.
template <class Key, class Value, class Hash = std::hash<Key>>
class OrderedDictionary {
 public:
  using Element = std::pair<Key, Value>;
  using const_iterator = typename std::vector<Element>::const_iterator;
  using iterator = typename std::vector<Element>::iterator;

  OrderedDictionary() = default;
  // Takes the pairs in order; a repeated key keeps its first position and
  // takes the last value.
  OrderedDictionary(std::initializer_list<Element> elements) {
    reserve(elements.size());
    for (const auto& element : elements) insertOrAssign(element.first, element.second);
  }

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  void reserve(std::size_t capacity) {
    entries_.reserve(capacity);
    index_.reserve(capacity);
  }

  bool contains(const Key& key) const { return index_.contains(key); }

  // Returns the value stored under `key`, or null.
  const Value* find(const Key& key) const {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &entries_[it->second].second;
  }
  Value* find(const Key& key) {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &entries_[it->second].second;
  }

  // Returns the position of `key` in entry order, or size() when absent.
  std::size_t indexOf(const Key& key) const {
    auto it = index_.find(key);
    return it == index_.end() ? entries_.size() : it->second;
  }

  // Replaces the value of a present key in place, or appends a new entry.
  // Returns true when the key was new.
  template <class V>
  bool insertOrAssign(const Key& key, V&& value) {
    if (auto it = index_.find(key); it != index_.end()) {
      entries_[it->second].second = std::forward<V>(value);
      return false;
    }
    index_.emplace(key, entries_.size());
    entries_.emplace_back(key, std::forward<V>(value));
    return true;
  }

  // Removes the entry of `key` if there is one; returns whether there was.
  bool erase(const Key& key) {
    auto it = index_.find(key);
    if (it == index_.end()) return false;
    std::size_t position = it->second;
    index_.erase(it);
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(position));
    for (std::size_t i = position; i < entries_.size(); ++i) index_[entries_[i].first] = i;
    return true;
  }

  void clear() {
    entries_.clear();
    index_.clear();
  }

  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }
  // Values may be changed through these; keys must not be.
  iterator begin() { return entries_.begin(); }
  iterator end() { return entries_.end(); }
  const Element& operator[](std::size_t position) const { return entries_[position]; }

  // Equal when the same entries stand in the same order.
  bool operator==(const OrderedDictionary& other) const { return entries_ == other.entries_; }

 private:
  std::vector<Element> entries_;
  std::unordered_map<Key, std::size_t, Hash> index_;
};

}  // namespace tolvane
