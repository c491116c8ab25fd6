#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Foundation/Geometry.hpp"
#include "Foundation/OSAllocatedUnfairLock.hpp"
#include "TolvaneFoundation/OptionSet+Removing.hpp"

namespace {

// A small option set of bits, shaped like the system's option sets.
struct Options {
  std::uint8_t rawValue = 0;
  std::optional<Options> remove(Options member) {
    Options removed{static_cast<std::uint8_t>(rawValue & member.rawValue)};
    rawValue = static_cast<std::uint8_t>(rawValue & ~member.rawValue);
    if (removed.rawValue == 0) return std::nullopt;
    return removed;
  }
  bool operator==(const Options&) const = default;
};

TEST(OptionSetRemovingTest, GivesACopyWithoutTheMemberAndLeavesTheSetAlone) {
  struct Case {
    std::uint8_t set, member, expected;
  };
  for (auto [set, member, expected] :
       {Case{0b111, 0b010, 0b101}, Case{0b101, 0b010, 0b101}, Case{0b011, 0b011, 0}, Case{0, 0b1, 0}}) {
    Options options{set};
    EXPECT_EQ(tolvane::removing(options, Options{member}), Options{expected});
    EXPECT_EQ(options, Options{set});
  }
}

TEST(NSRangeTest, IsEmptyOnlyWhenItsLengthIsZero) {
  EXPECT_TRUE((Foundation::NSRange{0, 0}.isEmpty()));
  EXPECT_TRUE((Foundation::NSRange{42, 0}.isEmpty()));
  EXPECT_FALSE((Foundation::NSRange{0, 1}.isEmpty()));
}

TEST(OSAllocatedUnfairLockTest, AnOptionalStateStartsEmptyAndCopiesShareIt) {
  auto lock = os::makeOptionalUnfairLock<std::string>();
  EXPECT_FALSE(lock.withLock([](std::optional<std::string>& state) { return state.has_value(); }));
  auto copy = lock;
  copy.withLock([](std::optional<std::string>& state) { state = "set"; });
  EXPECT_EQ(lock.withLock([](std::optional<std::string>& state) { return *state; }), "set");
}

TEST(OSAllocatedUnfairLockTest, UpdatesFromManyThreadsAreNotLost) {
  os::OSAllocatedUnfairLock<int> lock(0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([lock] {
      for (int i = 0; i < 1000; ++i) lock.withLock([](int& count) { ++count; });
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(lock.withLock([](int& count) { return count; }), 4000);
}

}  // namespace
