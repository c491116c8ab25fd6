// The shared preview panel on behalf of the launcher: the items it shows,
// the window that controls it, how it is shown, toggled, placed and ended.
#include "TolvaneMacOSUtils/Wrappers/QuickLook.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AppKit/NSApplication.hpp"
#include "AppKit/NSEvent.hpp"
#include "AppKit/NSMenu.hpp"
#include "AppKit/NSWindow.hpp"
#include "AppKit/NSWorkspace.hpp"
#include "AppKitTesting/FakeWorkspaceService.hpp"
#include "AppKitTesting/RecordingWindowServerConnection.hpp"
#include "Foundation/NotificationCenter.hpp"
#include "QuickLookUI/QLPreviewPanel.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"
#include "TolvaneKitTesting/DrivenMainLoop.hpp"

using namespace tolvane;
using AppKit::testing::RecordingWindowServerConnection;
using QuickLookUI::QLPreviewPanel;

namespace {

// The screens stand side by side, the right one starting at x 1512 where the left ends. Its centre
// is x 1512 + 960 = 2472 and y 540, which the placement test uses.
constexpr Foundation::CGRect kLeftScreen{{0, 0}, {1512, 982}};
constexpr Foundation::CGRect kRightScreen{{1512, 0}, {1920, 1080}};

// A window that notes the key presses it is handed.
class KeyNotingWindow final : public AppKit::NSPanel {
 public:
  using AppKit::NSPanel::NSPanel;
  // The press is recorded and not handed on to the base class.
  void keyDown(const AppKit::NSEvent& event) override { keys.push_back(event.characters); }
  // keyWindow relies on this: a window that refuses key status could not become the preview
  // panel's controller.
  bool canBecomeKeyWindow() const override { return true; }
  std::vector<std::string> keys;
};

// The preview panel and QuickLook::shared() are process-wide, so the panel is reset before and
// after each test. Tests play the window server's part by delivering messages through connection_.
class QuickLookTest : public ::testing::Test {
 protected:
  QuickLookTest() {
    connection_->setScreens({AppKit::ScreenInfo{1, kLeftScreen, kLeftScreen, {}, 2, "Left"},
                             AppKit::ScreenInfo{2, kRightScreen, kRightScreen, {}, 2, "Right"}});
    AppKit::NSApplication::install(connection_);
    AppKit::NSWorkspace::install(workspace_);
    QLPreviewPanel::resetSharedPanelForTesting();
    connection_->deliver(AppKit::ApplicationActivationChanged{true});
  }
  // The panel goes first, while the connection it was shown through is still installed. The
  // application is then left on a connection that does nothing.
  ~QuickLookTest() override {
    QLPreviewPanel::resetSharedPanelForTesting();
    AppKit::NSWorkspace::install(nullptr);
    AppKit::NSApplication::install(std::make_shared<AppKit::NullWindowServerConnection>());
  }

  void runUntilIdle() {
    // Work that queues more work is followed to its end, since polling stops when a round has run
    // nothing.
    while (loop_.poll() > 0) {
    }
  }
  // A key window of ours at `frame`, floating or not.
  std::shared_ptr<KeyNotingWindow> keyWindow(Foundation::CGRect frame, bool floating = false) {
    // The floating state is set before the window becomes key, so it is in place when a
    // presentation picks the window as its parent.
    auto window = std::make_shared<KeyNotingWindow>(frame);
    window->setFloatingPanel(floating);
    window->makeKeyAndOrderFront();
    runUntilIdle();
    return window;
  }
  // Shows `items` through the shared object and runs until the queued
  // presentation is done; the panel is then told it shows.
  void show(std::vector<QuickLook::Item> items) {
    auto task = MainActor::startTask([items = std::move(items)]() -> Async<void> {
      auto showing = QuickLook::shared().show(items);
      co_await std::move(showing);
    });
    runUntilIdle();
    // Ends this helper if the presentation is still waiting, but not the calling test, which goes
    // on with a recorded failure.
    ASSERT_TRUE(task.isFinished());
    tellPanelShows(true);
  }
  void tellPanelShows(bool shows) {
    // Asking for the shared panel would create it, so its existence is checked first.
    if (!QLPreviewPanel::sharedPreviewPanelExists()) return;
    // Stands in for the window server's report that the panel can be seen. Toggling and showing
    // again both depend on the panel counting as visible.
    connection_->deliver(AppKit::WindowOcclusionChanged{QLPreviewPanel::sharedPreviewPanel()->windowNumber(), shows});
    runUntilIdle();
  }
  static QuickLook::Item item(const char* path) { return {Foundation::URL::fileURL(path), std::nullopt, std::nullopt}; }
  // Reads the title through the data source, as the panel does. No data source, or an index at or
  // past the item count, gives nullopt.
  static std::optional<std::string> shownTitle(std::int64_t index) {
    auto panel = QLPreviewPanel::sharedPreviewPanel();
    auto source = panel->dataSource();
    if (!source || index >= source->numberOfPreviewItemsInPreviewPanel(*panel)) return std::nullopt;
    return source->previewItemAtIndex(*panel, index)->previewItemTitle();
  }

  // Declared first, so the loop is destroyed after the connection and the workspace service.
  tolvane::testing::DrivenMainLoop loop_;
  std::shared_ptr<RecordingWindowServerConnection> connection_ = std::make_shared<RecordingWindowServerConnection>();
  std::shared_ptr<AppKit::testing::FakeWorkspaceService> workspace_ =
      std::make_shared<AppKit::testing::FakeWorkspaceService>();
};

TEST_F(QuickLookTest, AnItemIsTitledByItsFileNameWithoutExtensionAndZoomsFromZeroWithoutARectangle) {
  struct Row {
    QuickLook::Item item;
    std::optional<std::string> title;
    Foundation::CGRect rect;
  };
  // The last row shows that a given title and rectangle win over the derived ones. In the others
  // just the last extension goes, so archive.tar.gz becomes archive.tar.
  const Foundation::CGRect given{{10, 20}, {30, 40}};
  const std::vector<Row> rows{
      {item("/Users/me/report.pdf"), "report", {}},
      {item("/Users/me/archive.tar.gz"), "archive.tar", {}},
      {item("/Users/me/README"), "README", {}},
      // A name whose only dot is its first character is its own title.
      {item("/Users/me/.profile"), ".profile", {}},
      {{Foundation::URL::fileURL("/Users/me/report.pdf"), "Quarterly", given}, "Quarterly", given},
  };
  for (const auto& row : rows) {
    auto preview = QuickLook::previewItem(row.item);
    EXPECT_EQ(preview.previewItemTitle, row.title);
    // A missing rectangle becomes the zero rectangle.
    EXPECT_EQ(preview.referenceRect, row.rect);
    EXPECT_EQ(preview.previewItemURL, row.item.url);
  }
}

TEST_F(QuickLookTest, ShowingMakesTheKeyWindowTheControllerAtLevelNineAndTheRectangleIsTheZoomSource) {
  // Asking whether it is active does not create the panel, as the next check shows.
  EXPECT_FALSE(QuickLook::shared().isActive());
  EXPECT_FALSE(QLPreviewPanel::sharedPreviewPanelExists());
  auto parent = keyWindow({{100, 100}, {400, 300}});
  Foundation::CGRect rect{{5, 6}, {7, 8}};
  show({{Foundation::URL::fileURL("/tmp/a.png"), std::nullopt, rect}, item("/tmp/b.txt")});
  auto panel = QLPreviewPanel::sharedPreviewPanel();
  EXPECT_TRUE(QuickLook::shared().isActive());
  EXPECT_TRUE(QuickLook::shared().isVisible());
  EXPECT_EQ(panel->controller(), parent);
  EXPECT_EQ(panel->level(), 9);
  EXPECT_TRUE(panel->hidesOnDeactivate());
  EXPECT_EQ(shownTitle(0), "a");
  EXPECT_EQ(shownTitle(1), "b");
  auto delegate = panel->previewDelegate();
  ASSERT_TRUE(delegate);
  // The first item is current after showing, so the rectangle given for it comes back as the zoom
  // source.
  EXPECT_EQ(delegate->sourceFrameOnScreenForPreviewItem(*panel, *panel->currentPreviewItem()), rect);
  // Closing ends the control: no delegate, no data source.
  QuickLook::shared().close();
  EXPECT_FALSE(QuickLook::shared().isActive());
  EXPECT_FALSE(panel->previewDelegate());
  EXPECT_FALSE(panel->dataSource());
}

TEST_F(QuickLookTest, ToggleWhileItShowsClosesItWithoutActivating) {
  keyWindow({{100, 100}, {400, 300}});
  show({item("/tmp/a.png")});
  // Showing may itself activate the application, so earlier messages are dropped and the last
  // check sees those of the toggle alone.
  connection_->clearMessages();
  auto task = MainActor::startTask([]() -> Async<void> {
    auto toggling = QuickLook::shared().toggle({item("/tmp/b.png")});
    co_await std::move(toggling);
  });
  runUntilIdle();
  EXPECT_TRUE(task.isFinished());
  // The item handed to toggle is not shown: with the panel visible the call just closes it.
  EXPECT_FALSE(QuickLook::shared().isActive());
  EXPECT_TRUE(connection_->messagesOf<AppKit::ActivateApplication>().empty());
}

TEST_F(QuickLookTest, AVisiblePanelKeepsItsParentAndJumpsToTheFirstNewItemAndKeysReachTheParent) {
  auto first = keyWindow({{100, 100}, {400, 300}});
  show({item("/tmp/a.png"), item("/tmp/b.png")});
  auto panel = QLPreviewPanel::sharedPreviewPanel();
  // Moves off the first item, so that index 0 after the second show proves a jump and not a
  // leftover.
  panel->setCurrentPreviewItemIndex(1);
  // This window is key during the second show, yet the key press below still goes to the first
  // parent.
  auto second = keyWindow({{600, 100}, {400, 300}});
  show({item("/tmp/c.png"), item("/tmp/d.png")});
  EXPECT_EQ(panel->currentPreviewItemIndex(), 0);
  EXPECT_EQ(shownTitle(0), "c");
  panel->keyDown(AppKit::NSEvent::keyDown("j", AppKit::NSEvent::ModifierFlags{0}));
  EXPECT_EQ(first->keys, std::vector<std::string>{"j"});
  EXPECT_TRUE(second->keys.empty());
  // Anything but a key press is the panel's own.
  auto delegate = panel->previewDelegate();
  ASSERT_TRUE(delegate);
  // False means the delegate did not handle the event.
  EXPECT_FALSE(delegate->handleEvent(*panel, AppKit::NSEvent::mouseDown()));
}

TEST_F(QuickLookTest, MovingOnClosesThePanelAndAFloatingParentButNoOtherParent) {
  struct Row {
    const char* name;
    bool floatingParent;
    bool byActivation;
  };
  const std::vector<Row> rows{
      {"another application, floating parent", true, true},
      {"another application, plain parent", false, true},
      {"another main window, floating parent", true, false},
  };
  // The rows share one panel and one QuickLook object, so each also checks that the row before it
  // ended cleanly.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto parent = keyWindow({{100, 100}, {400, 300}}, row.floatingParent);
    show({item("/tmp/a.png")});
    ASSERT_TRUE(QuickLook::shared().isActive());
    if (row.byActivation) {
      AppKit::NSWorkspace::shared().notificationCenter()->post(
          std::string(AppKit::NSWorkspaceDidActivateApplicationNotification));
    } else {
      // Moving on can also happen inside the program, when another of its windows becomes main.
      auto main = std::make_shared<AppKit::NSWindow>(Foundation::CGRect{{0, 0}, {200, 200}});
      main->makeMainWindow();
    }
    runUntilIdle();
    EXPECT_FALSE(QuickLook::shared().isActive());
    // The panel closes in each row, but the parent closes just when it floats.
    EXPECT_EQ(parent->isClosed(), row.floatingParent);
    // The dismissal ended: a later activation closes nothing more.
    auto again = keyWindow({{100, 100}, {400, 300}}, true);
    AppKit::NSWorkspace::shared().notificationCenter()->post(
        std::string(AppKit::NSWorkspaceDidActivateApplicationNotification));
    EXPECT_FALSE(again->isClosed());
  }
}

TEST_F(QuickLookTest, OnlyTheNewestPresentationEndsWhenTheUserMovesOn) {
  // The first presentation's panel is closed before the user moves on.
  auto first = keyWindow({{100, 100}, {400, 300}}, true);
  show({item("/tmp/a.png")});
  // Closing has to end the first presentation's watch as well. Otherwise the activation below
  // would also close the first floating parent.
  QuickLook::shared().close();
  auto second = keyWindow({{600, 100}, {400, 300}}, true);
  show({item("/tmp/b.png")});
  AppKit::NSWorkspace::shared().notificationCenter()->post(
      std::string(AppKit::NSWorkspaceDidActivateApplicationNotification));
  runUntilIdle();
  EXPECT_FALSE(QuickLook::shared().isActive());
  EXPECT_TRUE(second->isClosed());
  EXPECT_FALSE(first->isClosed());
}

TEST_F(QuickLookTest, APanelOnAnotherScreenIsCentredOnItsParentsScreen) {
  auto parent = keyWindow({{1600, 100}, {400, 300}});
  show({item("/tmp/a.png")});
  auto frame = QLPreviewPanel::sharedPreviewPanel()->frame();
  // The right screen's centre less half the panel's size: a panel 600 wide would start at 2472 -
  // 300 = 2172.
  EXPECT_DOUBLE_EQ(frame.origin.x, 1512 + 960 - frame.size.width * 0.5);
  EXPECT_DOUBLE_EQ(frame.origin.y, 540 - frame.size.height * 0.5);
  // On the same screen it stays where it is.
  QuickLook::shared().close();
  // This parent is on the right screen too, where the panel was just placed, so the frame must not
  // change.
  auto same = keyWindow({{1700, 200}, {300, 300}});
  auto before = QLPreviewPanel::sharedPreviewPanel()->frame();
  show({item("/tmp/b.png")});
  EXPECT_EQ(QLPreviewPanel::sharedPreviewPanel()->frame(), before);
}

TEST_F(QuickLookTest, EveryMenuItemOfAPreviewViewIsDisabled) {
  // Nothing is shown in this test; getting the shared object is the one step taken before the view
  // is asked.
  QuickLook::shared();
  QuickLookUI::QLPreviewView view(Foundation::CGRect{{0, 0}, {100, 100}});
  // The empty title is included to show that the answer does not depend on the item's name.
  for (const char* title : {"Open", "Copy", ""}) {
    auto menuItem = std::make_shared<AppKit::NSMenuItem>(title);
    EXPECT_FALSE(view.validateMenuItem(*menuItem)) << title;
  }
}

}  // namespace
