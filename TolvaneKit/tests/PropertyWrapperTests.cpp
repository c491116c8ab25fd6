/*
 * Checks value wrappers that guard what they hold: clamping into a range, setting once, refusing
 * or hiding empty text, and forgetting a value after a time. Broken preconditions stop the
 * process, so those cases are death tests that match the message. The expiry tests share a fixture
 * with a manual clock; they wait until the expiry task is asleep on that clock before advancing
 * it, so that the advance acts on a sleep that has already begun.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "TolvaneKit/Values/Clamp.hpp"
#include "TolvaneKit/Values/Expire.hpp"
#include "TolvaneKit/Values/Filled.hpp"
#include "TolvaneKit/Values/Single.hpp"
#include "TolvaneKitTesting/Blocking.hpp"
#include "TolvaneKitTesting/ManualClock.hpp"

using namespace tolvane;
using namespace std::chrono_literals;
using tolvane::testing::ManualClock;

namespace {

// stored is what must be read back for input, both after construction and after a later write.
struct ClampCase {
  double input;
  double stored;
};

class ClosedClampTest : public ::testing::TestWithParam<ClampCase> {};

TEST_P(ClosedClampTest, KeepsTheValueInsideTheRange) {
  Clamp<double> value(GetParam().input, ClosedRange<double>(0, 1));
  EXPECT_EQ(value.wrappedValue(), GetParam().stored);
  // Starts inside the range, so a wrong result here comes from the setter and not from the
  // constructor.
  Clamp<double> written(0.5, ClosedRange<double>(0, 1));
  written.setWrappedValue(GetParam().input);
  EXPECT_EQ(written.wrappedValue(), GetParam().stored);
}

INSTANTIATE_TEST_SUITE_P(Table, ClosedClampTest,
                         ::testing::Values(ClampCase{-3, 0}, ClampCase{7, 1}, ClampCase{0.25, 0.25},
                                           ClampCase{1.7, 1}));

TEST(ClampTest, NotANumberStaysAsItIs) {
  Clamp<double> value(NAN, ClosedRange<double>(0, 1));
  // NaN compares false with both bounds, so it is neither too low nor too high and passes through.
  // EXPECT_EQ would not do here, because NaN is not equal to itself.
  EXPECT_TRUE(std::isnan(value.wrappedValue()));
}

TEST(ClampTest, OneSidedRangesAndOptionals) {
  Clamp<int> from(12, PartialRangeFrom<int>{10});
  EXPECT_EQ(from.wrappedValue(), 12);
  from.setWrappedValue(3);
  EXPECT_EQ(from.wrappedValue(), 10);
  Clamp<int> through(3, PartialRangeThrough<int>{10});
  EXPECT_EQ(through.wrappedValue(), 3);
  // The clamp is applied after the change: 3 + 9 gives 12, which is cut to 10.
  through.modify([](int& value) { value += 9; });
  EXPECT_EQ(through.wrappedValue(), 10);
  // An absent value has nothing to clamp and stays absent, while a present one is held to the
  // range, so 500 becomes 180.
  Clamp<std::optional<double>> timeout(std::nullopt, ClosedRange<double>(0.2, 180));
  EXPECT_EQ(timeout.wrappedValue(), std::nullopt);
  timeout.setWrappedValue(500.0);
  EXPECT_EQ(timeout.wrappedValue(), 180.0);
  EXPECT_EQ(clamped(5, ClosedRange<int>(0, 3)), 3);
}

TEST(ClampDeathTest, InvertedRangeStopsTheProcess) {
  EXPECT_DEATH(ClosedRange<int>(3, 1), "Range requires lowerBound <= upperBound");
}

TEST(SingleTest, IsSetOnceAndThenReadable) {
  Single<int> single;
  EXPECT_EQ(single.optionalValue(), std::nullopt);
  single.setProjectedValue(4);
  EXPECT_EQ(single.wrappedValue(), 4);
  EXPECT_EQ(single.projectedValue(), 4);
  EXPECT_EQ(single.optionalValue(), 4);
}

TEST(SingleTest, NamesItsTypeWithTheSharedTypeNames) {
  // Names are Swift spellings chosen by the C++ type: long reads Int, int reads Int32, and nested
  // types are spelled out in full.
  EXPECT_EQ(Single<long>::typeName(), "Single<Int>");
  EXPECT_EQ(Single<int>::typeName(), "Single<Int32>");
  EXPECT_EQ(Single<std::optional<std::vector<std::string>>>::typeName(), "Single<Optional<Array<String>>>");
  EXPECT_EQ(Single<Single<double>>::typeName(), "Single<Single<Double>>");
  EXPECT_EQ(typeNameInfo<Single<bool>>().qualifiedName, "TolvaneKit.Single<Swift.Bool>");
}

TEST(SingleDeathTest, ReadingUnsetOrSettingTwiceStopsTheProcessNamingTheFile) {
  EXPECT_DEATH(Single<long>().wrappedValue(),
               "TolvaneKit/Single:[0-9]+: Fatal error: Tried to accessed a Single<Int> variable which hasn't been set");
  auto setTwice = [] {
    // The constructor argument already counts as the first set, so the one setProjectedValue()
    // call below is the second and stops the process.
    Single<std::string> single(std::string("a"));
    single.setProjectedValue("b");
  };
  EXPECT_DEATH(setTwice(), "Tried to set a Single<String> variable which is alreday set");
}

TEST(FilledTest, ProjectsAbsentForEmptyText) {
  // Building from empty text is allowed, and the projected value then reports it as absent.
  // Reading wrappedValue() is what stops the process.
  Filled<> empty("");
  EXPECT_EQ(empty.projectedValue(), std::nullopt);
  Filled<> letter("a");
  EXPECT_EQ(letter.wrappedValue(), "a");
  EXPECT_EQ(letter.projectedValue(), "a");
}

TEST(FilledDeathTest, ReadingEmptyTextStopsTheProcess) {
  EXPECT_DEATH(Filled<>("").wrappedValue(), "TolvaneKit/Filled:[0-9]+: Fatal error: String cannot be empty");
}

TEST(NilOnEmptyTest, OnlyEmptinessCounts) {
  EXPECT_EQ(NilOnEmpty<>("").wrappedValue(), std::nullopt);
  EXPECT_EQ(NilOnEmpty<>().wrappedValue(), std::nullopt);
  // A space is content; nothing is trimmed.
  EXPECT_EQ(NilOnEmpty<>(" ").wrappedValue(), " ");
  NilOnEmpty<> changed("ab");
  // The stored text is cleared in place, and emptiness is judged again afterwards, so the value
  // ends up absent and not as an empty string.
  changed.modify([](std::optional<std::string>& value) { value->clear(); });
  EXPECT_EQ(changed.value, std::nullopt);
}

// Gives tests an empty wrapper with a lifetime of one second. clock_ has to be declared before
// expire_, because members are initialised in that order and expire_ is built from the clock.
class ExpireTest : public ::testing::Test {
 protected:
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
  std::shared_ptr<Expire<int>> expire_ = Expire<int>::make(std::nullopt, clock_, 1s);
};

TEST_F(ExpireTest, ValueClearsItselfAfterTheDuration) {
  expire_->setWrappedValue(1);
  ASSERT_TRUE(clock_->waitForSleepers(1));
  // Two steps of 500 ms: the value must survive the first and go after the second, when the full
  // second is reached.
  clock_->advance(500ms);
  EXPECT_EQ(expire_->wrappedValue(), 1);
  clock_->advance(500ms);
  // The expiry task clears the value once it has woken.
  EXPECT_TRUE(tolvane::testing::waitUntil([this] { return !expire_->wrappedValue(); }));
}

TEST_F(ExpireTest, WritingAgainRestartsTheTime) {
  expire_->setWrappedValue(1);
  ASSERT_TRUE(clock_->waitForSleepers(1));
  clock_->advance(500ms);
  expire_->setWrappedValue(2);
  ASSERT_TRUE(clock_->waitForSleepers(1));
  clock_->advance(500ms);  // the first deadline: the cancelled task clears nothing
  EXPECT_EQ(expire_->wrappedValue(), 2);
  // The sleeper that remains belongs to 2. Its second counts from the write at 500 ms, so it would
  // end at 1500 ms, and the clock stands at 1000 ms.
  EXPECT_EQ(clock_->sleeperCount(), 1u);
}

TEST_F(ExpireTest, WritingAbsentClearsAtOnceAndCancelsTheExpiry) {
  expire_->setWrappedValue(1);
  ASSERT_TRUE(clock_->waitForSleepers(1));
  expire_->setWrappedValue(std::nullopt);
  EXPECT_EQ(expire_->wrappedValue(), std::nullopt);
  // The value is gone at once, but the cancelled task leaves its sleep on its own thread's time,
  // so the test polls for that.
  EXPECT_TRUE(tolvane::testing::waitUntil([this] { return clock_->sleeperCount() == 0; }));
}

TEST_F(ExpireTest, DestroyingTheWrapperCancelsItsTask) {
  expire_->setWrappedValue(1);
  ASSERT_TRUE(clock_->waitForSleepers(1));
  // This must destroy the wrapper although its task is asleep, so a sleeping task may not be an
  // owner. If it were, the wrapper would live on until the deadline.
  expire_.reset();
  EXPECT_TRUE(tolvane::testing::waitUntil([this] { return clock_->sleeperCount() == 0; }));
}

// An expiry that wakes while a writer holds the lock finds a newer value
// and leaves it alone. The expiry task holds the wrapper (a second owner)
// from its wake-up until it has taken the lock and finished.
TEST_F(ExpireTest, StaleExpiryNeverClearsANewerValue) {
  expire_->setWrappedValue(1);
  ASSERT_TRUE(clock_->waitForSleepers(1));
  expire_->modify([this](std::optional<int>& value) {
    clock_->advance(1s);
    EXPECT_TRUE(tolvane::testing::waitUntil([this] { return expire_.use_count() == 2; }));
    // Written after the task for 1 has woken but before it can take the lock, so the task finds 2
    // in place of the value it was started for.
    value = 2;
  });
  // One owner again means that the old task has finished. Without this wait the next check could
  // pass merely because the task had not run yet.
  EXPECT_TRUE(tolvane::testing::waitUntil([this] { return expire_.use_count() == 1; }));
  EXPECT_EQ(expire_->wrappedValue(), 2);
  EXPECT_TRUE(clock_->waitForSleepers(1));  // the expiry of 2
}

TEST(ExpireDeathTest, DurationMustBePositive) {
  EXPECT_DEATH(Expire<int>::make(1, std::chrono::seconds(0)), "Expire duration must be greater than zero");
}

}  // namespace
