#pragma once

// Memory for the short-lived pieces of one coding call (the decoder's tree,
// the encoder's texts): a block on the caller's stack first, then blocks
// from the heap, all given back when the call ends. Taking memory is a
// pointer bump; nothing is given back one piece at a time. The largest heap
// block of a call is kept for the thread's next call (up to a bound), so
// that calls of a steady size take none from the heap and find it warm.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <vector>

namespace tolvane::coding_detail {

class CallArena {
 public:
  CallArena(void* buffer, std::size_t size)
      : next_(reinterpret_cast<std::uintptr_t>(buffer)), end_(next_ + size) {}  // NOLINT: addresses as numbers
  CallArena(const CallArena&) = delete;
  CallArena& operator=(const CallArena&) = delete;
  ~CallArena() {
    Spare* spare = spareBlock();
    if (spare && largest_ && largestSize_ <= kMaximumSpare && largestSize_ > spare->size) {
      spare->block = std::move(blocks_[*largest_]);
      spare->size = largestSize_;
    }
  }

  // `alignment` is a power of two.
  void* allocate(std::size_t size, std::size_t alignment) {
    const std::uintptr_t place = (next_ + alignment - 1) & ~(std::uintptr_t{alignment} - 1);
    if (place > end_ || end_ - place < size) return grow(size, alignment);
    next_ = place + size;
    return reinterpret_cast<void*>(place);  // NOLINT: addresses as numbers
  }

 private:
  // A thread's block kept from its last call; threads never share it. A
  // call made while the thread ends, after its block is gone, keeps none.
  struct Spare {
    std::unique_ptr<unsigned char[]> block;
    std::size_t size = 0;
    Spare() = default;
    Spare(const Spare&) = delete;
    Spare& operator=(const Spare&) = delete;
    ~Spare() { spareGone() = true; }
  };
  static bool& spareGone() {
    thread_local bool gone = false;
    return gone;
  }
  static Spare* spareBlock() {
    if (spareGone()) return nullptr;
    thread_local Spare spare;
    return &spare;
  }
  static constexpr std::size_t kMaximumSpare = std::size_t{1} << 20U;

  void* grow(std::size_t size, std::size_t alignment) {
    blockSize_ = std::max(blockSize_ * 2, size + alignment);
    Spare* spare = spareBlock();
    if (spare && spare->block && spare->size >= blockSize_) {
      blockSize_ = spare->size;
      spare->size = 0;
      blocks_.push_back(std::move(spare->block));
    } else {
      // Left uninitialised: every piece is written before it is read, and
      // clearing large blocks would cost more than the coding itself.
      blocks_.push_back(std::make_unique_for_overwrite<unsigned char[]>(blockSize_));
    }
    if (blockSize_ > largestSize_) {
      largest_ = blocks_.size() - 1;
      largestSize_ = blockSize_;
    }
    next_ = reinterpret_cast<std::uintptr_t>(blocks_.back().get());  // NOLINT: addresses as numbers
    end_ = next_ + blockSize_;
    return allocate(size, alignment);
  }

  std::uintptr_t next_;
  std::uintptr_t end_;
  std::size_t blockSize_ = 4096;
  std::vector<std::unique_ptr<unsigned char[]>> blocks_;
  // The largest block, which the thread keeps.
  std::optional<std::size_t> largest_;
  std::size_t largestSize_ = 0;
};

// A standard allocator over a call arena, for the call's vectors.
template <class T>
struct CallArenaAllocator {
  using value_type = T;

  explicit CallArenaAllocator(CallArena& arena) : arena(&arena) {}
  template <class U>
  CallArenaAllocator(const CallArenaAllocator<U>& other)
      : arena(other.arena) {}  // NOLINT: converting, as allocators are

  // T may itself be a pointer (a hash table's buckets).
  T* allocate(std::size_t count) {
    if (count > static_cast<std::size_t>(-1) / sizeof(T)) {  // NOLINT(bugprone-sizeof-expression)
      throw std::bad_array_new_length();
    }
    return static_cast<T*>(arena->allocate(count * sizeof(T), alignof(T)));  // NOLINT(bugprone-sizeof-expression)
  }
  void deallocate(T*, std::size_t) noexcept {}

  template <class U>
  bool operator==(const CallArenaAllocator<U>& other) const {
    return arena == other.arena;
  }

  CallArena* arena;
};

}  // namespace tolvane::coding_detail
