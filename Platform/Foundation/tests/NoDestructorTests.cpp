/*
 * Checks that the wrapper builds its value once, on first use, and leaves it undestroyed when the
 * process exits. A value whose destructor changes the exit status makes destruction visible, and a
 * plain static of the same type proves that the signal works. The exit checks run in child
 * processes, so they leave the construction count of the test process alone.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <latch>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "Foundation/NoDestructor.hpp"

namespace {

// Counts its constructions; its destructor ends the process with code 3,
// so that a destruction at exit shows in the exit status.
std::atomic<int> noDestructorConstructions{0};

struct ExitRecorder {
  explicit ExitRecorder(std::string text) : text(std::move(text)) { noDestructorConstructions.fetch_add(1); }
  // Ends the process at once with this code, overriding the 0 passed to std::exit.
  ~ExitRecorder() { std::_Exit(3); }
  std::string text;
};

ExitRecorder& sharedRecorder() {
  // The language initialises a local static once even when several threads arrive together; the
  // others wait for it.
  static Foundation::NoDestructor<ExitRecorder> recorder("made once");
  return *recorder;
}

// The same value as a plain static: the control that shows a destruction
// at exit would be seen.
ExitRecorder& destroyedRecorder() {
  static ExitRecorder recorder("destroyed at exit");
  return recorder;
}

TEST(NoDestructorTest, IsBuiltOnceOnFirstUseWhenManyThreadsAskAtOnce) {
  EXPECT_EQ(noDestructorConstructions.load(), 0) << "nothing is built before the first use";
  constexpr int kThreads = 8;
  // Holds the threads until all eight have arrived, so that their first calls overlap as much as
  // possible.
  std::latch start(kThreads);
  std::vector<ExitRecorder*> seen(kThreads, nullptr);
  std::vector<std::thread> threads;
  for (int index = 0; index < kThreads; ++index) {
    threads.emplace_back([&start, &seen, index] {
      start.arrive_and_wait();
      // Each thread writes its own slot and the vector is never resized, so no lock is needed.
      seen[index] = &sharedRecorder();
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(noDestructorConstructions.load(), 1);
  for (auto* value : seen) EXPECT_EQ(value, &sharedRecorder());
  EXPECT_EQ(sharedRecorder().text, "made once");
}

TEST(NoDestructorDeathTest, TheValueIsNeverDestroyedAtExit) {
  EXPECT_EXIT(
      {
        sharedRecorder();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(
      {
        destroyedRecorder();
        std::exit(0);
      },
      ::testing::ExitedWithCode(3), "");
}

TEST(NoDestructorTest, BuildsFromArgumentsOrABracedList) {
  static const Foundation::NoDestructor<std::map<std::string, int>> table({{"one", 1}, {"two", 2}});
  EXPECT_EQ(table->size(), 2U);
  EXPECT_EQ(table->at("two"), 2);
  // The arguments reach the string's count constructor, giving "aaa" before the append.
  static Foundation::NoDestructor<std::string> text(3, 'a');
  *text += "b";
  EXPECT_EQ(*text, "aaab");
  static Foundation::NoDestructor<std::vector<int>> empty;
  EXPECT_TRUE(empty->empty());
}

}  // namespace
