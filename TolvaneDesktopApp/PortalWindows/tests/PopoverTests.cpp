/*
 * Covers how a popover's settings are read from query items and how the popover is then placed,
 * watched and closed. `popoverItems` builds a valid set of nine items with changes applied, and
 * `fromQueryItems` turns it into a configuration or nothing. The fixture's `showPopover` takes
 * such a configuration through content, size, callback, `show` and `reposition`, in that order.
 * The placement tests read the frame of the popover's window, while the pointer tests click
 * through the simulated desktop and count callbacks. Popovers stay in `made_` until the destructor
 * closes them.
 */
#include "TolvaneDesktopApp/PortalWindows/Popover.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AppKit/NSViewController.hpp"
#include "AppKit/PrivateApi.hpp"
#include "PortalWindowsTestSupport.hpp"
#include "TolvaneMacOSUI/View.hpp"

namespace tolvane::testing {
namespace {

using Foundation::CGRect;
using Foundation::URLQueryItem;
using PortalWindows::Popover;
using PopoverConfiguration = Popover::Configuration;

// A change replaces the item of its name, and the new one goes to the end of the list. An empty
// optional leaves the item out, while the text "<no value>" keeps the item but gives it no value,
// the difference between a URL without `hasArrow` and one with a bare `hasArrow`.
std::vector<URLQueryItem> popoverItems(const std::vector<std::pair<std::string, std::optional<std::string>>>& changes) {
  std::vector<URLQueryItem> items{{"referenceX", "300"},     {"referenceY", "50"}, {"referenceWidth", "100"},
                                  {"referenceHeight", "30"}, {"side", "bottom"},   {"sideOffset", "6"},
                                  {"align", "end"},          {"alignOffset", "4"}, {"hasArrow", "true"}};
  for (const auto& change : changes) {
    const auto& name = change.first;
    const auto& value = change.second;
    std::erase_if(items, [&name](const URLQueryItem& item) { return item.name == name; });
    if (value) items.push_back({name, *value == "<no value>" ? std::nullopt : value});
  }
  return items;
}

TEST(PopoverConfigurationTests, theNineItemsAreReadStrictlyAndOnlyTheExactTrueShowsTheArrow) {
  // With no changes the nine defaults must parse; the rows below alter one item at a time, so a
  // refusal there can be blamed on that item.
  auto base = PopoverConfiguration::fromQueryItems(popoverItems({}));
  ASSERT_TRUE(base.has_value());
  EXPECT_EQ(base->referenceRect, (CGRect{{300, 50}, {100, 30}}));
  EXPECT_EQ(base->edge, PopoverConfiguration::Edge::bottom);
  EXPECT_EQ(base->gap, 6);
  EXPECT_EQ(base->alignment, PopoverConfiguration::Alignment::end);
  EXPECT_EQ(base->alignmentOffset, 4);
  EXPECT_FALSE(base->shouldHideArrow);

  struct Row {
    const char* name;
    std::optional<std::string> value;  // nothing: the item is left out
    bool made;
    bool hidesArrow;
  };
  // An item that is missing or has no value refuses the whole configuration, even for `hasArrow`.
  // Any other `hasArrow` text listed here is accepted and hides the arrow. Numbers must use up the
  // whole text and be finite: "+6" and "6e0" pass, while " 6", "6pt" and "nan" do not. `side` and
  // `align` match their words exactly, so "Top" is refused.
  const Row rows[] = {
      {"hasArrow", "TRUE", true, true},
      {"hasArrow", "1", true, true},
      {"hasArrow", "false", true, true},
      {"hasArrow", "", true, true},
      {"hasArrow", std::nullopt, false, false},
      {"hasArrow", "<no value>", false, false},
      {"sideOffset", std::nullopt, false, false},
      {"sideOffset", "+6", true, false},
      {"sideOffset", "6e0", true, false},
      {"sideOffset", " 6", false, false},
      {"sideOffset", "6 ", false, false},
      {"sideOffset", "6pt", false, false},
      {"sideOffset", "", false, false},
      {"sideOffset", "nan", false, false},
      {"sideOffset", "inf", false, false},
      {"sideOffset", "6,5", false, false},
      {"referenceX", std::nullopt, false, false},
      {"alignOffset", std::nullopt, false, false},
      {"side", "top", true, false},
      {"side", "left", false, false},
      {"side", "Top", false, false},
      {"align", "start", true, false},
      {"align", "center", true, false},
      {"align", "middle", false, false},
      {"align", std::nullopt, false, false},
  };
  for (const auto& row : rows) {
    auto parsed = PopoverConfiguration::fromQueryItems(popoverItems({{row.name, row.value}}));
    EXPECT_EQ(parsed.has_value(), row.made) << row.name << " " << row.value.value_or("(none)");
    // The arrow column has a meaning just for rows that parse; in the refused rows its `false` is
    // filler and is not compared.
    if (parsed) {
      EXPECT_EQ(parsed->shouldHideArrow, row.hidesArrow) << row.name << " " << row.value.value_or("(none)");
    }
  }
  // The first item of a name counts.
  auto items = popoverItems({});
  // The list now has "no" at the front and "true" at the end. A hidden arrow shows that the front
  // one was used and the later one neither replaced it nor caused a refusal.
  items.insert(items.begin(), {"hasArrow", "no"});
  EXPECT_TRUE(PopoverConfiguration::fromQueryItems(items)->shouldHideArrow);
}

// A flipped view (800 × 600) filling a window at (100, 100) on the first
// screen (0, 0, 1512, 982), and popovers against its rectangles.
class PopoverTests : public PortalWindowsFixture {
 protected:
  PopoverTests() {
    onMain([this] {
      host_ = std::make_shared<AppKit::NSWindow>(CGRect{{100, 100}, {800, 600}});
      anchor_ = std::make_shared<MacOSUI::View>(CGRect{{0, 0}, {800, 600}});
      host_->setContentView(anchor_);
      host_->orderFront();
    });
    runUntilIdle();
  }
  ~PopoverTests() override {
    // The private keys belong to a shared object that outlives the test, so a key switched off
    // here would still be missing for the next test if it were not restored. The popovers are
    // closed first, which ends their pointer watches.
    onMain([this] {
      for (const auto& popover : made_) popover->close();
      AppKit::PrivateApi::shared().restoreDefaults();
    });
  }

  // A shown popover of `items` with content `size` against its rectangle,
  // on `edge`, corrected, with the outside callback `outside`.
  std::shared_ptr<Popover> showPopover(const std::vector<std::pair<std::string, std::optional<std::string>>>& changes,
                                       Foundation::CGSize size, AppKit::NSRectEdge edge = AppKit::NSRectEdge::maxY,
                                       std::function<void()> outside = {}) {
    // The changes must leave a configuration that parses, since the result is dereferenced without
    // a check. `show` comes before `reposition`, as the correction moves a window that the
    // platform has already placed.
    return onMain([&] {
      auto configuration = PopoverConfiguration::fromQueryItems(popoverItems(changes));
      auto popover = std::make_shared<Popover>(*configuration);
      auto content = std::make_shared<AppKit::NSViewController>();
      content->setView(std::make_shared<AppKit::NSView>(CGRect{{0, 0}, size}));
      popover->setContentViewController(content);
      popover->setContentSize(size);
      // Set before `show`, so that the popover has its callback when it appears. Without one, no
      // watch for mouse-downs is started.
      if (outside) popover->setOnPointerDownOutside(std::move(outside));
      popover->show(configuration->referenceRect, anchor_, edge);
      popover->reposition();
      made_.push_back(popover);
      return popover;
    });
  }
  // Needs a popover that is shown, because its window is dereferenced directly.
  CGRect windowFrame(const std::shared_ptr<Popover>& popover) {
    return onMain([&] { return popover->window()->frame(); });
  }

  std::shared_ptr<AppKit::NSWindow> host_;
  std::shared_ptr<MacOSUI::View> anchor_;
  std::vector<std::shared_ptr<Popover>> made_;
};

// The rectangle (300, 50, 100, 30) of the flipped view: its top-left
// corner p is (400, 650) on screen, its bottom 620.
TEST_F(PopoverTests, theWindowIsPinnedBelowOrAboveTheRectangleWithItsAlignmentAndHeldOnScreen) {
  struct Row {
    const char* what;
    std::vector<std::pair<std::string, std::optional<std::string>>> changes;
    Foundation::CGSize content;
    CGRect frame;
  };
  // For "center" the align offset of 4 plays no part: 400 + (100 - 60) / 2 - 12 = 408. On the
  // left, 400 - 450 + 0 - 12 = -62 is held at -4; on the right, 1500 + 4 - 12 = 1492 is pulled
  // back to 1232, which puts the window's right edge at 1492. When the content is wider than the
  // screen, the left bound wins and x is -4.
  const std::vector<Row> rows{
      // end, offset 4, W 100, C 260: x = 400 - 164 - 12; top 650 - 30 - 6 + 1.
      {"end below with an arrow", {}, {260, 120}, {{224, 495}, {260, 120}}},
      {"start above without arrow",
       {{"side", "top"}, {"align", "start"}, {"hasArrow", "false"}},
       {260, 120},
       {{392, 644}, {260, 120}}},
      {"center", {{"align", "center"}}, {60, 20}, {{408, 595}, {60, 20}}},
      {"held at the left",
       {{"referenceX", "-150"}, {"align", "start"}, {"alignOffset", "0"}},
       {60, 20},
       {{-4, 595}, {60, 20}}},
      {"held at the right", {{"referenceX", "1400"}, {"align", "start"}}, {260, 20}, {{1232, 595}, {260, 20}}},
      {"wider than the screen", {}, {1600, 20}, {{-4, 595}, {1600, 20}}},
  };
  for (const auto& row : rows) {
    // The edge is passed separately from the `side` item, so it has to be worked out from the row.
    // This looks at the first change alone: a row that wants to sit above must list `side` first.
    // In the flipped view `maxY` is the lower edge and `minY` the upper one.
    auto edge = row.changes.empty() || row.changes.front().second != "top" ? AppKit::NSRectEdge::maxY
                                                                           : AppKit::NSRectEdge::minY;
    auto popover = showPopover(row.changes, row.content, edge);
    EXPECT_EQ(windowFrame(popover), row.frame) << row.what;
    // The edge comes back as requested, so in these rows the platform did not swap sides and the
    // frame is the result of the pinning and not of a flip.
    EXPECT_EQ(onMain([&] { return popover->cachedAnchorEdge(); }), edge) << row.what;
    EXPECT_EQ(onMain([&] { return popover->window()->level(); }), AppKit::NSPopUpMenuWindowLevel) << row.what;
  }
}

TEST_F(PopoverTests, beyondTheScreenThePlatformTakesTheOppositeEdgeAndBesideTheRectangleItsOwnPlace) {
  // No room above the window's top: the popover goes below instead.
  auto flipped = showPopover({{"referenceY", "0"}, {"side", "top"}}, {260, 400}, AppKit::NSRectEdge::minY);
  EXPECT_EQ(onMain([&] { return flipped->cachedAnchorEdge(); }), AppKit::NSRectEdge::maxY);
  // A horizontal edge matches neither side of the configuration, so `reposition` leaves the
  // platform's frame alone: y is the rectangle's middle, 635, less half of 120, which gives 575.
  auto beside = showPopover({}, {260, 120}, AppKit::NSRectEdge::maxX);
  EXPECT_EQ(onMain([&] { return beside->cachedAnchorEdge(); }), AppKit::NSRectEdge::maxX);
  // The platform's place: right of the rectangle (400..500, 620..650),
  // centred on it.
  EXPECT_EQ(windowFrame(beside), (CGRect{{500, 575}, {260, 120}}));
}

TEST_F(PopoverTests, anOutsideMouseDownCallsOnceOutsideTheWindowAndNothingAfterTheClose) {
  int calls = 0;
  auto popover = showPopover({}, {260, 120}, AppKit::NSRectEdge::maxY, [&calls] { ++calls; });
  EXPECT_TRUE(onMain([&] { return popover->hasGlobalPointerDownMonitor(); }));
  // On the desktop, outside every window of the application (world
  // coordinates: y from the top of the 982-point screen).
  pointer().click({1300, 100});
  runUntilIdle();
  EXPECT_EQ(calls, 1);
  // The pointer inside the popover's window (224..484, 495..615 on
  // screen) at a mouse-down elsewhere: ignored.
  pointer().move({300, 982 - 550});
  // The handler is called directly to separate the position test from the delivery of events.
  // Where the pointer is at that moment decides, so a point inside the popover's frame adds no
  // call.
  onMain([&] { popover->handleGlobalPointerDown(); });
  EXPECT_EQ(calls, 1);
  onMain([&] { popover->close(); });
  EXPECT_FALSE(onMain([&] { return popover->hasGlobalPointerDownMonitor(); }));
  // The same click that counted before the close must now add nothing, which shows that the
  // monitor is really gone and not just reported so.
  pointer().click({1300, 100});
  runUntilIdle();
  EXPECT_EQ(calls, 1);
}

TEST_F(PopoverTests, aPopoverNoLongerShownEndsItsWatchAtTheNextMouseDownAndOneWithoutCallbackHasNone) {
  int calls = 0;
  auto popover = showPopover({}, {260, 120});
  EXPECT_FALSE(onMain([&] { return popover->hasGlobalPointerDownMonitor(); }));
  // The callback is set between a close and a new `show`, since the popover was first shown
  // without one and had no watch.
  onMain([&] {
    popover->close();
    popover->setOnPointerDownOutside([&calls] { ++calls; });
    popover->show(popover->configuration().referenceRect, anchor_, AppKit::NSRectEdge::maxY);
    // The platform's close alone leaves the watch in place.
    popover->AppKit::NSPopover::close();
    EXPECT_TRUE(popover->hasGlobalPointerDownMonitor());
  });
  pointer().click({1300, 100});
  runUntilIdle();
  // The mouse-down finds the popover no longer shown, so it removes the watch and skips the
  // callback.
  EXPECT_EQ(calls, 0);
  EXPECT_FALSE(onMain([&] { return popover->hasGlobalPointerDownMonitor(); }));
}

TEST_F(PopoverTests, showingWithoutContentOrOutsideAWindowLogsAndShowsNothing) {
  onMain([&] {
    auto popover = std::make_shared<Popover>(*PopoverConfiguration::fromQueryItems(popoverItems({})));
    // The content is checked first: the anchor is in a window here, so the missing controller
    // alone stops the call.
    popover->show({}, anchor_, AppKit::NSRectEdge::maxY);
    EXPECT_FALSE(popover->isShown());
    popover->setContentViewController(std::make_shared<AppKit::NSViewController>());
    popover->show({}, std::make_shared<AppKit::NSView>(), AppKit::NSRectEdge::maxY);
    EXPECT_FALSE(popover->isShown());
    popover->show({}, nullptr, AppKit::NSRectEdge::maxY);
    EXPECT_FALSE(popover->isShown());
  });
  EXPECT_EQ(logged("Cannot show popover: contentViewController is nil.").size(), 1U);
  // A view outside any window and a null view end in the same message, hence two entries.
  EXPECT_EQ(logged("Cannot show popover: positioningView is not in a window.").size(), 2U);
}

TEST_F(PopoverTests, theArrowDecidesTheCornerRadiusAndAnUnreadableArrowKeyIsLoggedAsShown) {
  onMain([&] {
    auto withArrow = std::make_shared<Popover>(*PopoverConfiguration::fromQueryItems(popoverItems({})));
    auto without = std::make_shared<Popover>(*PopoverConfiguration::fromQueryItems(popoverItems({{"hasArrow", "no"}})));
    EXPECT_FALSE(withArrow->shouldHideArrow());
    EXPECT_EQ(withArrow->cornerRadius(), std::nullopt);
    EXPECT_TRUE(without->shouldHideArrow());
    EXPECT_EQ(without->cornerRadius(), 18);
    // The popover was made with a hidden arrow, but its state is read through this key. Without
    // the key it reports a visible arrow, and the corner radius follows that report and falls back
    // to none.
    AppKit::PrivateApi::shared().setPresent("NSPopover.shouldHideAnchor", false);
    EXPECT_FALSE(without->shouldHideArrow());
    EXPECT_EQ(without->cornerRadius(), std::nullopt);
    // Made without the key, the popover keeps its arrow.
    auto later = std::make_shared<Popover>(*PopoverConfiguration::fromQueryItems(popoverItems({{"hasArrow", "no"}})));
    AppKit::PrivateApi::shared().setPresent("NSPopover.shouldHideAnchor", true);
    // The wish to hide the arrow is applied when the popover is made. Bringing the key back
    // afterwards does not apply it again, although the configuration still asks for it.
    EXPECT_FALSE(later->shouldHideArrow());
  });
  EXPECT_EQ(logged("Failed to get `NSPopover.shouldHideAnchor`").size(), 2U);
}

}  // namespace
}  // namespace tolvane::testing
