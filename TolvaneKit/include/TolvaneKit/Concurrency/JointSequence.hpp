#pragma once

#include <cstddef>
#include <functional>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

namespace tolvane {

// A sequence that falls back to a lazily produced second list when its first
// list is used up. The fallback runs at most once, and only when a caller
// asks for an element after the first list is used up. It is its own
// iterator: iterating it (or copying it into an array) drains it. Not
// thread-safe; owned by the code that walks it.
template <class Element>
class JointSequence {
 public:
  using Fallback = std::function<std::vector<Element>()>;

  JointSequence(std::vector<Element> elements, Fallback remaining)
      : elements_(std::move(elements)), remaining_(std::move(remaining)) {}

  // Returns the next element, or nothing at the end.
  std::optional<Element> next() {
    if (index_ < elements_.size()) return elements_[index_++];
    if (!remaining_) return std::nullopt;
    // Cleared before the call, so that the fallback runs once even when it
    // throws or asks for the next element itself.
    Fallback fallback = std::exchange(remaining_, nullptr);
    elements_ = fallback();
    index_ = 0;
    if (elements_.empty()) return std::nullopt;
    return elements_[index_++];
  }

  // An input iterator over the remaining elements; advancing it calls `next()`.
  class Iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = Element;
    using difference_type = std::ptrdiff_t;
    using pointer = const Element*;
    using reference = const Element&;

    Iterator() = default;
    explicit Iterator(JointSequence* sequence) : sequence_(sequence) { advance(); }

    reference operator*() const { return *current_; }
    pointer operator->() const { return &*current_; }
    Iterator& operator++() {
      advance();
      return *this;
    }
    void operator++(int) { advance(); }
    friend bool operator==(const Iterator& lhs, const Iterator& rhs) {
      return lhs.current_.has_value() == rhs.current_.has_value();
    }

   private:
    void advance() { current_ = sequence_ ? sequence_->next() : std::nullopt; }
    JointSequence* sequence_ = nullptr;
    std::optional<Element> current_;
  };

  Iterator begin() { return Iterator(this); }
  Iterator end() { return Iterator(); }

 private:
  std::vector<Element> elements_;
  std::size_t index_ = 0;
  Fallback remaining_;
};

}  // namespace tolvane
