/*
 * Drives an Application object's tidy menu bar setting against a recording window server and
 * checks which separator exists, what the backend is told and what stays in the user defaults. The
 * fixture first installs the process-wide state (connection, status bar defaults, menu bar
 * services), then builds the object, and clears that state again after destroying it. A test
 * switches the setting with setUpTidyMenuBar, lets the driven main loop run where work is queued,
 * and then reads the recorded messages, sent_ and defaults_.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "AppKit/NSApplication.hpp"
#include "AppKit/NSStatusItem.hpp"
#include "AppKitTesting/RecordingWindowServerConnection.hpp"
#include "Foundation/NSUserDefaults.hpp"
#include "TolvaneDesktopApp/ApplicationObservers/Application.hpp"
#include "TolvaneDesktopApp/MenuBarExtras/MenuBarExtraService.hpp"
#include "TolvaneDesktopApp/MenuBarExtras/MenuBarExtraServices.hpp"
#include "TolvaneDesktopApp/MenuBarExtras/TidyMenuBarService.hpp"
#include "TolvaneKitTesting/Blocking.hpp"
#include "TolvaneKitTesting/DrivenMainLoop.hpp"
#include "TolvaneKitTesting/ManualClock.hpp"
#include "TolvaneKitTesting/ScopedEnvironment.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"
#include "TolvaneLog/Buffer.hpp"
#include "TolvaneLogTesting/RecordingSystemLog.hpp"

namespace tolvane {
namespace {

// The application object's tidy menu bar over the recording window server:
// one screen, the pointer in its menu bar band, the separator's button
// placed left of the screen's right edge.
class ApplicationTidyMenuBarTest : public ::testing::Test {
 protected:
  ApplicationTidyMenuBarTest() {
    Log::setBufferLogs(Log::BufferSettings{1000});
    AppKit::NSApplication::install(connection_);
    AppKit::ScreenInfo screen;
    screen.displayID = 1;
    screen.frame = {{0, 0}, {1440, 900}};
    // The visible frame is 22 points shorter than the screen (900 - 878), so the menu bar band
    // runs from y = 878 to 900. The pointer at y = 890 and the 22-point-high button at y = 878
    // both lie inside it.
    screen.visibleFrame = {{0, 0}, {1440, 878}};
    connection_->setScreens({screen});
    connection_->setMouseLocation({800, 890});
    connection_->setStatusItemButtonFrames([](std::uint64_t) {
      return std::optional<Foundation::CGRect>(Foundation::CGRect{{1300, 878}, {20, 22}});
    });
    // The status bar, the services and the application share this one suite, so a position saved
    // through any of them can be read back through defaults_.
    defaults_ = Foundation::NSUserDefaults::suite("com.example.tidymenubar", "standard");
    AppKit::NSStatusBar::system().setUserDefaults(defaults_);
    MenuBarExtras::MenuBarExtraServices services;
    services.menuBarExtraService = [service = extras_] { return service; };
    services.userDefaults = defaults_;
    MenuBarExtras::setMenuBarExtraServices(std::move(services));

    ApplicationObservers::Application::Environment environment;
    environment.defaults = Defaults(defaults_);
    environment.tidyMenuBarClock = clock_;
    // Records the value in order instead of sending it. The closure shares ownership of the vector
    // and so does not depend on the fixture's address.
    environment.setTidyMenuBarInBackend = [sent = sent_](bool enabled) -> Async<void> {
      sent->push_back(enabled);
      co_return;
    };
    object_ = std::make_unique<ApplicationObservers::Application>(1000, std::move(environment));
  }
  ~ApplicationTidyMenuBarTest() override {
    // The object goes first and the loop is polled once, so work queued by its destruction still
    // finds the recording connection and the services installed.
    object_.reset();
    loop_.poll();
    MenuBarExtras::setMenuBarExtraServices({});
    AppKit::NSStatusBar::system().setUserDefaults(nullptr);
    AppKit::NSApplication::install(std::make_shared<AppKit::NullWindowServerConnection>());
    Log::setBufferLogs(std::nullopt);
  }

  // Runs the asynchronous clean-up to its end from the test's own thread. The loop moves only when
  // polled, so a plain blocking wait would stall; polling stops at the time bound if the task
  // hangs.
  void terminate() {
    auto task = startTask(
        [this]() -> Async<void> {
          auto cleaning = object_->cleanUpMenuBarForTermination();
          co_await std::move(cleaning);
        },
        TaskOptions{std::nullopt, std::nullopt, {}});
    auto deadline = std::chrono::steady_clock::now() + tolvane::testing::kWaitBound;
    while (!task.isFinished() && std::chrono::steady_clock::now() < deadline) loop_.poll();
    loop_.poll();
    // The polling above has already used the time allowed, so this wait gets none of its own.
    tolvane::testing::waitForValue(task, std::chrono::milliseconds(0));
  }

  tolvane::testing::DrivenMainLoop loop_;
  tolvane::testing::TemporaryFolder folder_{"tidy-menu-bar"};
  // Reads folder_ while the members are being initialised, so it has to stay declared after it.
  // Both are ready before the constructor body opens the defaults suite.
  tolvane::testing::ScopedEnvironment config_{"XDG_CONFIG_HOME", folder_.path().c_str()};
  tolvane::testing::LoggingScope logging_;
  std::shared_ptr<AppKit::testing::RecordingWindowServerConnection> connection_ =
      std::make_shared<AppKit::testing::RecordingWindowServerConnection>();
  std::shared_ptr<Foundation::NSUserDefaults> defaults_;
  std::shared_ptr<MenuBarExtraService> extras_ = std::make_shared<MenuBarExtraService>();
  std::shared_ptr<tolvane::testing::ManualClock> clock_ = std::make_shared<tolvane::testing::ManualClock>();
  std::shared_ptr<std::vector<bool>> sent_ = std::make_shared<std::vector<bool>>();
  std::unique_ptr<ApplicationObservers::Application> object_;
};

TEST_F(ApplicationTidyMenuBarTest, OnTwiceMakesOneSeparatorAndOffReleasesIt) {
  object_->setUpTidyMenuBar(true);
  auto first = object_->tidyMenuBarService();
  ASSERT_NE(first, nullptr);
  object_->setUpTidyMenuBar(true);
  EXPECT_EQ(object_->tidyMenuBarService(), first);
  auto item = first->statusItemIfMade();
  ASSERT_NE(item, nullptr);
  const auto id = item->identifier();
  // The test's own references have to go before the switch-off, or they would keep the service and
  // its item alive and hold back the removal message.
  item.reset();
  first.reset();
  object_->setUpTidyMenuBar(false);
  loop_.poll();
  EXPECT_EQ(object_->tidyMenuBarService(), nullptr);
  auto removed = connection_->messagesOf<AppKit::RemoveStatusItem>();
  ASSERT_EQ(removed.size(), 1u);
  EXPECT_EQ(removed.front().id, id);
  // Switching through setUpTidyMenuBar is not reported to the backend; the user's own removal, in
  // the next test, is.
  EXPECT_TRUE(sent_->empty());
}

TEST_F(ApplicationTidyMenuBarTest, TheUsersRemovalTurnsTheSettingOffOnceAndTheNextOnMakesANewSeparator) {
  object_->setUpTidyMenuBar(true);
  auto first = object_->tidyMenuBarService();
  ASSERT_NE(first, nullptr);
  // A weak reference shows that nothing else keeps the service alive once the application drops
  // it.
  std::weak_ptr<TidyMenuBarService> weak = first;
  const auto id = first->statusItemIfMade()->identifier();
  first.reset();
  AppKit::NSApplication::shared()->handle(AppKit::StatusItemRemovedByUser{id});
  loop_.poll();
  EXPECT_EQ(object_->tidyMenuBarService(), nullptr);
  EXPECT_TRUE(weak.expired());
  EXPECT_EQ(*sent_, std::vector<bool>{false});

  object_->setUpTidyMenuBar(true);
  auto second = object_->tidyMenuBarService();
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second->statusItemIfMade()->identifier(), id);
  EXPECT_EQ(second->statusItemIfMade()->autosaveName(), "tolvaneTidy");
  // Still the single false from the removal: switching on again sends nothing.
  EXPECT_EQ(sent_->size(), 1u);
}

TEST_F(ApplicationTidyMenuBarTest, TerminationKeepsTheSavedPositionAndAfterItNoSeparatorIsMade) {
  const std::string key(TidyMenuBarService::kPreferredPositionKey);
  // Stored before the separator is made, so that the 57 found after termination shows the removal
  // of the item did not erase or overwrite it.
  defaults_->setObject(CoreFoundation::PropertyList(CoreFoundation::Number::int64(57)), key);
  object_->setUpTidyMenuBar(true);
  // Holding the item, not the service, lets isRemoved be read after the service is gone.
  auto item = object_->tidyMenuBarService()->statusItemIfMade();
  ASSERT_NE(item, nullptr);
  terminate();
  EXPECT_TRUE(item->isRemoved());
  EXPECT_EQ(object_->tidyMenuBarService(), nullptr);
  EXPECT_EQ(defaults_->objectForKey(key), CoreFoundation::PropertyList(CoreFoundation::Number::int64(57)));
  EXPECT_TRUE(sent_->empty());

  // Termination is final for this object: a later switch-on is ignored.
  object_->setUpTidyMenuBar(true);
  EXPECT_EQ(object_->tidyMenuBarService(), nullptr);
}

TEST_F(ApplicationTidyMenuBarTest, TerminationWithTheFeatureOffWritesNoPosition) {
  terminate();
  // With no separator made, the clean-up has no position to keep and must not create the key.
  EXPECT_FALSE(defaults_->objectForKey(TidyMenuBarService::kPreferredPositionKey));
}

}  // namespace
}  // namespace tolvane
