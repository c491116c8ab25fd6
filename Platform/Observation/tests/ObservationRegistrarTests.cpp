/*
 * Exercises change tracking through a small model whose getter reports reads and whose setters
 * wrap their writes, with handlers that run synchronously inside the setter.
 */
#include <gtest/gtest.h>

#include "Observation/ObservationRegistrar.hpp"

namespace {

using Observation::ObservationRegistrar;
using Observation::withObservationTracking;

// An observable object with two properties.
struct Model {
  ObservationRegistrar registrar;
  int count = 0;
  int other = 0;
  int readCount() const {
    registrar.access("count");
    return count;
  }
  void setCount(int value) {
    registrar.withMutation("count", [&] { count = value; });
  }
  void setOther(int value) {
    registrar.withMutation("other", [&] { other = value; });
  }
};

TEST(ObservationRegistrarTest, AChangeOfAReadPropertyTellsTheTrackingOnceBeforeTheChange) {
  Model model;
  std::vector<int> seen;
  // The handler reads `count` directly, so it records the value held when it is called.
  int result = withObservationTracking([&] { return model.readCount(); }, [&] { seen.push_back(model.count); });
  EXPECT_EQ(result, 0);
  model.setOther(1);
  EXPECT_TRUE(seen.empty());
  model.setCount(5);
  // The change to 5 removed the tracking, so this one tells nobody and `seen` keeps just the 0
  // from before it.
  model.setCount(6);
  EXPECT_EQ(seen, std::vector<int>{0});
}

TEST(ObservationRegistrarTest, ReadsOutsideATrackingAreNotRecorded) {
  Model model;
  int told = 0;
  (void)model.readCount();
  withObservationTracking([] {}, [&] { ++told; });
  model.setCount(1);
  EXPECT_EQ(told, 0);
}

}  // namespace
