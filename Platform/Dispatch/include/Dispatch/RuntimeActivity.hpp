#pragma once

#include <atomic>
#include <cstdint>

namespace Dispatch {

namespace detail {
// The count behind `RuntimeActivity`; touched only through it.
extern std::atomic<std::int64_t> runtimeActivityCount;
}  // namespace detail

// The process-wide count of posted-but-unfinished work: every stretch a task
// executor posts and every work item of a dispatch queue holds one token from
// its post until it has run (or was dropped unrun with its executor). Tests
// read the count to tell a quiet process from one with work in flight; the
// system never reads it. Its cost is one atomic pair per stretch.
class RuntimeActivity {
 public:
  // One unit of posted work. Move-only; a moved-from token counts nothing.
  class Token {
   public:
    Token() noexcept { detail::runtimeActivityCount.fetch_add(1, std::memory_order_relaxed); }
    Token(Token&& other) noexcept : held_(other.held_) { other.held_ = false; }
    Token& operator=(Token&&) = delete;
    Token(const Token&) = delete;
    Token& operator=(const Token&) = delete;
    // Release: what the work did is visible to a reader that sees the count
    // drop.
    ~Token() {
      if (held_) detail::runtimeActivityCount.fetch_sub(1, std::memory_order_release);
    }

   private:
    bool held_ = true;
  };

  // Returns how much posted work has not finished yet.
  static std::int64_t pending() noexcept { return detail::runtimeActivityCount.load(std::memory_order_acquire); }
};

}  // namespace Dispatch
