/*
 * Checks how a slot hands out its current process pool, keeps a spare one and swaps the two. The
 * pools come from a maker function that the fixture supplies, which counts its calls and can be
 * told to fail once. Comparing pool addresses and the number of pools made shows whether a pool
 * was reused or created.
 */
#include "TolvaneDesktopApp/WebViewHost/SharedWebProcessPool.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "SimulatedDesktopTesting/DesktopFixture.hpp"
#include "TolvaneKit/Concurrency/TaskTimeout.hpp"
#include "WebKit/WKProcessPool.hpp"

namespace tolvane {
namespace {

class SharedWebProcessPoolTests : public SimulatedDesktop::testing::DesktopFixture {
 protected:
  // The maker captures the fixture, so a slot must not outlive the test. The final true is the
  // value the maker receives as its argument.
  SharedWebProcessPool makeSlot() {
    return SharedWebProcessPool(
        [this](bool single) {
          singleFlags_.push_back(single);
          // The flag is recorded before the failure, so singleFlags_ counts attempts while made_
          // counts successes. failNext_ clears itself, so the attempt after a failure succeeds.
          if (failNext_) {
            failNext_ = false;
            throw TimeoutError();
          }
          made_.push_back(std::make_shared<WebKit::WKProcessPool>());
          return made_.back();
        },
        true);
  }
  std::vector<SharedWebProcessPool::Pool> made_;
  std::vector<bool> singleFlags_;
  bool failNext_ = false;
};

TEST_F(SharedWebProcessPoolTests, thePoolIsMadeOnceOnFirstRead) {
  auto slot = makeSlot();
  EXPECT_TRUE(made_.empty());
  auto first = slot.pool();
  EXPECT_EQ(slot.pool(), first);
  ASSERT_EQ(made_.size(), 1U);
  EXPECT_EQ(singleFlags_, std::vector<bool>{true});
}

// With A the original pool, the first rotation makes B and returns A. Replacing with A puts B
// aside, and the second rotation returns A and brings B back, so two pools are made in all.
TEST_F(SharedWebProcessPoolTests, rotateReplaceRotateReusesThePoolOfTheFirstRotation) {
  auto slot = makeSlot();
  auto original = slot.pool();
  auto previous = slot.rotate();
  EXPECT_EQ(previous, original);
  auto fresh = slot.pool();
  EXPECT_NE(fresh, original);
  slot.replace(previous);
  EXPECT_EQ(slot.pool(), original);
  EXPECT_EQ(slot.rotate(), original);
  EXPECT_EQ(slot.pool(), fresh);
  EXPECT_EQ(made_.size(), 2U);
}

// The second rotation takes the spare instead of calling the maker, which is why the count stays
// at two.
TEST_F(SharedWebProcessPoolTests, rotatingTwiceMakesTheFirstPoolCurrentAgain) {
  auto slot = makeSlot();
  auto original = slot.pool();
  auto first = slot.rotate();
  auto rotated = slot.pool();
  auto second = slot.rotate();
  EXPECT_EQ(first, original);
  EXPECT_EQ(second, rotated);
  EXPECT_EQ(slot.pool(), original);
  EXPECT_EQ(made_.size(), 2U);
}

TEST_F(SharedWebProcessPoolTests, aFailedCreationStaysUntilARotationReplacesIt) {
  auto slot = makeSlot();
  failNext_ = true;
  EXPECT_THROW(slot.pool(), TimeoutError);
  // Not retried.
  EXPECT_THROW(slot.pool(), TimeoutError);
  // One attempt for two reads: the failure itself is remembered and thrown again.
  EXPECT_EQ(singleFlags_.size(), 1U);
  auto previous = slot.rotate();
  // The failed creation left no pool to hand back, so there is nothing to keep as a spare either.
  EXPECT_EQ(previous, nullptr);
  ASSERT_EQ(made_.size(), 1U);
  EXPECT_EQ(slot.pool(), made_[0]);
  EXPECT_EQ(slot.spare(), nullptr);
}

TEST_F(SharedWebProcessPoolTests, aRotationWhoseCreationFailsChangesNothing) {
  auto slot = makeSlot();
  auto original = slot.pool();
  failNext_ = true;
  EXPECT_THROW(slot.rotate(), TimeoutError);
  EXPECT_EQ(slot.pool(), original);
  // The current pool must not be moved aside before its replacement exists.
  EXPECT_EQ(slot.spare(), nullptr);
}

TEST_F(SharedWebProcessPoolTests, replacingWithNothingDoesNothing) {
  auto slot = makeSlot();
  auto original = slot.pool();
  slot.replace(nullptr);
  EXPECT_EQ(slot.pool(), original);
  EXPECT_EQ(slot.spare(), nullptr);
}

}  // namespace
}  // namespace tolvane
