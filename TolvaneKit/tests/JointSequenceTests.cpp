/*
 * Drives a JointSequence through next() and through its iterators to pin down when the fallback
 * runs: after the given first elements are used up, and at most once, even when it returns nothing
 * or throws. Iterators and next() draw from the same sequence, so elements taken one way are gone
 * for the other. Counters and a flag captured by reference record whether the fallback ran.
 */
#include <gtest/gtest.h>

#include <vector>

#include "TolvaneKit/Concurrency/JointSequence.hpp"

using namespace tolvane;

namespace {

TEST(JointSequenceTest, FallsBackOnceAfterTheFirstElements) {
  int calls = 0;
  JointSequence<int> sequence({1, 2}, [&] {
    ++calls;
    return std::vector<int>{3};
  });
  EXPECT_EQ(sequence.next(), 1);
  EXPECT_EQ(sequence.next(), 2);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(sequence.next(), 3);
  EXPECT_EQ(sequence.next(), std::nullopt);
  EXPECT_EQ(sequence.next(), std::nullopt);
  EXPECT_EQ(calls, 1);
}

TEST(JointSequenceTest, AnEmptyFallbackEndsTheSequence) {
  int calls = 0;
  JointSequence<int> sequence({1, 2}, [&] {
    ++calls;
    return std::vector<int>{};
  });
  EXPECT_EQ(std::vector<int>(sequence.begin(), sequence.end()), (std::vector<int>{1, 2}));
  EXPECT_EQ(sequence.next(), std::nullopt);
  EXPECT_EQ(calls, 1);
}

TEST(JointSequenceTest, TakingOnlyTheFirstElementNeverRunsTheFallback) {
  bool ran = false;
  JointSequence<int> sequence({1, 2}, [&] {
    ran = true;
    return std::vector<int>{3};
  });
  for (int element : sequence) {
    EXPECT_EQ(element, 1);
    break;
  }
  EXPECT_FALSE(ran);
}

TEST(JointSequenceTest, IteratingDrainsTheSequence) {
  JointSequence<int> sequence({}, [] { return std::vector<int>{4, 5}; });
  std::vector<int> drained;
  for (int element : sequence) drained.push_back(element);
  EXPECT_EQ(drained, (std::vector<int>{4, 5}));
  EXPECT_EQ(sequence.begin(), sequence.end());
}

TEST(JointSequenceTest, AThrowingFallbackDoesNotRunAgain) {
  int calls = 0;
  JointSequence<int> sequence({}, [&]() -> std::vector<int> {
    ++calls;
    throw std::runtime_error("unreadable");
  });
  // The throw leaves the sequence at its end, so the second next() returns an empty result instead
  // of trying the fallback again.
  EXPECT_THROW(sequence.next(), std::runtime_error);
  EXPECT_EQ(sequence.next(), std::nullopt);
  EXPECT_EQ(calls, 1);
}

}  // namespace
