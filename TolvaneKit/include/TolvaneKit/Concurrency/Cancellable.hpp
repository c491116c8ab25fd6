#pragma once

#include <cstddef>
#include <functional>
#include <memory>

namespace tolvane {

// Anything that can be cancelled.
class Cancellable {
 public:
  virtual ~Cancellable() = default;
  virtual void cancel() = 0;
};

// A cancellable object compared and hashed by identity (its address). Held
// by `shared_ptr`.
class CancellableReference : public Cancellable {
 public:
  CancellableReference() = default;
  CancellableReference(const CancellableReference&) = delete;
  CancellableReference& operator=(const CancellableReference&) = delete;

  bool operator==(const CancellableReference& other) const { return this == &other; }
  std::size_t hashValue() const { return std::hash<const void*>{}(this); }
};

}  // namespace tolvane
