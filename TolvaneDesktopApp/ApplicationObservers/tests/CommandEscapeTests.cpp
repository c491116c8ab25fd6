// Command-Escape on the keyboard interceptor's real tap thread over the
// simulated desktop: the world's key strokes, its game overlay shortcut,
// its Dock and window list; a stroke let through reaches this process's
// key window, one taken is handed to the application once.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "AppKit/NSApplication.hpp"
#include "AppKit/NSWindow.hpp"
#include "Foundation/NSUserDefaults.hpp"
#include "SimulatedDesktop/Install.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldKeyboard.hpp"
#include "SimulatedDesktop/WorldSymbolicHotKeys.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"
#include "TolvaneDesktopApp/ApplicationObservers/Application.hpp"
#include "TolvaneLog/SystemLog.hpp"
#include "TolvaneMacOSUtils/Keyboard/Keyboard+Interceptor.hpp"

namespace tolvane {
namespace {

using namespace std::chrono_literals;

// Virtual key codes name keys, not characters, so modifiers are keys of their own here: press
// takes kCommand and kShift in its modifier list and kEscape or kQ as the struck key.
constexpr ApplicationServices::CGKeyCode kEscape = 53;
constexpr ApplicationServices::CGKeyCode kCommand = 55;
constexpr ApplicationServices::CGKeyCode kShift = 56;
constexpr ApplicationServices::CGKeyCode kQ = 12;
constexpr ApplicationServices::CGSSymbolicHotKey kGameOverlay = 260;

// A stroke can end in two places, and the tests tell them apart by two vectors: reached_ fills
// when it arrives at this process's window, delivered_ when the application re-delivers it. The
// constructor prepares the desktop but not the handler, which each test starts through setUp.
class CommandEscapeTest : public SimulatedDesktop::testing::DesktopFixture {
 protected:
  CommandEscapeTest() {
    Log::setSystemLogs(Log::SystemSettings(false, false));
    seed(R"({"screens": [ { "frame": { "x": 0, "y": 0, "width": 1440, "height": 900 } } ],
             "applications": [ { "self": true, "name": "Tests" } ], "frontmost": "self"})");
    // The world is seeded before the install, and trust, clock and shortcut are in place before
    // any test calls setUp, so the handler starts on a desktop where Command-Escape may be taken.
    SimulatedDesktop::install(sharedLink(), time().clocks(), selfPid());
    installApplication();
    query("trust", [](SimulatedDesktop::World& world) { world.setTrusted(selfPid(), true); });
    Keyboard::Interceptor::setClock(time().continuous());
    setGameOverlay(true);
    onMain([this] {
      // The key window gives a let-through stroke a destination in this process. The local monitor
      // sees the event on its way there.
      window_ = std::make_shared<AppKit::NSWindow>(Foundation::CGRect{{100, 100}, {400, 300}});
      window_->makeKeyAndOrderFront();
      monitor_ = AppKit::NSApplication::shared()->addLocalMonitorForEvents(
          AppKit::NSEvent::EventTypeMask::keyDown(), [this](const AppKit::NSEvent& event) {
            reached_.push_back(event);
            // Returning the event lets dispatch go on. An empty optional would swallow it, and the
            // monitor would no longer be a mere witness.
            return std::optional<AppKit::NSEvent>(event);
          });
      return 0;
    });
    runUntilIdle();
  }
  ~CommandEscapeTest() override {
    // The application goes first: its callbacks capture this fixture, and the loop below waits for
    // the tap threads to count down to zero.
    application_.reset();
    onMain([this] {
      AppKit::NSApplication::shared()->removeMonitor(monitor_);
      window_->close();
      return 0;
    });
    // Real threads: a bounded wait for the tap's thread to end.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (Keyboard::Interceptor::runningTapThreads() > 0 && std::chrono::steady_clock::now() < deadline) {
      runUntilIdle();
      std::this_thread::yield();
    }
    // The fixture's clock is taken away only after the wait, so that a tap thread still finishing
    // does not lose it midway.
    Keyboard::Interceptor::setClock(nullptr);
  }

  // The entry binds the shortcut to Escape with 0x100000, the same value that the flags test at
  // the end accepts as Command alone. Only the enabled flag varies between calls.
  void setGameOverlay(bool enabled) {
    query("overlay", [enabled](SimulatedDesktop::World& world) {
      world.symbolicHotKeys().set(kGameOverlay,
                                  SimulatedDesktop::SymbolicHotKeyEntry{enabled, 0xFFFF, kEscape, 0x100000});
    });
  }
  // The lower-case name keeps this apart from GoogleTest's SetUp, so it does not run by itself.
  // Tests call it after launching a Dock or changing mainWindowKey_, which lets them choose what
  // the handler finds when it starts.
  void setUp() {
    onMain([this] {
      ApplicationObservers::Application::Environment environment;
      environment.defaults = Defaults(Foundation::NSUserDefaults::suite("com.tolvane.tests", "command-escape"));
      // The closure reads the member at each call, so a test can change the answer after set-up by
      // assigning mainWindowKey_.
      environment.commandEscape.isMainWindowKey = [this] { return mainWindowKey_; };
      // Re-delivery ends in the vector and is not dispatched to the window, so a taken stroke
      // cannot show up in reached_ as well.
      environment.commandEscape.handler.sendEvent = [this](const AppKit::NSEvent& event) {
        delivered_.push_back(event);
      };
      application_.emplace(1000, std::move(environment));
      application_->setUpCommandEscapeSubscription();
      return 0;
    });
    runUntilIdle();
  }
  pid_t launchDock(bool withFrontWindow) {
    std::vector<SimulatedDesktop::WindowDescription> windows;
    // With a front window the Dock gets a strip across the full 1440 points whose lower edge, 800
    // + 100, meets the screen's height of 900. Without one the Dock runs but owns no window from
    // here.
    if (withFrontWindow) {
      SimulatedDesktop::WindowDescription window;
      window.level = 20;
      window.frame = {{0, 800}, {1440, 100}};
      window.title = "Dock";
      windows.push_back(window);
    }
    auto pid = launch(SimulatedDesktop::ApplicationDescription{.bundleIdentifier = std::string("com.apple.dock"),
                                                               .localizedName = "Dock"},
                      windows);
    runUntilIdle();
    return pid;
  }
  // One stroke; waits (bounded) until this process's window or the
  // re-delivery has it.
  void press(ApplicationServices::CGKeyCode key, std::vector<ApplicationServices::CGKeyCode> modifiers) {
    // The sum covers both outcomes, so the loop ends whichever way the stroke goes. One that goes
    // nowhere costs five seconds and then fails the caller's size checks.
    const auto before = reached_.size() + delivered_.size();
    query("press", [key, modifiers](SimulatedDesktop::World& world) { world.keyboard().press(key, modifiers); });
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (reached_.size() + delivered_.size() == before && std::chrono::steady_clock::now() < deadline) {
      runUntilIdle();
      std::this_thread::yield();
    }
    // One more drain, so that a second copy already queued is counted too and a duplicate fails
    // the size checks.
    runUntilIdle();
  }

  bool mainWindowKey_ = true;
  std::shared_ptr<AppKit::NSWindow> window_;
  std::shared_ptr<AppKit::NSApplication::EventMonitor> monitor_;
  std::vector<AppKit::NSEvent> reached_;
  std::vector<AppKit::NSEvent> delivered_;
  std::optional<ApplicationObservers::Application> application_;
};

// The base case, in which every condition holds: shortcut on, main window key, Dock running
// without a window, Command as the only modifier. The tests that let a stroke through each depart
// from it.
TEST_F(CommandEscapeTest, CommandEscapeWhileTheLauncherIsKeyIsTakenAndHandedToTheApplicationOnce) {
  launchDock(false);
  setUp();

  press(kEscape, {kCommand});

  // An assertion rather than an expectation, because the lines below index the first element.
  ASSERT_EQ(delivered_.size(), 1u);
  EXPECT_EQ(delivered_[0].type, AppKit::NSEvent::EventType::keyDown);
  EXPECT_EQ(delivered_[0].keyCode, kEscape);
  EXPECT_TRUE(delivered_[0].modifierFlags.contains(AppKit::NSEvent::ModifierFlags::command()));
  EXPECT_TRUE(reached_.empty()) << "the system never sees the stroke";
}

TEST_F(CommandEscapeTest, AnyOtherConditionLetsTheStrokeThrough) {
  struct Case {
    std::string name;
    ApplicationServices::CGKeyCode key;
    std::vector<ApplicationServices::CGKeyCode> modifiers;
    bool mainKey;
    bool overlay;
  };
  // Each row breaks exactly one condition of the base case, so a row that fails names the
  // condition that was missed.
  const std::vector<Case> cases = {
      {"with Shift", kEscape, {kCommand, kShift}, true, true},
      {"without Command", kEscape, {}, true, true},
      {"another key", kQ, {kCommand}, true, true},
      {"shortcut off", kEscape, {kCommand}, true, false},
      {"main window not key", kEscape, {kCommand}, false, true},
  };
  launchDock(false);
  setUp();
  for (const auto& each : cases) {
    mainWindowKey_ = each.mainKey;
    // The callback's flag and the handler's state are set together, so a refresh between rows
    // would read the same answer. The state is replaced whole, which also drops the Dock's
    // process.
    application_->commandEscapeHandlerForTesting()->setState({each.mainKey, std::nullopt});
    setGameOverlay(each.overlay);
    // Only reached_ is cleared. Nothing may be delivered in any row, so a stroke wrongly taken in
    // one row also fails the rows after it.
    reached_.clear();

    press(each.key, each.modifiers);

    EXPECT_EQ(reached_.size(), 1u) << each.name;
    EXPECT_TRUE(delivered_.empty()) << each.name;
  }
}

TEST_F(CommandEscapeTest, TheDocksWindowInFrontLetsCommandEscapeThrough) {
  auto dock = launchDock(true);
  setUp();
  // Checks the premise first: were another window in front, the stroke's passing through would say
  // nothing about the Dock.
  auto front = query("front", [](SimulatedDesktop::World& world) { return world.windowList(true).front().ownerPID; });
  ASSERT_EQ(front, dock) << "the Dock's window is in front";

  press(kEscape, {kCommand});

  EXPECT_EQ(reached_.size(), 1u);
  EXPECT_TRUE(delivered_.empty());
}

TEST_F(CommandEscapeTest, ARestartedDockGivesItsNewProcessToTheState) {
  const auto first = launchDock(false);
  setUp();
  // The Dock was running before set-up, so its process must be found at the start and not only
  // through a launch notice.
  ASSERT_EQ(application_->commandEscapeHandlerForTesting()->state().dockPID, first);

  query("quit", [first](SimulatedDesktop::World& world) { world.terminate(first); });
  runUntilIdle();
  EXPECT_EQ(application_->commandEscapeHandlerForTesting()->state().dockPID, std::nullopt);
  // No second setUp follows the restart: the running subscription itself has to pick up the new
  // process.
  const auto second = launchDock(false);

  EXPECT_NE(second, first);
  EXPECT_EQ(application_->commandEscapeHandlerForTesting()->state().dockPID, second);
}

TEST_F(CommandEscapeTest, AKeyWindowChangeRefreshesTheMainWindowState) {
  launchDock(false);
  // Set-up must see false first, otherwise the final check would hold without any refresh.
  mainWindowKey_ = false;
  setUp();
  ASSERT_FALSE(application_->commandEscapeHandlerForTesting()->state().isMainWindowKey);

  mainWindowKey_ = true;
  onMain([this] {
    // Changing the member tells the handler nothing by itself. The notification is what makes it
    // ask the callback again.
    Foundation::NotificationCenter::defaultCenter()->post(std::string(AppKit::NSWindowDidBecomeKeyNotification),
                                                          window_);
    return 0;
  });
  runUntilIdle();

  EXPECT_TRUE(application_->commandEscapeHandlerForTesting()->state().isMainWindowKey);
}

TEST_F(CommandEscapeTest, ASecondSetUpKeepsTheFirstHandler) {
  launchDock(false);
  setUp();
  auto handler = application_->commandEscapeHandlerForTesting();

  onMain([this] {
    application_->setUpCommandEscapeSubscription();
    return 0;
  });
  press(kEscape, {kCommand});

  // Compares handler identity, then the effect: a second live handler could re-deliver the same
  // stroke again.
  EXPECT_EQ(application_->commandEscapeHandlerForTesting(), handler);
  EXPECT_EQ(delivered_.size(), 1u) << "one handler, one re-delivery";
}

TEST(CommandEscapeFlags, OnlyCommandCountsTheLowSixteenBitsIgnored) {
  using Flags = ApplicationServices::CGEventFlags;
  using Handler = ApplicationObservers::CommandEscapeEventHandler;
  struct Case {
    std::uint64_t flags;
    bool commandOnly;
  };
  // The low sixteen bits do not count: 0x100008 and 0x10FFFF both reduce to 0x100000 and pass. Any
  // further bit above them fails, as 0x110000 does with 0x10000 and 0x1100000 with 0x1000000. Zero
  // and 0x8 fail because the Command bit is missing.
  const std::vector<Case> cases = {
      {0x100000, true},  {0x100008, true},  {0x10FFFF, true},   {0x110000, false}, {0x120000, false},
      {0x140000, false}, {0x180000, false}, {0x300000, false},  {0x500000, false}, {0x900000, false},
      {0x0, false},      {0x8, false},      {0x1100000, false},
  };
  for (const auto& each : cases) {
    EXPECT_EQ(Handler::isCommandOnly(Flags{each.flags}), each.commandOnly) << std::hex << each.flags;
  }
}

}  // namespace
}  // namespace tolvane
