// The grid placement overlay on the simulated desktop: its windows and
// their looks, the preview, the placement written over the world's
// elements, and the controller's ways in and out (a second request, the
// screens the pointer moves to, clicks, Escape, the settings button).
#include "TolvaneDesktopApp/PortalWindows/GridPlacementController.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AppKit/NSApplication.hpp"
#include "AppKit/NSGlassEffectView.hpp"
#include "AppKit/NSWindow.hpp"
#include "AppKit/NSWorkspace.hpp"
#include "SimulatedDesktop/WorldApplicationLayer.hpp"
#include "SimulatedDesktop/WorldKeyboard.hpp"
#include "SimulatedDesktop/WorldScreens.hpp"
#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneDesktopApp/WindowManagement/WindowManagement+StageManager.hpp"
#include "TolvaneDesktopApp/WindowManagement/WindowManagementShowGridPlacementHandler.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneLog/CommonError.hpp"
#include "TolvaneLog/SystemLog.hpp"
#include "TolvaneLogTesting/RecordingSystemLog.hpp"
#include "WindowManagementFixture.hpp"

namespace tolvane::testing {
namespace {

using Foundation::CGPoint;
using Foundation::CGRect;
using PortalWindows::GridHighlightWindow;
using PortalWindows::GridPlacementView;
using PortalWindows::GridPlacementWindow;
using PortalWindows::GridSelection;
using Placement = PortalWindows::GridPlacementController;

// Two screens with a menu bar of 25 points; the editor's first window on
// the first (element 1), its second on the second (element 2).
constexpr const char* kOverlaySeed = R"({
  "screens": [
    { "frame": { "x": 0, "y": 0, "width": 1440, "height": 900 },
      "visibleFrame": { "x": 0, "y": 25, "width": 1440, "height": 875 }, "name": "A" },
    { "frame": { "x": 1440, "y": 0, "width": 1920, "height": 1080 },
      "visibleFrame": { "x": 1440, "y": 25, "width": 1920, "height": 1055 }, "name": "B" }
  ],
  "applications": [
    { "self": true, "name": "Tests" },
    { "bundleIdentifier": "com.example.Editor", "bundlePath": "/Applications/Editor.app", "name": "Editor",
      "windows": [ { "title": "Left", "frame": { "x": 200, "y": 200, "width": 600, "height": 400 } },
                   { "title": "Right", "frame": { "x": 2000, "y": 300, "width": 600, "height": 400 } } ],
      "tree": { "children": [
        { "behaviour": "window", "window": 0, "attributes": { "AXSubrole": "AXStandardWindow" } },
        { "behaviour": "window", "window": 1, "attributes": { "AXSubrole": "AXStandardWindow" } } ] } }
  ],
  "trusted": [ "self" ]
})";

// These repeat the window frames of the seed, in the world's coordinates with y downwards. show()
// passes them on as the target's rectangle, and that rectangle decides which screen's grid starts
// out active, so they have to change together with the seed.
const CGRect kLeftWindow{{200, 200}, {600, 400}};
const CGRect kRightWindow{{2000, 300}, {600, 400}};

// The grids' windows sit centred on their screens: their grid areas begin
// 20 points in and 44 down (the header without an icon), with cells 55 by
// 51 at pitches of 61 and 57 (the world's coordinates, y downwards).
CGPoint cellCentre(int screen, int row, int col) {
  // On the first screen the 400 by 400 window starts at ((1440 - 400) / 2, (900 - 400) / 2) =
  // (520, 250), and adding (20, 44) gives (540, 294). On the second it starts at (1440 + 760, 340)
  // = (2200, 340), which gives (2220, 384). Cell (1, 3) of the first screen then has its centre at
  // (750.5, 376.5).
  const CGPoint origin = screen == 0 ? CGPoint{540, 294} : CGPoint{2220, 384};
  return {origin.x + 61 * col + 27.5, origin.y + 57 * row + 25.5};
}

// Holds one controller per test, aimed at the simulated editor. Input goes through the world's
// pointer and keyboard and results are read from the world's windows and journal, so most tests
// cover the whole path from a press to the written frame. The helpers run until idle before they
// return, so a test can check the outcome straight away.
class GridPlacementControllerTest : public WindowManagementFixture {
 protected:
  GridPlacementControllerTest() {
    start(kOverlaySeed);
    editor_ = pidOf("com.example.Editor");
    Placement::Environment environment;
    environment.openSettings = [this](GeneralOpenSettingsRequestInput input) -> Async<void> {
      // The request is recorded before the failure is thrown, so a failing request is counted too.
      // Whether the overlay was still up is noted at this moment because the order of dismissal
      // and request is what the settings test checks. controller_ is assigned further down, which
      // is fine since this body runs on a later click.
      settingsRequests_.push_back({input.to, controller_->isShown()});
      if (settingsFail_) throw CommonError(Log::Domains::App{}, "The page is gone");
      co_return;
    };
    controller_ = Placement::make(std::move(environment));
    // The request handler finds its controller through the shared one, so the handler test can
    // watch controller_ while it goes through the handler table.
    GridPlacementController::setShared(controller_);
  }
  ~GridPlacementControllerTest() override {
    // Several tests end with the overlay still up and its request waiting. Dismissing takes both
    // down while the controller is still in place, before the shared pointer is cleared.
    onMain([this] { controller_->dismiss(); });
    GridPlacementController::setShared(nullptr);
  }

  // Starts `show` for the editor's window element on the main actor and
  // runs until the overlay is up.
  auto show(std::uint64_t element, CGRect rect) {
    // The task is still running when this function returns, since the request stays open as long
    // as the overlay does, so the lambda captures copies and no references to these locals.
    auto controller = controller_;
    auto window = WindowManagementFixture::element(editor_, element);
    auto task = MainActor::startTask([controller, window, rect]() -> Async<void> {
      auto showing = controller->show(window, rect, "Editor", nullptr);
      co_await std::move(showing);
    });
    runUntilIdle();
    // Handed back so that a test can tell a request that still waits from one that has been
    // answered.
    return task;
  }
  void click(CGPoint point) {
    query("click", [point](SimulatedDesktop::World& world) { world.screenState().click(point); });
    runUntilIdle();
  }
  void drag(CGPoint from, CGPoint to) {
    query("drag", [from, to](SimulatedDesktop::World& world) { world.screenState().drag(from, to, 3); });
    runUntilIdle();
  }
  void move(CGPoint point) {
    query("move", [point](SimulatedDesktop::World& world) { world.screenState().move(point); });
    runUntilIdle();
  }
  void press(std::uint16_t keyCode) {
    query("press", [keyCode](SimulatedDesktop::World& world) { world.keyboard().press(keyCode, {}); });
    runUntilIdle();
  }
  CGRect editorFrame(std::size_t index) {
    // The frame comes from the world itself, with y downwards, so it shows what the accessibility
    // writes did to the window. An index the seed does not have makes at() throw.
    return query("frame", [pid = editor_, index](SimulatedDesktop::World& world) {
      return world.window(world.application(pid)->windows.at(index))->frame;
    });
  }
  // The editor's attribute writes, "<element> <attribute>", in order.
  std::vector<std::string> writes() {
    // The journal covers the whole desktop and keeps growing, so it is filtered by process and
    // kind. Refused writes are in it as well, which is how retries can be counted. A caller that
    // runs several requests has to skip the entries from before its own.
    auto journal = query("journal", [](SimulatedDesktop::World& world) { return world.journal(); });
    std::vector<std::string> found;
    for (const auto& event : journal) {
      if (event.pid == editor_ && event.kind == "axSetAttribute") {
        found.push_back(event.fields.at("element") + " " + event.fields.at("attribute"));
      }
    }
    return found;
  }
  // Makes the element refuse writes of `refused` (journaled with the error).
  void refuseWrites(std::uint64_t element, std::vector<std::string> refused) {
    query("hook", [pid = editor_, element, refused](SimulatedDesktop::World& world) {
      // An answer from the hook takes the place of the element's own handling, while nullopt lets
      // the call go through. Calling this again for the same element replaces the earlier
      // refusals, and an empty list refuses nothing. The list is captured by value because the
      // hook is called long after this function has returned.
      world.accessibility().setHook(
          {pid, element},
          [refused](const SimulatedDesktop::ElementCall& call)
              -> std::optional<ApplicationServices::AXAnswer<CoreFoundation::PropertyList>> {
            if (call.call == "setAttributeValue" &&
                std::find(refused.begin(), refused.end(), std::string(call.name)) != refused.end()) {
              return ApplicationServices::AXAnswer<CoreFoundation::PropertyList>{
                  ApplicationServices::kAXErrorCannotComplete, std::nullopt};
            }
            return std::nullopt;
          });
    });
  }
  // The index is the screen's position in NSScreen::screens(). It is valid while the overlay is
  // up; at() throws for a screen that has no window.
  std::shared_ptr<GridPlacementWindow> grid(std::size_t screen) { return controller_->gridWindows().at(screen); }
  std::shared_ptr<GridHighlightWindow> highlight(std::size_t screen) {
    return controller_->highlightWindows().at(screen);
  }
  std::shared_ptr<AppKit::NSWindow> keyWindow() { return AppKit::NSApplication::shared()->keyWindow(); }

  struct SettingsRequest {
    std::string to;
    bool overlayShown;
  };
  pid_t editor_ = 0;
  std::shared_ptr<Placement> controller_;
  std::vector<SettingsRequest> settingsRequests_;
  // Read when the settings request arrives, so a test can set it at any time before the click.
  bool settingsFail_ = false;
};

TEST_F(GridPlacementControllerTest, EveryScreenGetsAGridAboveAPreviewWindowAndTheTargetsGridIsKey) {
  auto task = show(2, kRightWindow);
  // These have to be assertions that stop the test, because the loop below reaches into both lists
  // by index.
  ASSERT_EQ(controller_->gridWindows().size(), 2U);
  ASSERT_EQ(controller_->highlightWindows().size(), 2U);
  auto screens = AppKit::NSScreen::screens();
  for (std::size_t index = 0; index < 2; ++index) {
    SCOPED_TRACE(index);
    auto window = grid(index);
    EXPECT_EQ(window->targetScreen(), screens.at(index));
    EXPECT_EQ(window->styleMask().rawValue, 0x8081U);
    EXPECT_EQ(window->level(), AppKit::NSModalPanelWindowLevel);
    EXPECT_TRUE(window->isFloatingPanel());
    EXPECT_EQ(window->collectionBehavior().rawValue, 0x40048U);
    EXPECT_EQ(window->cornerRadius(), std::optional<Foundation::CGFloat>(25));
    EXPECT_FALSE(window->canBecomeMainWindow());
    EXPECT_TRUE(window->isVisible());
    auto glass = window->container()->glassEffectView();
    ASSERT_NE(glass, nullptr);
    EXPECT_EQ(glass->cornerRadius(), 25);
    auto preview = highlight(index);
    EXPECT_EQ(preview->styleMask().rawValue, 0x8080U);
    EXPECT_EQ(preview->level(), AppKit::NSFloatingWindowLevel);
    EXPECT_TRUE(preview->ignoresMouseEvents());
    EXPECT_FALSE(preview->hasShadow());
    EXPECT_EQ(preview->frame(), screens.at(index)->frame());
    EXPECT_TRUE(preview->highlightView()->isHidden());
    EXPECT_EQ(preview->highlightView()->layer()->cornerRadius(), 25);
    EXPECT_FALSE(preview->canBecomeKeyWindow());
  }
  // 400 by 400, centred on each screen's frame.
  EXPECT_EQ(grid(0)->frame(), (CGRect{{520, 250}, {400, 400}}));
  // AppKit measures y upwards from the bottom of the first screen, so the second screen, 1080 high
  // with its top level with the first, starts at 900 - 1080 = -180. Centred on it, the window's
  // bottom is at -180 + 340 = 160.
  EXPECT_EQ(grid(1)->frame(), (CGRect{{2200, 160}, {400, 400}}));
  // The window's rectangle lies on the second screen: its grid is active and
  // key, the first one dimmed and refusing the keys.
  EXPECT_TRUE(grid(1)->viewModel()->isActiveScreen());
  EXPECT_FALSE(grid(0)->viewModel()->isActiveScreen());
  EXPECT_EQ(keyWindow(), grid(1));
  EXPECT_FALSE(grid(0)->canBecomeKeyWindow());
  EXPECT_EQ(grid(0)->gridView()->alphaValue(), GridPlacementView::kInactiveOpacity);
  EXPECT_EQ(grid(1)->gridView()->alphaValue(), 1.0);
  // The point is the middle of the view. The dimmed grid answers no hit at all there, so its cells
  // cannot take a click while the other screen is active.
  EXPECT_EQ(grid(0)->gridView()->hitTest({200, 200}), nullptr);
  EXPECT_NE(grid(1)->gridView()->hitTest({200, 200}), nullptr);
  // Showing the overlay does not answer the request; it stays open until a placement or a
  // dismissal.
  EXPECT_FALSE(task.isFinished());
}

TEST_F(GridPlacementControllerTest, TheGridIsLaidOutFromItsNumbers) {
  auto task = show(1, kLeftWindow);
  auto view = grid(0)->gridView();
  EXPECT_EQ(view->frame().size, (Foundation::CGSize{400, 400}));
  EXPECT_EQ(view->iconView(), nullptr) << "without an icon only the name shows";
  EXPECT_EQ(view->nameLabel()->stringValue(), "Editor");
  EXPECT_EQ(view->nameLabel()->maximumNumberOfLines(), 1);
  EXPECT_EQ(view->nameLabel()->lineBreakMode(), AppKit::NSLineBreakMode::byTruncatingTail);
  EXPECT_EQ(view->nameLabel()->font(), AppKit::NSFont::systemFont(13, AppKit::NSFontWeight::medium));
  const AppKit::NSImageSymbolConfiguration symbol{13, AppKit::NSFontWeight::medium};
  EXPECT_EQ(view->closeButton()->image()->symbolName(), std::optional<std::string>("xmark"));
  EXPECT_EQ(view->settingsButton()->image()->symbolName(), std::optional<std::string>("gearshape"));
  for (const auto& button : {view->closeButton(), view->settingsButton()}) {
    EXPECT_EQ(button->image()->symbolConfiguration(), symbol);
    EXPECT_FALSE(button->isBordered());
  }
  // What is left of 400 by 400 after 20 points at the left, right and bottom and 44 at the top:
  // 360 by 336.
  EXPECT_EQ(view->grid()->frame(), (CGRect{{20, 44}, {360, 336}}));
  // Five gaps of 6 points lie between six cells, so (360 - 30) / 6 = 55 and (336 - 30) / 6 = 51.
  EXPECT_EQ(view->grid()->cellSize(), (Foundation::CGSize{55, 51}));
  EXPECT_EQ(view->cell(0, 0)->frame(), (CGRect{{0, 0}, {55, 51}}));
  // Column 5 starts at 5 * 61 = 305 and row 2 at 2 * 57 = 114, measured from the grid's own top
  // left corner.
  EXPECT_EQ(view->cell(2, 5)->frame(), (CGRect{{305, 114}, {55, 51}}));
  EXPECT_EQ(view->cell(0, 0)->layer()->cornerRadius(), GridPlacementView::kCellCornerRadius);
}

TEST_F(GridPlacementControllerTest, CellsShadeTheHighlightWhiteInDarkAndBlackInLight) {
  auto task = show(1, kLeftWindow);
  auto view = grid(0)->gridView();
  // Hovering without a drag highlights the one cell under the pointer, here row 1, column 2. The
  // other 35 have to keep the faint fill.
  onMain([&] { grid(0)->viewModel()->hoverStarted(1, 2); });
  runUntilIdle();
  // The overlay stays up from one pass to the next, so the second pass shows that cells already on
  // screen follow a change of appearance and keep their highlight.
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    // The system's appearance, as the user switches it.
    query("appearance", [dark](SimulatedDesktop::World& world) {
      world.applicationLayer().setSystemAppearance(dark ? "NSAppearanceNameDarkAqua" : "NSAppearanceNameAqua");
    });
    runUntilIdle();
    EXPECT_EQ(view->isDark(), dark);
    for (int row = 0; row < 6; ++row) {
      for (int col = 0; col < 6; ++col) {
        auto cell = view->cell(row, col);
        EXPECT_EQ(cell->isWhite(), dark);
        EXPECT_EQ(cell->fillOpacity(), row == 1 && col == 2 ? 0.5 : 0.15) << row << "," << col;
      }
    }
  }
}

TEST_F(GridPlacementControllerTest, APreviewShowsTheSelectionShiftedByItsScreensOrigin) {
  auto task = show(1, kLeftWindow);
  auto screens = AppKit::NSScreen::screens();
  // A selection is written as first row, first column, last row, last column, with both ends
  // included. The expected frames are relative to the screen's own bottom left corner, because the
  // preview window covers exactly that screen.
  struct Row {
    std::size_t screen;
    std::optional<GridSelection> selection;
    CGRect frame;
  };
  // Cells divide the visible frame by six: 240 by 875 / 6 on the first screen, 320 by 1055 / 6 on
  // the second. Columns 2 to 3 of row 1 thus start at x = 480 and are 480 wide. Rows count from
  // the top and the view's y from the bottom, so that row's y is 900 - (25 + 145.83) - 145.83,
  // about 583.33.
  const Row rows[] = {
      {0, GridSelection{0, 0, 5, 5}, {{0, 0}, {1440, 875}}},
      {0, GridSelection{1, 2, 1, 3}, {{480, 900 - (25 + 875.0 / 6) - 875.0 / 6}, {480, 875.0 / 6}}},
      // The second screen's frame starts at (1440, -180).
      {1, GridSelection{0, 0, 5, 5}, {{0, 0}, {1920, 1055}}},
      {1, GridSelection{0, 3, 0, 5}, {{960, 1055 - 1055.0 / 6}, {960, 1055.0 / 6}}},
  };
  for (const auto& row : rows) {
    auto preview = highlight(row.screen);
    onMain([&] { preview->update(row.selection, *screens.at(row.screen)); });
    EXPECT_FALSE(preview->highlightView()->isHidden());
    auto frame = preview->highlightView()->frame();
    EXPECT_DOUBLE_EQ(frame.origin.x, row.frame.origin.x);
    EXPECT_DOUBLE_EQ(frame.origin.y, row.frame.origin.y);
    EXPECT_DOUBLE_EQ(frame.size.width, row.frame.size.width);
    EXPECT_DOUBLE_EQ(frame.size.height, row.frame.size.height);
    // Without a selection the highlight is hidden, so the next row also shows that it is brought
    // back.
    onMain([&] { preview->update(std::nullopt, *screens.at(row.screen)); });
    EXPECT_TRUE(preview->highlightView()->isHidden());
  }
}

TEST_F(GridPlacementControllerTest, ADragOverTheGridPlacesTheWindowUnroundedAndEndsTheRequest) {
  auto task = show(1, kLeftWindow);
  // From cell (1, 3) to cell (1, 2): the columns two and three of row one.
  drag(cellCentre(0, 1, 3), cellCentre(0, 1, 2));
  EXPECT_TRUE(task.isFinished());
  EXPECT_FALSE(controller_->isShown());
  auto frame = editorFrame(0);
  // The drag ran from right to left, yet the selection is put in order: it starts at column 2, 2 *
  // 240 = 480, and spans two columns. The y is the menu bar's 25 plus one row of 145.83, left as a
  // fraction.
  EXPECT_DOUBLE_EQ(frame.origin.x, 480);
  EXPECT_DOUBLE_EQ(frame.origin.y, 25 + 875.0 / 6);
  EXPECT_DOUBLE_EQ(frame.size.width, 480);
  EXPECT_DOUBLE_EQ(frame.size.height, 875.0 / 6);
  // A placement that succeeds writes the size on both sides of the move. Code that depends on the
  // order of these three writes is held to it here.
  EXPECT_EQ(writes(), (std::vector<std::string>{"1 AXSize", "1 AXPosition", "1 AXSize"}));
}

TEST_F(GridPlacementControllerTest, AClickOnACellPlacesTheWindowOnThatCell) {
  auto task = show(1, kLeftWindow);
  // A press and release on one cell makes it both ends of the selection, so the window takes 1440
  // / 6 = 240 points of width and one sixth of the 875 points of height.
  click(cellCentre(0, 0, 0));
  EXPECT_TRUE(task.isFinished());
  EXPECT_EQ(editorFrame(0), (CGRect{{0, 25}, {240, 875.0 / 6}}));
}

TEST_F(GridPlacementControllerTest, RefusedWritesAreTriedThreeTimesAndTheEnhancedInterfaceComesBack) {
  // `enhanced` has three cases: nullopt leaves the application without a value of the test's,
  // false sets it off and true sets it on. `writes` is the exact sequence expected from one
  // request, and `records` the number of failure messages.
  struct Row {
    const char* what;
    std::vector<std::string> refused;
    std::optional<bool> enhanced;
    std::vector<std::string> writes;
    std::size_t records;
  };
  // An attempt stops at its first refused write. With the size refused that is one write per
  // attempt, three in all; with the position refused it is size and position, six in all, and the
  // closing size write is not reached. The enhanced interface is switched off once before the
  // first attempt and on once after the last, not around each attempt, and that holds when all
  // three fail. One message is logged per request, not per attempt.
  const std::vector<Row> rows{
      {"every size refused", {"AXSize"}, std::nullopt, {"1 AXSize", "1 AXSize", "1 AXSize"}, 1},
      {"the position refused",
       {"AXPosition"},
       false,
       {"1 AXSize", "1 AXPosition", "1 AXSize", "1 AXPosition", "1 AXSize", "1 AXPosition"},
       1},
      {"enhanced interface on",
       {},
       true,
       {"0 AXEnhancedUserInterface", "1 AXSize", "1 AXPosition", "1 AXSize", "0 AXEnhancedUserInterface"},
       0},
      {"enhanced interface on and every write refused",
       {"AXSize", "AXPosition"},
       true,
       {"0 AXEnhancedUserInterface", "1 AXSize", "1 AXSize", "1 AXSize", "0 AXEnhancedUserInterface"},
       1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // A new scope for each row, so that failure messages of earlier rows are not counted again.
    LoggingScope logging;
    Log::setSystemLogs(Log::SystemSettings(false, false));
    refuseWrites(1, row.refused);
    if (row.enhanced) setAttribute(editor_, 0, "AXEnhancedUserInterface", CoreFoundation::PropertyList(*row.enhanced));
    // What the application's switch is while each window write arrives.
    auto during = std::make_shared<std::vector<std::string>>();
    query("watch", [pid = editor_, during](SimulatedDesktop::World& world) {
      // This hook on the application's element watches without interfering: it notes the value
      // being written and returns nullopt, so the write still takes effect and can be read back at
      // the end of the row.
      world.accessibility().setHook({pid, 0},
                                    [during](const SimulatedDesktop::ElementCall& call)
                                        -> std::optional<ApplicationServices::AXAnswer<CoreFoundation::PropertyList>> {
                                      if (call.call == "setAttributeValue" && call.value) {
                                        const auto* flag = call.value->get<bool>();
                                        during->push_back(flag && *flag ? "on" : "off");
                                      }
                                      return std::nullopt;
                                    });
    });
    // Taken after the row's set-up and before the request, so the slice compared below holds the
    // writes of this request and none of an earlier row's.
    auto before = writes().size();
    auto task = show(1, kLeftWindow);
    onMain([&] {
      auto model = grid(0)->viewModel();
      // A drag that ends where it started selects cell (0, 0). Driving the model directly leaves
      // the pointer out of it, since this test is about the writes.
      model->startDrag(0, 0);
      model->endDrag();
    });
    runUntilIdle();
    EXPECT_TRUE(task.isFinished()) << "the request answers after a failure too";
    EXPECT_FALSE(controller_->isShown());
    auto all = writes();
    EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()), row.writes);
    // The switch is touched only when it was on. If it was off or not set, the application's
    // element must see no write at all, not even one that repeats the value.
    const std::vector<std::string> switched =
        row.enhanced == std::optional<bool>(true) ? std::vector<std::string>{"off", "on"} : std::vector<std::string>{};
    EXPECT_EQ(*during, switched);
    std::size_t records = 0;
    for (const auto& text : logging.systemLog().texts()) {
      if (text.find("Failed to set window bounds for grid placement after 3 attempts") != std::string::npos) ++records;
    }
    EXPECT_EQ(records, row.records);
    if (row.enhanced) {
      // Reading the value back shows that the user's setting survives the request, including the
      // row in which all the writes to the window were refused.
      EXPECT_EQ(attributeValue(editor_, 0, "AXEnhancedUserInterface"), CoreFoundation::PropertyList(*row.enhanced));
    }
  }
}

TEST_F(GridPlacementControllerTest, ASecondShowTakesTheOverlayDownAndShowsNothing) {
  auto first = show(1, kLeftWindow);
  ASSERT_TRUE(controller_->isShown());
  // The second request acts as a toggle: it ends the first one and is itself answered at once,
  // without putting up an overlay of its own.
  auto second = show(1, kLeftWindow);
  EXPECT_TRUE(first.isFinished());
  EXPECT_TRUE(second.isFinished());
  EXPECT_FALSE(controller_->isShown());
  EXPECT_TRUE(controller_->highlightWindows().empty());
  // Empty lists in the controller would not show that the windows were closed, so the
  // application's own list is searched too.
  for (const auto& window : AppKit::NSApplication::shared()->windows()) {
    EXPECT_FALSE(std::dynamic_pointer_cast<GridPlacementWindow>(window)) << "no grid stays listed";
  }
}

TEST_F(GridPlacementControllerTest, BothRequestsThroughTheHandlerAnswer) {
  auto services = WindowManagement::services();
  auto application = *AppKit::NSWorkspace::shared().runningApplication(editor_);
  // The handler picks its target from this service, so the editor is put forward as the
  // application that was in front.
  services.previousFrontmostEntityExcludingMainWindow = [application] {
    return std::optional(NSWorkspace::Entity{application, {}});
  };
  WindowManagement::setServices(services);
  auto slots = RequestHandlerSlots::notImplemented();
  replaceShowGridPlacementHandler(slots);
  auto table = makeRequestHandlerTable(slots);
  auto entry = table.at("windowManagement.showGridPlacement");
  // The first request is not answered while the overlay is up, so it runs as a task on the side.
  // Awaiting it here would leave no chance to send the second one.
  auto first = startTask([entry]() -> Async<RequestHandlerResult> {
    co_return co_await entry("null", IPCComponent::backend(), RequestOptions{});
  });
  runUntilIdle();
  ASSERT_TRUE(controller_->isShown());
  // The second request gets its answer straight away and takes the overlay down, which in turn
  // lets the first one finish.
  EXPECT_EQ(call(table, "windowManagement.showGridPlacement").json, std::optional<std::string>("<none>"));
  ASSERT_TRUE(runUntil([&] { return first.isFinished(); }, std::chrono::seconds(1)));
  EXPECT_FALSE(controller_->isShown());
}

TEST_F(GridPlacementControllerTest, MovingToAnotherScreenHandsItTheGridAndClearsTheOldPreview) {
  auto task = show(1, kLeftWindow);
  // The pointer comes to rest at (689.5, 433.5), over cell (2, 2), which hovers the cell and
  // brings up the preview on that screen.
  move(cellCentre(0, 2, 2));
  EXPECT_EQ(grid(0)->viewModel()->hoveredCell(), (PortalWindows::GridCell{2, 2}));
  EXPECT_FALSE(highlight(0)->highlightView()->isHidden());
  EXPECT_EQ(keyWindow(), grid(0));
  // Onto the second screen, away from its grid.
  move({1500, 800});
  EXPECT_TRUE(highlight(0)->highlightView()->isHidden());
  EXPECT_EQ(grid(0)->viewModel()->hoveredCell(), std::nullopt);
  EXPECT_FALSE(grid(0)->viewModel()->isActiveScreen());
  EXPECT_TRUE(grid(1)->viewModel()->isActiveScreen());
  EXPECT_EQ(keyWindow(), grid(1));
  EXPECT_EQ(grid(0)->gridView()->alphaValue(), GridPlacementView::kInactiveOpacity);
  // Further moves within it change nothing; a hover there previews there.
  move(cellCentre(1, 0, 5));
  EXPECT_EQ(keyWindow(), grid(1));
  EXPECT_FALSE(highlight(1)->highlightView()->isHidden());
  EXPECT_TRUE(highlight(0)->highlightView()->isHidden());
  EXPECT_FALSE(task.isFinished());
}

// A window of ours that counts the presses that reach it.
class PressCountingView final : public AppKit::NSView {
 public:
  using NSView::NSView;
  // The press is counted and not passed on to NSView, so `presses` is exactly the number of clicks
  // delivered to this view.
  void mouseDown(const AppKit::NSEvent& /*event*/) override { ++presses; }
  int presses = 0;
};

TEST_F(GridPlacementControllerTest, AClickOnAGridPassesAndOneOnAnotherOfOurWindowsDismissesUnseen) {
  std::shared_ptr<AppKit::NSWindow> other;
  std::shared_ptr<PressCountingView> view;
  onMain([&] {
    // At the screen's bottom left, clear of the grid.
    other = std::make_shared<AppKit::NSWindow>(CGRect{{10, 10}, {200, 100}});
    view = std::make_shared<PressCountingView>();
    other->setContentView(view);
    // Above the levels of the preview and the grid, so no window of the overlay lies over this one
    // and a press that is missing later was held back on purpose.
    other->setLevel(20);
    other->orderFront();
  });
  runUntilIdle();
  auto task = show(1, kLeftWindow);
  // The grid's header: the press reaches the grid window and nothing ends.
  click({720, 270});
  EXPECT_TRUE(controller_->isShown());
  // The other window spans y = 10 to 110 from the bottom of a 900 point screen, which is 790 to
  // 890 from the top, so this point lies inside it.
  click({100, 850});
  EXPECT_FALSE(controller_->isShown());
  EXPECT_TRUE(task.isFinished());
  EXPECT_EQ(view->presses, 0) << "the click that dismissed is swallowed";
  // The same point again with the overlay down: this press has to arrive, or the controller would
  // go on swallowing clicks after its work is done.
  click({100, 850});
  EXPECT_EQ(view->presses, 1) << "the monitor is gone with the overlay";
}

TEST_F(GridPlacementControllerTest, EscapeAndTheCloseButtonDismiss) {
  {
    auto task = show(1, kLeftWindow);
    // The key goes through the world's keyboard, so this also depends on the active grid being the
    // key window.
    press(53);
    EXPECT_TRUE(task.isFinished());
    EXPECT_FALSE(controller_->isShown());
  }
  {
    // The same controller is shown again after Escape, so a dismissal has to leave it ready for
    // another request.
    auto task = show(1, kLeftWindow);
    onMain([&] { grid(0)->gridView()->closeButton()->performClick(); });
    runUntilIdle();
    EXPECT_TRUE(task.isFinished());
    EXPECT_FALSE(controller_->isShown());
  }
}

TEST_F(GridPlacementControllerTest, TheSettingsButtonDismissesBeforeItsRequestAndLogsAFailure) {
  for (bool fail : {false, true}) {
    SCOPED_TRACE(fail ? "failing" : "answered");
    LoggingScope logging;
    Log::setSystemLogs(Log::SystemSettings(false, false));
    // The fixture lives through both passes, so the first pass's request is cleared before the
    // second is counted.
    settingsRequests_.clear();
    settingsFail_ = fail;
    auto task = show(1, kLeftWindow);
    onMain([&] { grid(0)->gridView()->settingsButton()->performClick(); });
    runUntilIdle();
    // The placement request is answered whether or not the settings page opens; a failure there
    // ends up in the log and not in this task.
    EXPECT_TRUE(task.isFinished());
    ASSERT_EQ(settingsRequests_.size(), 1U);
    EXPECT_EQ(settingsRequests_[0].to, "/extensions/e:t:window-management");
    // The overlay was already down when the request arrived. Asking first and dismissing
    // afterwards would record true here.
    EXPECT_FALSE(settingsRequests_[0].overlayShown);
    auto texts = logging.systemLog().texts();
    auto failures = std::count_if(texts.begin(), texts.end(), [](const std::string& text) {
      return text.find("Failed to open Window Management settings from grid placement") != std::string::npos;
    });
    EXPECT_EQ(failures, fail ? 1 : 0);
  }
}

TEST_F(GridPlacementControllerTest, TheWholeGridWritesTheWholeVisibleFrame) {
  auto task = show(1, kLeftWindow);
  onMain([&] {
    // Called directly, with no pointer or model involved, so this shows that applyPlacement itself
    // both moves the window and ends the open request. The visible frame starts below the menu bar
    // at 25 and is 875 high, which reaches the screen's bottom at 900.
    controller_->applyPlacement(WindowManagementFixture::element(editor_, 1), AppKit::NSScreen::screens()[0],
                                GridSelection{0, 0, 5, 5});
  });
  runUntilIdle();
  EXPECT_EQ(editorFrame(0), (CGRect{{0, 25}, {1440, 875}}));
  EXPECT_TRUE(task.isFinished());
}

}  // namespace
}  // namespace tolvane::testing
