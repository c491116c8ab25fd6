#include "TolvaneDesktopApp/Neighbours/Placeholders.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TolvaneDesktopApp/Neighbours/NeighbourServices.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneKitTesting/Blocking.hpp"
#include "TolvaneKitTesting/MainActorLoop.hpp"
#include "TolvaneLog/Buffer.hpp"
#include "TolvaneLogTesting/RecordingSystemLog.hpp"

namespace tolvane {
namespace {

using testing::runBlocking;
using Lines = std::vector<std::string>;

class PlaceholdersTest : public ::testing::Test {
 protected:
  PlaceholdersTest() { Log::setBufferLogs(Log::BufferSettings{1000}); }

  // The records of "macos-app", first lines, with their level.
  Lines records() const {
    Lines found;
    for (const auto& entry : Log::gatherBufferedLogs()) {
      EXPECT_EQ(entry.domain->id(), "macos-app");
      EXPECT_EQ(entry.level, Log::Level::info);
      found.push_back(entry.message.substr(0, entry.message.find('\n')));
    }
    return found;
  }

  // Runs `operation` on the main actor, as launch and harmonisation do.
  template <class F>
  void onMain(F operation) {
    runBlocking(
        [operation]() -> Async<void> {
          auto running = operation();
          co_await std::move(running);
        },
        MainActor::executor());
  }

  tolvane::testing::LoggingScope logging_;
  tolvane::testing::MainActorLoop loop_;
  std::shared_ptr<PlaceholderSteps> steps_ = std::make_shared<PlaceholderSteps>();
  NeighbourServices services_ = NeighbourServices::placeholders(steps_);
};

TEST_F(PlaceholdersTest, EachStepLogsNotAvailableYetTheFirstTimeOnlyAndDoesNothing) {
  auto services = services_;
  onMain([services]() -> Async<void> {
    // A step that is not built yet, twice: logged the first time only.
    services.setRespectStageManager(true);
    services.setRespectStageManager(true);
    services.spotlightGesture->unhookInterceptor();
    auto starting = services.accessibility->start();
    co_await std::move(starting);
  });
  EXPECT_EQ(records(), (Lines{
                           "[macos-app] WindowManagement.respectStageManager not available yet",
                           "[macos-app] SpotlightGestureInterceptor.unhook() not available yet",
                           "[macos-app] XPC.Accessibility.start() not available yet",
                       }));
  EXPECT_TRUE(steps_->wasReached("WindowManagement.respectStageManager"));
  EXPECT_FALSE(steps_->wasReached("Application.setUpSentry()"));
  // Breadcrumbs only: nothing reaches the crash reporter as an event.
  EXPECT_TRUE(logging_.crashReporter().captures().empty());
}

TEST_F(PlaceholdersTest, QueriesGiveNeutralValuesWithoutARecord) {
  auto services = services_;
  onMain([services]() -> Async<void> {
    EXPECT_FALSE(services.spotlightGesture->setDockGesturePreferences(true, true));
    EXPECT_FALSE(services.accessibility->isProcessTrusted());
    EXPECT_EQ(services.makeApplicationsObserver({"/Apps"}), nullptr);
    co_return;
  });
  // Making the watchdog and the Dock's preferences are steps; the queries
  // are not.
  EXPECT_EQ(records(),
            (Lines{
                "[macos-app] SpotlightGesture.setDockGesturePreferences(spotlight:desktop:) not available yet",
                "[macos-app] FileSystemWatchdog.init(userSearchScopes:) not available yet",
            }));
}

TEST_F(PlaceholdersTest, APlaceholderRegistryFillsTheSetOnceSlot) {
  auto services = services_;
  onMain([services]() -> Async<void> {
    services.application->hotkeysRegistry().setProjectedValue(services.makeHotkeys());
    services.application->hotkeysRegistry().wrappedValue()->setUp({});
    co_return;
  });
  EXPECT_EQ(records(), (Lines{
                           "[macos-app] Hotkeys.setUp(_:) not available yet",
                       }));
}

}  // namespace
}  // namespace tolvane
