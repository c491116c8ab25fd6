/*
 * Follows synthetic mouse events from the platform's posting functions through the simulated event
 * system to the window under the point. The fixture opens one window and adds a local monitor that
 * records what the application receives; the world's journal tells separately where each mouse
 * event was routed. The last two tests use no world: one inspects a freshly made event, the other
 * runs with the event service removed.
 */
#include "SimulatedDesktop/SimulatedEventSystem.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AppKit/NSApplication.hpp"
#include "AppKit/NSEvent.hpp"
#include "AppKit/NSWindow.hpp"
#include "ApplicationServices/CGEvent.hpp"
#include "ApplicationServices/EventService.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldJournal.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"

using namespace SimulatedDesktop;
namespace AS = ApplicationServices;

namespace {

using Foundation::CGPoint;
using Foundation::CGRect;

// The screen's height of 900 is what converts between the two coordinate systems: framework points
// count up from the bottom, global display points count down from the top.
constexpr std::string_view kEventSystemSeed = R"({
  "screens": [ { "frame": { "x": 0, "y": 0, "width": 1440, "height": 900 } } ],
  "applications": [ { "self": true, "name": "Tests" } ]
})";

class SimulatedEventSystemTest : public SimulatedDesktop::testing::DesktopFixture {
 protected:
  // The order matters. The world is seeded before the application and event service are set up,
  // and the window is shown and settled before the monitor is added, so nothing from its opening
  // ends up among the recorded events.
  void SetUp() override {
    seed(kEventSystemSeed);
    installApplication();
    application_ = AppKit::NSApplication::shared();
    AS::installEventService(std::make_shared<SimulatedEventSystem>(sharedLink(), selfPid()));
    // At {100, 100} of the framework's coordinates, 400 × 300: from 500 to
    // 800 down from the top in global display coordinates.
    window_ = std::make_shared<AppKit::NSWindow>(CGRect{{100, 100}, {400, 300}});
    window_->orderFront();
    runUntilIdle();
    monitor_ = application_->addLocalMonitorForEvents(AppKit::NSEvent::EventTypeMask::any(),
                                                      [this](const AppKit::NSEvent& event) {
                                                        seen_.push_back(event);
                                                        // Returning the event lets it continue to its
                                                        // window. An empty result would swallow it, and the
                                                        // monitor would change what it observes.
                                                        return std::optional<AppKit::NSEvent>(event);
                                                      });
  }
  void TearDown() override {
    // The monitor's closure refers to this fixture, so it must be gone before the fixture is.
    application_->removeMonitor(monitor_);
    AS::installEventService(nullptr);
  }
  // Posts a left click at `location` as a synthetic click does: a private
  // source's mouse-down and -up, no flags, at the HID tap.
  void postClick(CGPoint location) {
    auto source = AS::CGEventSourceCreate(AS::kCGEventSourceStatePrivate);
    for (auto type : {AS::kCGEventLeftMouseDown, AS::kCGEventLeftMouseUp}) {
      auto event = AS::CGEventCreateMouseEvent(source, type, location, AS::kCGMouseButtonLeft);
      // A failed assertion leaves only this helper; the calling test carries on and fails on its
      // own checks.
      ASSERT_TRUE(event);
      AS::CGEventSetFlags(event, {});
      AS::CGEventPost(AS::kCGHIDEventTap, event);
    }
    runUntilIdle();
  }
  std::vector<std::string> routedWindows() {
    // Gives one entry for each routed mouse event, in journal order: a window number as text, or
    // "none" where no window was hit.
    return query("journal", [](World& world) {
      std::vector<std::string> windows;
      for (const auto& entry : world.journal()) {
        if (entry.kind == journal::kPostedMouseEventRouted.name) windows.push_back(entry.fields.at("window"));
      }
      return windows;
    });
  }

  std::shared_ptr<AppKit::NSApplication> application_;
  std::shared_ptr<AppKit::NSWindow> window_;
  std::shared_ptr<AppKit::NSApplication::EventMonitor> monitor_;
  std::vector<AppKit::NSEvent> seen_;
};

TEST_F(SimulatedEventSystemTest, APostedMouseDownAndUpClickTheWindowUnderThePoint) {
  // The window starts at x 100, so 150 is 50 into it. Counted from the bottom, 760 is 900 - 760 =
  // 140, which is 40 above the window's lower edge at 100. That gives (50, 40) in the window.
  postClick({150, 760});
  ASSERT_EQ(seen_.size(), 2u);
  EXPECT_EQ(seen_[0].type, AppKit::NSEvent::EventType::leftMouseDown);
  EXPECT_EQ(seen_[1].type, AppKit::NSEvent::EventType::leftMouseUp);
  for (const auto& event : seen_) {
    EXPECT_EQ(event.windowNumber, window_->windowNumber());
    EXPECT_EQ(event.locationInWindow, (CGPoint{50, 40}));
    EXPECT_EQ(event.clickCount, 1);
  }
  EXPECT_EQ(pointer().location(), (CGPoint{150, 760}));
  auto number = std::to_string(window_->windowNumber());
  // The button's press and release are routed separately, hence the same number twice.
  EXPECT_EQ(routedWindows(), (std::vector<std::string>{number, number}));
}

TEST_F(SimulatedEventSystemTest, APostedClickWhereNoWindowIsReachesNobodyButMovesThePointer) {
  // The window covers 100 to 500 across and 500 to 800 down, so this point misses it both ways.
  postClick({1300, 50});
  EXPECT_TRUE(seen_.empty());
  EXPECT_EQ(pointer().location(), (CGPoint{1300, 50}));
  EXPECT_EQ(routedWindows(), (std::vector<std::string>{"none", "none"}));
}

TEST_F(SimulatedEventSystemTest, TheCursorWarpMovesThePointerWithoutAnEventAndAFreshEventReadsIt) {
  pointer().move({10, 20});
  EXPECT_EQ(AS::CGEventGetLocation(AS::CGEventCreate(nullptr)), (CGPoint{10, 20}));
  runUntilIdle();
  // Drops whatever the ordinary move brought, so the emptiness check below speaks for the warp
  // alone.
  seen_.clear();
  // 700 from the top is 200 from the bottom, so the point is inside the window and a real mouse
  // move there could have been heard.
  EXPECT_EQ(AS::CGWarpMouseCursorPosition({200, 700}), AS::kCGErrorSuccess);
  runUntilIdle();
  EXPECT_EQ(pointer().location(), (CGPoint{200, 700}));
  EXPECT_EQ(AS::CGEventGetLocation(AS::CGEventCreate(nullptr)), (CGPoint{200, 700}));
  // Over the window, yet the window hears nothing of it.
  EXPECT_TRUE(seen_.empty());
}

TEST(CGMouseEvent, MadeWithItsTypeLocationButtonAndSourceState) {
  auto source = AS::CGEventSourceCreate(AS::kCGEventSourceStatePrivate);
  auto event = AS::CGEventCreateMouseEvent(source, AS::kCGEventLeftMouseUp, {3, 4}, AS::kCGMouseButtonLeft);
  ASSERT_TRUE(event);
  EXPECT_EQ(event->type(), AS::kCGEventLeftMouseUp);
  EXPECT_EQ(event->location(), (CGPoint{3, 4}));
  EXPECT_EQ(event->sourceStateID(), AS::kCGEventSourceStatePrivate);
  EXPECT_EQ(AS::CGEventGetIntegerValueField(event, AS::kCGMouseEventButtonNumber), 0);
  // A type that is no mouse event's makes nothing.
  EXPECT_FALSE(AS::CGEventCreateMouseEvent(source, AS::kCGEventKeyDown, {3, 4}, AS::kCGMouseButtonLeft));
}

TEST(CGMouseEvent, WithoutAnEventServiceTheWarpFailsAndAFreshEventIsAtTheZeroPoint) {
  // Cleared explicitly, so the result does not depend on a service some earlier test installed.
  AS::installEventService(nullptr);
  EXPECT_EQ(AS::CGWarpMouseCursorPosition({1, 2}), AS::kCGErrorFailure);
  EXPECT_EQ(AS::CGEventGetLocation(AS::CGEventCreate(nullptr)), (CGPoint{0, 0}));
}

}  // namespace
