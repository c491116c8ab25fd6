/*
 * Checks that the respect-Stage-Manager flag is false before a write and then keeps the last value
 * set, running its reads and writes as coroutines on the main actor, and that a write from outside
 * that actor ends the process.
 */
#include "TolvaneDesktopApp/WindowManagement/WindowManagement+StageManager.hpp"

#include <gtest/gtest.h>

#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneKitTesting/Blocking.hpp"
#include "TolvaneKitTesting/MainActorLoop.hpp"

namespace tolvane {
namespace {

using testing::runBlocking;

TEST(WindowManagementRespectStageManagerTest, IsFalseAtStartAndKeepsWhatTheMainActorSets) {
  tolvane::testing::MainActorLoop loop;
  auto onMain = [](auto operation) {
    return runBlocking(
        [operation]() -> Async<bool> {
          operation();
          co_return WindowManagement::respectStageManager();
        },
        MainActor::executor());
  };
  EXPECT_FALSE(onMain([] {}));
  EXPECT_TRUE(onMain([] { WindowManagement::setRespectStageManager(true); }));
  EXPECT_TRUE(onMain([] {}));
  // This last write also puts the flag back to its starting value, so repeating the test in one
  // process still passes its first check.
  EXPECT_FALSE(onMain([] { WindowManagement::setRespectStageManager(false); }));
}

TEST(WindowManagementRespectStageManagerDeathTest, OffTheMainActorStopsTheProcess) {
  EXPECT_DEATH(WindowManagement::setRespectStageManager(true), "Expected same executor as MainActor");
}

}  // namespace
}  // namespace tolvane
