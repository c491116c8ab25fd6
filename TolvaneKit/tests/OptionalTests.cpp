/*
 * Checks free functions that query, fill, empty and chain over std::optional. Many tests pair a
 * callback with a counter or a flag, so they prove both the result and whether the callback ran at
 * all: a factory must stay idle when a value is present, and an action must run just for its own
 * case. Factories that throw are tried too, to show that the optional stays empty when creation or
 * set-up fails.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "TolvaneKit/Values/Optional.hpp"

using namespace tolvane;

namespace {

TEST(OptionalTest, TellsNoneFromSome) {
  EXPECT_TRUE(isNone(std::optional<int>{}));
  EXPECT_FALSE(isSome(std::optional<int>{}));
  // Zero is a present value: presence is tested, not the truth of the content.
  EXPECT_TRUE(isSome(std::optional<int>{0}));
}

TEST(OptionalTest, OrThrowMakesTheErrorOnlyWhenAbsent) {
  int made = 0;
  auto makeError = [&] {
    ++made;
    return std::runtime_error("missing");
  };
  EXPECT_EQ(orThrow(std::optional<int>{4}, makeError), 4);
  // Still 0, so no error object is built on the path that has a value.
  EXPECT_EQ(made, 0);
  EXPECT_THROW(orThrow(std::optional<int>{}, makeError), std::runtime_error);
  EXPECT_EQ(made, 1);
}

TEST(OptionalTest, AssignIfNone) {
  bool evaluated = false;
  std::optional<int> present = 1;
  assignIfNone(present, [&] {
    evaluated = true;
    return std::optional<int>{2};
  });
  EXPECT_EQ(present, 1);
  EXPECT_FALSE(evaluated);

  std::optional<int> absent;
  // The factory returns an optional itself and may therefore decline. The target then stays absent
  // and a later call can still fill it.
  assignIfNone(absent, [] { return std::optional<int>{}; });
  EXPECT_EQ(absent, std::nullopt);
  assignIfNone(absent, [] { return std::optional<int>{3}; });
  EXPECT_EQ(absent, 3);
}

TEST(OptionalTest, OnNoneAndOnSomeRunByCaseAndChain) {
  std::vector<std::string> calls;
  std::optional<int> value = 5;
  auto& same = onNone(onSome(value, [&](int v) { calls.push_back("some " + std::to_string(v)); }),
                      [&] { calls.push_back("none"); });
  // Both functions hand back their lvalue argument by reference, so the chain ends at value itself
  // and not at a copy.
  EXPECT_EQ(&same, &value);
  onSome(onNone(std::optional<int>{}, [&] { calls.push_back("none"); }), [&](int) { calls.push_back("some"); });
  EXPECT_EQ(calls, (std::vector<std::string>{"some 5", "none"}));
}

TEST(OptionalTest, UnsetMovesTheValueOut) {
  std::optional<std::unique_ptr<int>> value = std::make_unique<int>(7);
  int seen = 0;
  bool wasEmptyDuringAction = false;
  // The action takes the move-only pointer by value, so it becomes the owner. The optional must
  // already be empty at this point, which matters to an action that looks at it or fills it again.
  unset(value, [&](std::unique_ptr<int> owned) {
    seen = *owned;
    wasEmptyDuringAction = !value.has_value();
  });
  EXPECT_EQ(seen, 7);
  EXPECT_TRUE(wasEmptyDuringAction);
  EXPECT_FALSE(value);
  bool ran = false;
  unset(value, [&](std::unique_ptr<int>) { ran = true; });
  EXPECT_FALSE(ran);
}

TEST(OptionalTest, SetCreatesOnceAndStaysAbsentWhenCreationFails) {
  std::optional<std::string> value;
  int calls = 0;
  // The failing factory counts as the first call and leaves the value absent, so the next set()
  // runs its factory as the second. The third set() finds "made" and skips its factory, which
  // gives 2 at the end.
  EXPECT_THROW(set(value,
                   [&]() -> std::string {
                     ++calls;
                     throw std::runtime_error("cannot make");
                   }),
               std::runtime_error);
  EXPECT_FALSE(value);
  std::string& made = set(value, [&] {
    ++calls;
    return std::string("made");
  });
  EXPECT_EQ(made, "made");
  // The returned reference points into the optional, so a caller can change the stored value
  // through it.
  EXPECT_EQ(&made, &*value);
  EXPECT_EQ(set(value,
                [&] {
                  ++calls;
                  return std::string("again");
                }),
            "made");
  EXPECT_EQ(calls, 2);
}

TEST(OptionalTest, SetWithOperationStoresOnlyAFinishedValue) {
  std::optional<std::vector<int>> value;
  // The operation throws after it has already pushed 2. The optional must still be empty, so that
  // no half-prepared vector becomes visible.
  EXPECT_THROW(set(
                   value, [] { return std::vector<int>{1}; },
                   [](std::vector<int>& v) {
                     v.push_back(2);
                     throw std::runtime_error("set-up failed");
                   }),
               std::runtime_error);
  EXPECT_FALSE(value);
  set(
      value, [] { return std::vector<int>{1}; }, [](std::vector<int>& v) { v.push_back(2); });
  EXPECT_EQ(value, (std::vector<int>{1, 2}));
  // One flag serves both callbacks: with a value present, neither the factory nor the operation
  // may run.
  bool ran = false;
  set(
      value,
      [&] {
        ran = true;
        return std::vector<int>{};
      },
      [&](std::vector<int>&) { ran = true; });
  EXPECT_FALSE(ran);
}

}  // namespace
