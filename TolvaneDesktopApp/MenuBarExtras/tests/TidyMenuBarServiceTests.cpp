/*
 * Checks how the separator changes between its revealed and collapsed lengths as the pointer
 * moves, against a scripted AppKit connection and a clock moved by hand. A test places the
 * pointer, makes the service, then sends mouse events through the application and advances the
 * clock. The helpers that do this settle afterwards, so queued work is done before the next
 * expectation. The pointer must be placed before the service is made, because its position then
 * decides whether the separator appears at once or only after the wait.
 */
#include "TolvaneDesktopApp/MenuBarExtras/TidyMenuBarService.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "MenuBarExtraTestSupport.hpp"
#include "TolvaneKitTesting/ManualClock.hpp"

namespace tolvane {
namespace {

using ::std::chrono_literals::operator""ms;

// Two screens side by side: the main one 1440 × 900 and a second one
// 1000 × 800 to its right (framework coordinates, y upwards). The
// separator's button sits at 1100…1120 in the main screen's menu bar.
class TidyMenuBarServiceTest : public testing::MenuBarExtraFixture {
 protected:
  // The screens are given twice: the connection holds them for later questions, and the event
  // tells the application that is already running.
  TidyMenuBarServiceTest() {
    AppKit::ScreenInfo main;
    main.displayID = 1;
    main.frame = {{0, 0}, {1440, 900}};
    // The visible frame ends at 878, which leaves 900 - 878 = 22 points for the menu bar, the
    // height of the button's frame.
    main.visibleFrame = {{0, 0}, {1440, 878}};
    AppKit::ScreenInfo side;
    side.displayID = 2;
    side.frame = {{1440, 0}, {1000, 800}};
    side.visibleFrame = side.frame;
    connection_->setScreens({main, side});
    application()->handle(AppKit::ScreensChanged{{main, side}});
    // The closure shares the optional with the fixture, so a test can move the button or take its
    // frame away without installing a new closure.
    auto frame = buttonFrame_;
    connection_->setStatusItemButtonFrames([frame](std::uint64_t) { return *frame; });
  }
  // The service goes first and its removal is settled while the connection and the application
  // still exist.
  ~TidyMenuBarServiceTest() override {
    service_.reset();
    settle();
  }

  void pointAt(Foundation::CGPoint point) { connection_->setMouseLocation(point); }

  // The callback captures the fixture, so the service must not outlive it. A second call makes the
  // new service before the old one is released; a test that wants them apart resets service_
  // first.
  std::shared_ptr<TidyMenuBarService> make() {
    service_ = TidyMenuBarService::make([this] { ++disabled_; }, {clock_});
    settle();
    return service_;
  }

  // Another application's mouse movement to `point`, as the global
  // monitor hears it.
  void moveTo(Foundation::CGPoint point, AppKit::NSEvent::ModifierFlags modifiers = AppKit::NSEvent::ModifierFlags{0}) {
    // The reveal test is given only the modifiers and takes the position from the connection, so
    // the location must be set before the event arrives.
    pointAt(point);
    application()->handle(AppKit::GlobalEventReceived{
        AppKit::NSEvent::mouseEvent(AppKit::NSEvent::EventType::mouseMoved, point, 0, 0, modifiers)});
    settle();
  }

  void advance(std::chrono::milliseconds duration) {
    clock_->advance(duration);
    settle();
  }

  // Needs a separator that has been made; with the pointer away there is none until the first
  // collapse.
  double length() const { return service_->statusItemIfMade()->length(); }

  std::shared_ptr<std::optional<Foundation::CGRect>> buttonFrame_ =
      std::make_shared<std::optional<Foundation::CGRect>>(Foundation::CGRect{{1100, 878}, {20, 22}});
  std::shared_ptr<testing::ManualClock> clock_ = std::make_shared<testing::ManualClock>();
  std::shared_ptr<TidyMenuBarService> service_;
  // Counts the calls of the callback given to make(), which reports a removal by the user.
  int disabled_ = 0;
};

constexpr auto kNoModifiersHeld = AppKit::NSEvent::ModifierFlags{0};
constexpr auto kCommandHeld = AppKit::NSEvent::ModifierFlags::command();

// Without Command the pointer must be in the band, y from 878 up, and between two limits that both
// still count. The left one is a third of the screen, 1440 / 3 = 480; the right one lies 30 points
// before the button's right edge, 1120 - 30 = 1090. Command lifts the limits to the sides but not
// the band. On the second screen the third ends at 1440 + 1000 / 3, about 1773, so 1500 is left of
// it.
TEST_F(TidyMenuBarServiceTest, TheRevealTestNeedsTheBandAndTheStretchLeftOfTheSeparatorOrCommand) {
  struct Case {
    const char* what;
    Foundation::CGPoint pointer;
    AppKit::NSEvent::ModifierFlags modifiers;
    bool reveals;
  };
  const Case cases[] = {
      {"in the band, between the third and the margin", {600, 890}, kNoModifiersHeld, true},
      {"at one third of the width", {480, 890}, kNoModifiersHeld, true},
      {"just left of one third", {479.5, 890}, kNoModifiersHeld, false},
      {"on the 30-point margin", {1090, 890}, kNoModifiersHeld, true},
      {"just past the margin", {1090.5, 890}, kNoModifiersHeld, false},
      {"over the separator itself", {1110, 890}, kNoModifiersHeld, false},
      {"the left third", {300, 890}, kNoModifiersHeld, false},
      {"the left third with Command", {300, 890}, kCommandHeld, true},
      {"right of the separator with Command", {1400, 899}, kCommandHeld, true},
      {"at the band's lower edge", {600, 878}, kNoModifiersHeld, true},
      {"just below the band", {600, 877.5}, kNoModifiersHeld, false},
      {"below the band with Command", {600, 700}, kCommandHeld, false},
      {"the other screen, below its band, with Command", {2000, 500}, kCommandHeld, false},
      {"the other screen's band, left of its third", {1500, 790}, kNoModifiersHeld, false},
      {"on no screen, with Command", {-50, 890}, kCommandHeld, false},
  };
  make();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Only the location changes and no event is sent, so each case asks the test directly and
    // leaves no state for the next.
    pointAt(c.pointer);
    EXPECT_EQ(service_->shouldRevealItems(c.modifiers), c.reveals);
  }
}

// With no frame for the button there is no edge to measure from, so the answer is false at a point
// that reveals in the cases above.
TEST_F(TidyMenuBarServiceTest, ASeparatorInNoWindowRevealsNothingEvenWithCommand) {
  *buttonFrame_ = std::nullopt;
  make();
  pointAt({600, 890});
  EXPECT_FALSE(service_->shouldRevealItems(kCommandHeld));
  // The test made the separator (the pointer was in the band).
  EXPECT_NE(service_->statusItemIfMade(), nullptr);
}

TEST_F(TidyMenuBarServiceTest, WithThePointerAwayTheSeparatorIsMadeCollapsedTwoSecondsLater) {
  pointAt({600, 400});
  make();
  EXPECT_EQ(service_->statusItemIfMade(), nullptr);
  EXPECT_TRUE(service_->isCollapsePending());
  // One millisecond short of the two seconds, to show that the separator is made by the collapse
  // itself and not earlier.
  advance(1999ms);
  EXPECT_EQ(service_->statusItemIfMade(), nullptr);
  advance(1ms);
  ASSERT_NE(service_->statusItemIfMade(), nullptr);
  EXPECT_EQ(length(), TidyMenuBarService::kCollapsedLength);
  EXPECT_FALSE(service_->isCollapsePending());
  const auto& item = *service_->statusItemIfMade();
  EXPECT_EQ(item.autosaveName(), "tolvaneTidy");
  EXPECT_EQ(item.button().toolTip(), TidyMenuBarService::kToolTip);
  const auto& image = item.button().image();
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->symbolName(), std::optional<std::string>("circle.fill"));
  EXPECT_EQ(image->accessibilityDescription(), std::optional<std::string>("Tidy Menu Bar"));
  EXPECT_EQ(image->symbolConfiguration(), (AppKit::NSImageSymbolConfiguration{6, AppKit::NSFontWeight::regular}));
  // AppKit lets the user drag an item out of the menu bar only with this behaviour.
  EXPECT_TRUE(item.behavior().contains(AppKit::NSStatusItem::Behavior::removalAllowed()));
}

TEST_F(TidyMenuBarServiceTest, EveryMovementOutsideRestartsTheWaitAndOneIntoTheBandRevealsAtOnce) {
  pointAt({600, 890});
  make();
  EXPECT_EQ(length(), TidyMenuBarService::kRevealedLength);
  moveTo({600, 400});
  // The second movement comes at 1500 ms and moves the collapse from 2000 to 3500 ms. At 3000 ms
  // the separator is still revealed, and the last 500 ms reach the new time exactly.
  advance(1500ms);
  moveTo({700, 300});
  advance(1500ms);
  // 3 s since the first movement away, 1.5 s since the last.
  EXPECT_EQ(length(), TidyMenuBarService::kRevealedLength);
  advance(500ms);
  EXPECT_EQ(length(), TidyMenuBarService::kCollapsedLength);
  moveTo({600, 890});
  EXPECT_EQ(length(), TidyMenuBarService::kRevealedLength);
  EXPECT_FALSE(service_->isCollapsePending());
  // A reveal cancels a pending collapse.
  moveTo({600, 400});
  advance(1000ms);
  moveTo({300, 890}, kCommandHeld);
  // Well past the 2000 ms at which the cancelled collapse would have come.
  advance(5000ms);
  EXPECT_EQ(length(), TidyMenuBarService::kRevealedLength);
}

// A global monitor in AppKit does not hear events sent to its own application, so these movements
// come in by another path and need their own check.
TEST_F(TidyMenuBarServiceTest, ThisApplicationsOwnMovementsAreWatchedAndHandedOn) {
  pointAt({600, 400});
  make();
  advance(2000ms);
  ASSERT_EQ(length(), TidyMenuBarService::kCollapsedLength);
  // Set by hand, because moveTo() would send the event as another application's.
  pointAt({600, 890});
  application()->handle(AppKit::InputEventReceived{
      AppKit::NSEvent::mouseEvent(AppKit::NSEvent::EventType::mouseMoved, {600, 890}, 0, 0, kNoModifiersHeld)});
  settle();
  EXPECT_EQ(length(), TidyMenuBarService::kRevealedLength);
}

TEST_F(TidyMenuBarServiceTest, TheSavedPositionIsZeroWhenNoneIsStoredAndAnEarlierOneIsKept) {
  const std::string key(TidyMenuBarService::kPreferredPositionKey);
  pointAt({600, 890});
  make();
  auto stored = defaults_->objectForKey(key);
  ASSERT_TRUE(stored);
  EXPECT_EQ(*stored, CoreFoundation::PropertyList(CoreFoundation::Number::int64(0)));
  // The first service is gone and settled before 57 is stored, so its removal cannot touch the new
  // value and only the second service finds it.
  service_.reset();
  settle();

  defaults_->setObject(CoreFoundation::PropertyList(CoreFoundation::Number::int64(57)), key);
  make();
  EXPECT_EQ(defaults_->objectForKey(key), CoreFoundation::PropertyList(CoreFoundation::Number::int64(57)));
  // The item read it under its autosave name.
  EXPECT_EQ(service_->statusItemIfMade()->preferredPosition(), std::optional<double>(57));
}

// The value is read straight after each change, without settling, so a deletion must be undone
// before removeObjectForKey() returns. A new value is no deletion: 240 stays and 120 does not come
// back.
TEST_F(TidyMenuBarServiceTest, ADeletedPositionComesBackAndANewOneStays) {
  const std::string key(TidyMenuBarService::kPreferredPositionKey);
  defaults_->setObject(CoreFoundation::PropertyList(CoreFoundation::Number::int64(120)), key);
  pointAt({600, 890});
  make();
  defaults_->removeObjectForKey(key);
  EXPECT_EQ(defaults_->objectForKey(key), CoreFoundation::PropertyList(CoreFoundation::Number::int64(120)));
  defaults_->setObject(CoreFoundation::PropertyList(CoreFoundation::Number::int64(240)), key);
  EXPECT_EQ(defaults_->objectForKey(key), CoreFoundation::PropertyList(CoreFoundation::Number::int64(240)));
}

TEST_F(TidyMenuBarServiceTest, TheUsersCommandDragOutReportsTheRemovalOnce) {
  pointAt({600, 890});
  make();
  auto id = service_->statusItemIfMade()->identifier();
  // The event names the item by its identifier, so the test has to send that of the separator the
  // service made.
  application()->handle(AppKit::StatusItemRemovedByUser{id});
  settle();
  EXPECT_EQ(disabled_, 1);
  EXPECT_TRUE(logged("[macos-app] Tidy menu bar item was removed by user"));
}

TEST_F(TidyMenuBarServiceTest, ReleasingTheServiceRemovesItsMonitorsAndItsItem) {
  pointAt({600, 890});
  make();
  auto id = service_->statusItemIfMade()->identifier();
  // Expires only if no monitor, timer or callback still holds the service.
  std::weak_ptr<TidyMenuBarService> weak = service_;
  // Drops the messages of the setup, so those found below come from the release alone.
  connection_->clearMessages();
  service_.reset();
  settle();
  EXPECT_TRUE(weak.expired());
  auto removed = connection_->messagesOf<AppKit::RemoveStatusItem>();
  ASSERT_EQ(removed.size(), 1u);
  EXPECT_EQ(removed.front().id, id);
  // No monitor is left to hear a movement.
  auto masks = connection_->messagesOf<AppKit::SetGlobalEventMask>();
  ASSERT_FALSE(masks.empty());
  // The last mask sent counts; zero asks for no kind of event.
  EXPECT_EQ(masks.back().mask, 0u);
}

TEST_F(TidyMenuBarServiceTest, TerminationRemovesTheSeparatorWithoutAUserRemovalAndCancelsTheCollapse) {
  pointAt({600, 890});
  make();
  moveTo({600, 400});
  ASSERT_TRUE(service_->isCollapsePending());
  // Kept here so that the item can still be examined after the cleanup has removed it.
  auto item = service_->statusItemIfMade();
  service_->cleanupForTermination();
  settle();
  EXPECT_TRUE(item->isRemoved());
  EXPECT_FALSE(service_->isCollapsePending());
  advance(5000ms);
  // The two-second wait has long passed and the length is unchanged, so the collapse was cancelled
  // and not merely hidden by the removal.
  EXPECT_EQ(item->length(), TidyMenuBarService::kRevealedLength);
  EXPECT_EQ(disabled_, 0);
  EXPECT_TRUE(logged("[macos-app] Cleanup tidy menu bar for termination"));
  EXPECT_FALSE(logged("removed by user"));
  // The status bar deleted the saved position; the guard was gone, so it
  // stays deleted until the owner writes the value it read back.
  EXPECT_FALSE(defaults_->objectForKey(TidyMenuBarService::kPreferredPositionKey));
  TidyMenuBarService::writePreferredPosition(CoreFoundation::PropertyList(CoreFoundation::Number::int64(9)));
  EXPECT_EQ(defaults_->objectForKey(TidyMenuBarService::kPreferredPositionKey),
            CoreFoundation::PropertyList(CoreFoundation::Number::int64(9)));
  // Writing no value does not clear the key: something is still stored afterwards.
  TidyMenuBarService::writePreferredPosition(std::nullopt);
  EXPECT_TRUE(defaults_->objectForKey(TidyMenuBarService::kPreferredPositionKey));
}

}  // namespace
}  // namespace tolvane
