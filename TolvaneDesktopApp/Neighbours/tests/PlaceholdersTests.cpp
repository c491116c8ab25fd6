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
    services.application->setUpClipboard(true);
    services.application->setUpClipboard(false);
    services.application->setUpHyperKey(HID::Key::capsLock, true, HyperKey::QuickPressAction::triggerKey);
    services.application->setUpClipboard(true);
    auto opening = services.windows->open(FrontendIdentifier::welcome, {});
    co_await std::move(opening);
    auto again = services.windows->open(FrontendIdentifier::main, {});
    co_await std::move(again);
    auto service = services.application->autoQuitApplicationService();
    service->start();
    service->update({});
    service->start();
    EXPECT_EQ(services.application->autoQuitApplicationService(), service);
    services.setRespectStageManager(true);
    services.spotlightGesture->unhookInterceptor();
    auto starting = services.accessibility->start();
    co_await std::move(starting);
  });
  EXPECT_EQ(records(),
            (Lines{
                "[macos-app] Application.setUpClipboard(_:) not available yet",
                "[macos-app] Application.setUpHyperKey(key:includeShift:quickPressAction:) not available yet",
                "[macos-app] Application.Delegate.Windows.open(_:payload:) not available yet",
                "[macos-app] AutoQuitApplicationService.start() not available yet",
                "[macos-app] AutoQuitApplicationService.update(intervalsByBundleId:) not available yet",
                "[macos-app] WindowManagement.respectStageManager not available yet",
                "[macos-app] SpotlightGestureInterceptor.unhook() not available yet",
                "[macos-app] XPC.Accessibility.start() not available yet",
            }));
  EXPECT_TRUE(steps_->wasReached("Application.setUpClipboard(_:)"));
  EXPECT_FALSE(steps_->wasReached("Application.setUpSentry()"));
  // Breadcrumbs only: nothing reaches the crash reporter as an event.
  EXPECT_TRUE(logging_.crashReporter().captures().empty());
}

TEST_F(PlaceholdersTest, QueriesGiveNeutralValuesWithoutARecord) {
  auto services = services_;
  onMain([services]() -> Async<void> {
    auto window = services.makeMainWindow([] {});
    EXPECT_EQ(window->screen(), std::nullopt);
    EXPECT_EQ(window->shortcutSubscription(), std::nullopt);
    EXPECT_EQ(window->uiZoom(), 1);
    EXPECT_EQ(window->presentationMode(), MacOSUI::NSWindow::PresentationMode::screenContainingMouse);
    for (auto page : {WindowControllerInterface::PageWindow::aiChat, WindowControllerInterface::PageWindow::settings,
                      WindowControllerInterface::PageWindow::notes, WindowControllerInterface::PageWindow::feedback,
                      WindowControllerInterface::PageWindow::themeStudio}) {
      EXPECT_EQ(services.windows->pageWindow(page), nullptr);
    }
    EXPECT_FALSE(services.windows->isCachingWindows());
    EXPECT_FALSE(services.spotlightGesture->setDockGesturePreferences(true, true));
    EXPECT_FALSE(services.accessibility->isProcessTrusted());
    EXPECT_EQ(services.makeApplicationsObserver({"/Apps"}), nullptr);
    co_return;
  });
  // Making the window and the watchdog, and the Dock's preferences, are
  // steps; the queries are not.
  EXPECT_EQ(records(),
            (Lines{
                "[macos-app] MainWindow.init(startupTracer:) not available yet",
                "[macos-app] SpotlightGesture.setDockGesturePreferences(spotlight:desktop:) not available yet",
                "[macos-app] FileSystemWatchdog.init(userSearchScopes:) not available yet",
            }));
}

TEST_F(PlaceholdersTest, NoCachedWindowIsMadeAndASlotKeepsNothing) {
  auto services = services_;
  onMain([services]() -> Async<void> {
    using PageWindow = WindowControllerInterface::PageWindow;
    EXPECT_EQ(services.windows->makeCachedWindow(PageWindow::settings, 1, std::nullopt), nullptr);
    EXPECT_EQ(services.windows->makeCachedWindow(PageWindow::notes, 1, 1.5), nullptr);
    EXPECT_EQ(services.windows->makeCachedWindow(PageWindow::notes, 2, 1), nullptr);
    // Dropping from an empty slot is no step.
    services.windows->setPageWindow(PageWindow::aiChat, nullptr);
    EXPECT_EQ(services.windows->pageWindow(PageWindow::settings), nullptr);
    co_return;
  });
  EXPECT_EQ(records(), (Lines{
                           "[macos-app] SettingsWindow.init not available yet",
                           "[macos-app] NotesWindow.init not available yet",
                       }));
}

TEST_F(PlaceholdersTest, APlaceholderWindowAndRegistryFillTheSetOnceSlots) {
  auto services = services_;
  onMain([services]() -> Async<void> {
    EXPECT_FALSE(services.windows->hasMain());
    services.windows->setMain(services.makeMainWindow([] {}));
    services.application->hotkeysRegistry().setProjectedValue(services.makeHotkeys());
    services.windows->main()->setUiZoom(2);
    services.application->hotkeysRegistry().wrappedValue()->setUp({});
    EXPECT_TRUE(services.windows->hasMain());
    co_return;
  });
  EXPECT_EQ(records(), (Lines{
                           "[macos-app] MainWindow.init(startupTracer:) not available yet",
                           "[macos-app] MainWindow.uiZoom not available yet",
                           "[macos-app] Hotkeys.setUp(_:) not available yet",
                       }));
}

TEST(PlaceholdersDeathTest, ASecondMainWindowStopsTheProcess) {
  auto services = NeighbourServices::placeholders(std::make_shared<PlaceholderSteps>());
  services.windows->setMain(std::make_shared<PlaceholderMainWindow>(std::make_shared<PlaceholderSteps>()));
  EXPECT_DEATH(services.windows->setMain(std::make_shared<PlaceholderMainWindow>(std::make_shared<PlaceholderSteps>())),
               "Tried to set a .* variable which is alreday set");
}

}  // namespace
}  // namespace tolvane
