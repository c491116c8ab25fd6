// The window server completed: z-order by level and recency, spaces by
// collection behaviour, occlusion news after the policy's delay, screens and
// their changes, the pointer and tracking loops, haptics.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "AppKit/NSApplication.hpp"
#include "AppKit/NSEvent.hpp"
#include "AppKit/NSHapticFeedbackManager.hpp"
#include "AppKit/NSScreen.hpp"
#include "AppKit/NSWindow.hpp"
#include "Foundation/NotificationCenter.hpp"
#include "SimulatedDesktop/SimulatedWindowServer.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldScreens.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"

using namespace SimulatedDesktop;
using namespace std::chrono_literals;

namespace {

using Foundation::CGRect;

// World rectangles here measure y down from the top of the first screen, while AppKit measures it
// up from that screen's bottom. Its height of 900 therefore sits in every conversion below: a
// rectangle's AppKit y is 900 - y - height, and a point's is 900 - y. Changing this height or the
// two spaces breaks the numbers expected in most tests.
constexpr std::string_view kScreensSeed = R"({
  "screens": [
    { "frame": { "x": 0, "y": 0, "width": 1440, "height": 900 }, "spaces": 2 },
    { "frame": { "x": 1440, "y": 0, "width": 1920, "height": 1080 } }
  ],
  "applications": [ { "self": true, "name": "Tests" } ]
})";

class WindowServerScreensTest : public SimulatedDesktop::testing::DesktopFixture {
 protected:
  // The world is seeded before the application is installed, so the application starts with both
  // screens in place. The final run drains the start-up work, so a test's own events and
  // notifications are not mixed with it.
  void SetUp() override {
    seed(kScreensSeed);
    server_ = installApplication();
    application_ = AppKit::NSApplication::shared();
    runUntilIdle();
  }
  WindowNumber number(const AppKit::NSWindow& window) { return static_cast<WindowNumber>(window.windowNumber()); }
  // Asks the world rather than the window object, so the answer is what the server shows and not
  // what the window has been told. The number is read before the query and captured by value, so
  // the query's body never touches the window.
  bool shows(const AppKit::NSWindow& window) {
    return query("visible", [number = number(window)](World& world) { return world.isVisible(number); });
  }
  std::shared_ptr<SimulatedWindowServer> server_;
  std::shared_ptr<AppKit::NSApplication> application_;
};

TEST_F(WindowServerScreensTest, AModalPanelStaysAboveANewerNormalWindow) {
  // Ordered in first on purpose: by recency alone the later normal window would be in front, so
  // only the level can keep the panel first.
  auto panel = std::make_shared<AppKit::NSPanel>(CGRect{{100, 100}, {300, 200}}, "", AppKit::NSModalPanelWindowLevel);
  panel->orderFront();
  auto window = std::make_shared<AppKit::NSWindow>(CGRect{{100, 100}, {800, 600}});
  window->orderFront();
  runUntilIdle();
  auto order = query("order", [](World& world) {
    std::vector<WindowNumber> numbers;
    for (const auto& window : world.windows()) numbers.push_back(window.number);
    return numbers;
  });
  // The world lists its windows front to back, so the panel comes first although it is the older
  // one.
  EXPECT_EQ(order, (std::vector<WindowNumber>{number(*panel), number(*window)}));
  // A second normal window goes in front of the first, still below the panel.
  auto newer = std::make_shared<AppKit::NSWindow>(CGRect{{0, 0}, {100, 100}});
  newer->orderFront();
  runUntilIdle();
  order = query("order", [](World& world) {
    std::vector<WindowNumber> numbers;
    for (const auto& window : world.windows()) numbers.push_back(window.number);
    return numbers;
  });
  EXPECT_EQ(order, (std::vector<WindowNumber>{number(*panel), number(*newer), number(*window)}));
}

TEST_F(WindowServerScreensTest, CollectionBehavioursDecideTheSpaces) {
  auto everywhere = std::make_shared<AppKit::NSWindow>(CGRect{{100, 100}, {300, 200}});
  everywhere->setCollectionBehavior(AppKit::NSWindowCollectionBehavior::canJoinAllSpaces());
  everywhere->orderFront();
  auto follower = std::make_shared<AppKit::NSWindow>(CGRect{{500, 100}, {300, 200}});
  follower->setCollectionBehavior(AppKit::NSWindowCollectionBehavior::moveToActiveSpace());
  follower->orderFront();
  auto plain = std::make_shared<AppKit::NSWindow>(CGRect{{900, 100}, {300, 200}});
  plain->orderFront();
  runUntilIdle();
  // The order matters: the loop ends on space 2, and the checks after it rely on that being the
  // current space.
  for (SpaceID space : {SpaceID{1}, SpaceID{2}}) {
    ASSERT_TRUE(spaces().setCurrent(space));
    EXPECT_TRUE(shows(*everywhere)) << space;
  }
  // On space 2 now: the plain window stays on the space it was ordered in on.
  EXPECT_FALSE(shows(*plain));
  // Switching the space does not carry this window along; it moves only when it is next ordered
  // front, as the steps below show.
  EXPECT_FALSE(shows(*follower));
  follower->orderFront();
  plain->orderFront();
  runUntilIdle();
  EXPECT_TRUE(shows(*follower));
  // Ordered front while it shows elsewhere: it keeps its space.
  EXPECT_FALSE(shows(*plain));
  // Ordered out and in again: it takes the space it is ordered in on.
  plain->orderOut();
  // Same call as the one that left the window on its old space; the difference is the orderOut
  // before it, which ends its stay there.
  plain->orderFront();
  runUntilIdle();
  EXPECT_TRUE(shows(*plain));
}

class OcclusionDelegate final : public AppKit::NSWindowDelegate {
 public:
  // Reads the state at the moment of the call, so the vector is a history of what was told. A
  // repeated or missing notice shows up as a wrong length, which checking the final state alone
  // would not catch.
  void windowDidChangeOcclusionState(AppKit::NSWindow& window) override {
    changes.push_back(window.occlusionState().contains(AppKit::NSWindowOcclusionState::visible()));
  }
  std::vector<bool> changes;
};

TEST_F(WindowServerScreensTest, OcclusionIsToldExactlyAtThePolicyDelay) {
  // Set before the window is ordered in, so that its first showing already falls under the delay.
  screens().setOcclusionPolicy(OcclusionPolicy{OcclusionPolicy::Kind::delay, 250ms});
  auto window = std::make_shared<AppKit::NSWindow>(CGRect{{100, 100}, {300, 200}});
  auto delegate = std::make_shared<OcclusionDelegate>();
  window->setDelegate(delegate);
  window->orderFront();
  // Stops one millisecond short of the 250, and the next run supplies the last one: 249 + 1 = 250.
  // The pair of checks pins the delay from both sides.
  runFor(249ms);
  EXPECT_FALSE(window->occlusionState().contains(AppKit::NSWindowOcclusionState::visible()));
  runFor(1ms);
  EXPECT_TRUE(window->occlusionState().contains(AppKit::NSWindowOcclusionState::visible()));
  EXPECT_EQ(delegate->changes, (std::vector<bool>{true}));
  // Covered by an opaque window of another application: hidden, again after
  // the delay.
  launch(ApplicationDescription{.localizedName = "Cover"},
         {WindowDescription{.level = 3, .frame = {{0, 0}, {1440, 900}}, .title = "cover"}});
  runFor(249ms);
  // The cover fills the whole first screen at level 3, above the normal window, yet the window
  // still holds its old state until the delay has passed.
  EXPECT_TRUE(window->occlusionState().contains(AppKit::NSWindowOcclusionState::visible()));
  runFor(1ms);
  EXPECT_EQ(delegate->changes, (std::vector<bool>{true, false}));
}

TEST_F(WindowServerScreensTest, OcclusionIsNeverToldUnderNever) {
  screens().setOcclusionPolicy(OcclusionPolicy{OcclusionPolicy::Kind::never, {}});
  auto window = std::make_shared<AppKit::NSWindow>(CGRect{{100, 100}, {300, 200}});
  window->orderFront();
  // Long enough to rule out a mere delay. The window does show in the world, so the state stays
  // unset because of the policy and not because the window is hidden.
  runFor(10s);
  EXPECT_TRUE(shows(*window));
  EXPECT_FALSE(window->occlusionState().contains(AppKit::NSWindowOcclusionState::visible()));
}

TEST_F(WindowServerScreensTest, OcclusionIsToldAtOnceByDefault) {
  auto window = std::make_shared<AppKit::NSWindow>(CGRect{{100, 100}, {300, 200}});
  window->orderFront();
  runUntilIdle();
  EXPECT_TRUE(window->occlusionState().contains(AppKit::NSWindowOcclusionState::visible()));
  // The window was ordered in on space 1, so leaving that space hides it without any other window
  // covering it.
  ASSERT_TRUE(spaces().setCurrent(2));
  runUntilIdle();
  EXPECT_FALSE(window->occlusionState().contains(AppKit::NSWindowOcclusionState::visible()));
}

// A closed window is a new window to the server when it shows again: it
// leaves the screen as not visible, so its next showing is told again.
TEST_F(WindowServerScreensTest, AWindowClosedAndShownAgainIsToldVisibleAgain) {
  auto window = std::make_shared<AppKit::NSWindow>(CGRect{{100, 100}, {300, 200}});
  auto delegate = std::make_shared<OcclusionDelegate>();
  window->setDelegate(delegate);
  window->orderFront();
  runUntilIdle();
  // Kept before closing, because the number changes when the window is shown again and the old one
  // could not be read afterwards.
  auto first = window->windowNumber();
  window->close();
  runUntilIdle();
  EXPECT_FALSE(window->occlusionState().contains(AppKit::NSWindowOcclusionState::visible()));
  window->orderFront();
  runUntilIdle();
  EXPECT_NE(window->windowNumber(), first);
  EXPECT_TRUE(window->occlusionState().contains(AppKit::NSWindowOcclusionState::visible()));
  // The false in the middle comes from the close. Without it the second showing would be no change
  // of state and the last true would be missing.
  EXPECT_EQ(delegate->changes, (std::vector<bool>{true, false, true}));
}

TEST_F(WindowServerScreensTest, ScreensAreTheWorldsInTheFrameworksCoordinatesAndFollowItsChanges) {
  auto screens = AppKit::NSScreen::screens();
  ASSERT_EQ(screens.size(), 2u);
  EXPECT_EQ(screens[0]->frame(), (CGRect{{0, 0}, {1440, 900}}));
  // The origin stays at the bottom left, so the 33 points missing from the height (900 - 867) are
  // taken from the top.
  EXPECT_EQ(screens[0]->visibleFrame(), (CGRect{{0, 0}, {1440, 867}}));
  // Both tops are level in the world (y 0 from the top); the second screen
  // is 180 points higher, so its bottom lies 180 below the first's.
  EXPECT_EQ(screens[1]->frame(), (CGRect{{1440, -180}, {1920, 1080}}));
  // Screens are numbered from 1 in seed order, so the second one is 2, the same number that
  // setFrame and remove take below.
  auto number = screens[1]->deviceDescription().at(AppKit::NSScreenNumberKey);
  EXPECT_EQ(number, CoreFoundation::PropertyList(CoreFoundation::Number::uint32(2)));
  int notified = 0;
  auto observer = Foundation::NotificationCenter::defaultCenter()->addObserver(
      Foundation::Notification::Name(AppKit::NSApplicationDidChangeScreenParametersNotification), nullptr,
      [&](const Foundation::Notification&) { ++notified; });
  // The explicit this-> is needed because the local vector named screens hides the fixture's
  // method. The screen changes size while keeping its top at world y 0.
  ASSERT_TRUE(this->screens().setFrame(2, {{1440, 0}, {2560, 1440}}));
  runUntilIdle();
  auto renewed = AppKit::NSScreen::screens();
  // Checked before the screen is removed, so the count covers the resize alone.
  EXPECT_EQ(notified, 1);
  ASSERT_EQ(renewed.size(), 2u);
  // The same display keeps its object.
  EXPECT_EQ(renewed[1], screens[1]);
  // The taller screen still has its top level with the first, so its bottom drops further: 900 - 0
  // - 1440 = -540.
  EXPECT_EQ(renewed[1]->frame(), (CGRect{{1440, -540}, {2560, 1440}}));
  this->screens().remove(2);
  runUntilIdle();
  EXPECT_EQ(AppKit::NSScreen::screens().size(), 1u);
  // The observer's block holds a reference to the local counter, so it has to be gone before the
  // test returns.
  Foundation::NotificationCenter::defaultCenter()->removeObserver(observer);
}

TEST_F(WindowServerScreensTest, TheMouseLocationIsInTheFrameworksCoordinates) {
  pointer().move({100, 50});
  // 50 down from the top of a 900 high screen is 850 up from its bottom; x is the same in both
  // systems.
  EXPECT_EQ(AppKit::NSEvent::mouseLocation(), (Foundation::CGPoint{100, 850}));
}

TEST_F(WindowServerScreensTest, AClickReachesTheLocalMonitorsWithItsLocationInTheWindow) {
  auto window = std::make_shared<AppKit::NSWindow>(CGRect{{100, 100}, {400, 300}});
  window->orderFront();
  runUntilIdle();
  std::vector<AppKit::NSEvent> seen;
  auto monitor = application_->addLocalMonitorForEvents(
      AppKit::NSEvent::EventTypeMask::leftMouseDown() | AppKit::NSEvent::EventTypeMask::leftMouseUp(),
      [&](const AppKit::NSEvent& event) {
        seen.push_back(event);
        // Returning the event passes it on to normal dispatch; an empty optional would swallow it.
        return std::optional<AppKit::NSEvent>(event);
      });
  // The window's frame in the world: y 900 - 100 - 300 = 500 from the top.
  ASSERT_TRUE(pointer().click({150, 760}, 2));
  runUntilIdle();
  // A click with a count of 2 is one press and one release that both belong to a double click, not
  // two pairs of events.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].type, AppKit::NSEvent::EventType::leftMouseDown);
  EXPECT_EQ(seen[1].type, AppKit::NSEvent::EventType::leftMouseUp);
  // World point (150, 760) is (150, 140) in AppKit's screen coordinates; less the window's origin
  // (100, 100) that gives (50, 40).
  EXPECT_EQ(seen[0].locationInWindow, (Foundation::CGPoint{50, 40}));
  EXPECT_EQ(seen[0].windowNumber, window->windowNumber());
  EXPECT_EQ(seen[0].clickCount, 2);
  EXPECT_EQ(seen[0].buttonNumber, 0);
  // Nothing under the pointer: no event.
  EXPECT_FALSE(pointer().click({1300, 50}));
  // The monitor writes to the local vector by reference, so it must not outlive the test.
  application_->removeMonitor(monitor);
}

TEST_F(WindowServerScreensTest, APressOutsideTheApplicationReachesItsGlobalMonitorsOfThatTypeOnly) {
  auto window = std::make_shared<AppKit::NSWindow>(CGRect{{100, 100}, {400, 300}});
  window->orderFront();
  runUntilIdle();
  std::vector<AppKit::NSEvent> seen;
  auto monitor = application_->addGlobalMonitorForEvents(
      AppKit::NSEvent::EventTypeMask::leftMouseDown() | AppKit::NSEvent::EventTypeMask::rightMouseDown(),
      [&](const AppKit::NSEvent& event) { seen.push_back(event); });
  // Lets the registration settle before the first press, which is otherwise not certain to find
  // the monitor in place.
  runUntilIdle();
  // On no window (another application's desktop): the press, not the
  // release, at its place in the framework's screen coordinates.
  EXPECT_FALSE(pointer().click({1300, 50}));
  // The press is reported as not delivered to a window, but the global monitor still sees it.
  EXPECT_FALSE(pointer().rightClick({1200, 60}));
  // On the application's own window: its own event, not a global one.
  ASSERT_TRUE(pointer().click({150, 760}));
  runUntilIdle();
  // Two presses outside make two events. The two releases fail the mask, and the click on the
  // application's own window adds nothing.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].type, AppKit::NSEvent::EventType::leftMouseDown);
  EXPECT_EQ(seen[0].locationInWindow, (Foundation::CGPoint{1300, 850}));
  // With no window to be relative to, the number is 0 and the location is in screen coordinates: y
  // is 900 - 50 = 850.
  EXPECT_EQ(seen[0].windowNumber, 0);
  EXPECT_EQ(seen[1].type, AppKit::NSEvent::EventType::rightMouseDown);
  EXPECT_EQ(seen[1].buttonNumber, 1);
  application_->removeMonitor(monitor);
  // The removal has to settle as well, so that the press after it shows the monitor gone and the
  // count still at 2.
  runUntilIdle();
  EXPECT_FALSE(pointer().click({1300, 50}));
  runUntilIdle();
  EXPECT_EQ(seen.size(), 2u);
}

TEST_F(WindowServerScreensTest, TheHitTestFindsTheFrontMostShownWindowAtAPointBelowAnother) {
  auto back = std::make_shared<AppKit::NSWindow>(CGRect{{100, 100}, {400, 300}});
  back->orderFront();
  auto front = std::make_shared<AppKit::NSWindow>(CGRect{{200, 150}, {400, 300}});
  front->orderFront();
  runUntilIdle();
  // Inside both windows: the back one spans x 100 to 500 and y 100 to 400, the front one x 200 to
  // 600 and y 150 to 450.
  Foundation::CGPoint overlap{250, 200};
  EXPECT_EQ(AppKit::NSWindow::windowNumberAtPoint(overlap, 0), front->windowNumber());
  // A second argument other than 0 starts the search below that window, so the front one is
  // skipped; 0 searches from the top.
  EXPECT_EQ(AppKit::NSWindow::windowNumberAtPoint(overlap, front->windowNumber()), back->windowNumber());
  EXPECT_EQ(AppKit::NSWindow::windowNumberAtPoint(overlap, back->windowNumber()), 0);
  // Left of the front window, which starts at x 200, so the back one is hit although it is not
  // frontmost.
  EXPECT_EQ(AppKit::NSWindow::windowNumberAtPoint({150, 120}, 0), back->windowNumber());
  EXPECT_EQ(AppKit::NSWindow::windowNumberAtPoint({1300, 850}, 0), 0);
  // A transparent window covers nothing.
  front->setAlphaValue(0);
  runUntilIdle();
  EXPECT_EQ(AppKit::NSWindow::windowNumberAtPoint(overlap, 0), back->windowNumber());
}

// A window that notes, at each frame it is given, whether a live resize
// is running.
class LiveResizeWindow : public AppKit::NSWindow {
 public:
  using AppKit::NSWindow::NSWindow;
  using AppKit::NSWindow::setFrame;
  // Notes the flag before forwarding, so each entry tells whether the resize was running when the
  // frame arrived. Forwarding keeps the window really changing size, which the test checks at the
  // end.
  void setFrame(CGRect frame, bool display) override {
    seen.emplace_back(inLiveResize(), frame);
    AppKit::NSWindow::setFrame(frame, display);
  }
  std::vector<std::pair<bool, CGRect>> seen;
};

TEST_F(WindowServerScreensTest, ALiveResizeGivesItsFramesWhileTheWindowIsInIt) {
  auto window = std::make_shared<LiveResizeWindow>(CGRect{{100, 100}, {400, 300}});
  window->orderFront();
  runUntilIdle();
  // In the world's coordinates: 500 and 450 down from the top.
  ASSERT_TRUE(pointer().liveResize(window->windowNumber(), {{{100, 500}, {450, 300}}, {{100, 450}, {500, 350}}}));
  runUntilIdle();
  // Both frames keep their bottom edge at 100: 900 - 500 - 300 and 900 - 450 - 350. The first
  // entry of each pair must be true, so no frame may arrive before the resize starts or after it
  // ends.
  EXPECT_EQ(window->seen,
            (std::vector<std::pair<bool, CGRect>>{{true, {{100, 100}, {450, 300}}}, {true, {{100, 100}, {500, 350}}}}));
  EXPECT_FALSE(window->inLiveResize());
  EXPECT_EQ(window->frame(), (CGRect{{100, 100}, {500, 350}}));
  window->orderOut();
  runUntilIdle();
  // A window that is ordered out cannot be resized by the pointer, and the call reports that by
  // returning false.
  EXPECT_FALSE(pointer().liveResize(window->windowNumber(), {{{0, 0}, {10, 10}}}));
}

TEST_F(WindowServerScreensTest, ATrackingLoopFindsTheWholeDragQueued) {
  auto window = std::make_shared<AppKit::NSWindow>(CGRect{{100, 100}, {400, 300}});
  window->orderFront();
  runUntilIdle();
  // The queue is not run between the drag and the first nextEvent: running it would let the
  // application dispatch the events itself and leave the loop nothing to find.
  ASSERT_TRUE(pointer().drag({150, 760}, {250, 700}, 4));
  auto down = application_->nextEvent(AppKit::NSEvent::EventTypeMask::leftMouseDown());
  ASSERT_TRUE(down);
  std::vector<Foundation::CGPoint> path;
  for (;;) {
    auto next = application_->nextEvent(AppKit::NSEvent::EventTypeMask::leftMouseDragged() |
                                        AppKit::NSEvent::EventTypeMask::leftMouseUp());
    // Guards the dereference below; it also ends the loop if the queue gives no event.
    ASSERT_TRUE(next);
    path.push_back(next->locationInWindow);
    if (next->type == AppKit::NSEvent::EventType::leftMouseUp) break;
  }
  // In the window the drag goes from (50, 40) to (150, 100), so each of the 4 steps adds (25, 15).
  // The last point appears twice: once for the final drag step and once for the release there.
  EXPECT_EQ(path, (std::vector<Foundation::CGPoint>{{75, 55}, {100, 70}, {125, 85}, {150, 100}, {150, 100}}));
}

TEST_F(WindowServerScreensTest, EventsATrackingLoopLeavesReachTheApplicationAfterIt) {
  auto window = std::make_shared<AppKit::NSWindow>(CGRect{{100, 100}, {400, 300}});
  window->orderFront();
  runUntilIdle();
  std::vector<AppKit::NSEvent::EventType> seen;
  auto monitor =
      application_->addLocalMonitorForEvents(AppKit::NSEvent::EventTypeMask::any(), [&](const AppKit::NSEvent& event) {
        seen.push_back(event.type);
        return std::optional<AppKit::NSEvent>(event);
      });
  ASSERT_TRUE(pointer().click({150, 760}));
  // Asks for the release only, so the press queued before it is passed over and stays in the
  // queue.
  auto up = application_->nextEvent(AppKit::NSEvent::EventTypeMask::leftMouseUp());
  ASSERT_TRUE(up);
  runUntilIdle();
  // The release was taken by the loop and is not seen again; the press that was left behind is
  // dispatched once the application runs.
  EXPECT_EQ(seen, (std::vector<AppKit::NSEvent::EventType>{AppKit::NSEvent::EventType::leftMouseDown}));
  application_->removeMonitor(monitor);
}

using WindowServerScreensDeathTest = WindowServerScreensTest;

// With nothing queued, nextEvent ends the process with a message instead of blocking forever. The
// suite alias ending in DeathTest makes GoogleTest run this before the ordinary suites.
TEST_F(WindowServerScreensDeathTest, ATrackingLoopWaitingOnNothingStopsTheTest) {
  // This style runs the test binary afresh for the dying child instead of carrying on from a plain
  // fork, which is unreliable once the process has other threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(application_->nextEvent(AppKit::NSEvent::EventTypeMask::leftMouseUp()),
               "tracking loop waiting for an event no control queued");
}

TEST_F(WindowServerScreensTest, HapticsAreRecorded) {
  AppKit::NSHapticFeedbackManager::defaultPerformer().perform(AppKit::NSHapticFeedbackPattern::alignment,
                                                              AppKit::NSHapticFeedbackPerformanceTime::now);
  runUntilIdle();
  // Exactly one record is expected, marked with this process's pid, so the world can tell which
  // application asked for the feedback.
  EXPECT_EQ(screens().haptics(),
            (std::vector<HapticRecord>{{SimulatedDesktop::testing::DesktopFixture::selfPid(), 1, 1}}));
}

}  // namespace
