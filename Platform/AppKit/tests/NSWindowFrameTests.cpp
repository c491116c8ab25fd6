// A window's frame changes: its children follow, the notifications of what
// changed, and the frames remembered under an autosave name.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AppKit/NSApplication.hpp"
#include "AppKit/NSWindow.hpp"
#include "AppKitTesting/RecordingWindowServerConnection.hpp"
#include "Foundation/NSUserDefaults.hpp"
#include "Foundation/NotificationCenter.hpp"
#include "TolvaneKitTesting/DrivenMainLoop.hpp"
#include "TolvaneKitTesting/ScopedEnvironment.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"

namespace {

using namespace AppKit;
using AppKit::testing::RecordingWindowServerConnection;
using Foundation::CGRect;

// The screens meet at x = 1440, so a frame at x = 1600 lies on the right one and a frame at x =
// -5000 on neither. The left rectangle is also the tail of the saved text that the autosave test
// expects.
constexpr CGRect kLeftScreen{{0, 0}, {1440, 900}};
constexpr CGRect kRightScreen{{1440, 0}, {1920, 1080}};
constexpr const char* kFrameKey = "NSWindow Frame panel";

class NSWindowFrameTest : public ::testing::Test {
 protected:
  // The members are built before this body runs, so XDG_CONFIG_HOME already points into the
  // temporary folder when the suite is opened.
  NSWindowFrameTest() {
    connection_->setScreens({ScreenInfo{1, kLeftScreen, kLeftScreen, {}, 2, "Left"},
                             ScreenInfo{2, kRightScreen, kRightScreen, {}, 1, "Right"}});
    NSApplication::install(connection_);
    defaults_ = Foundation::NSUserDefaults::suite("org.tolvane.window-frames", "frames");
    NSWindow::setFrameAutosaveDefaults(defaults_);
  }
  // The autosave defaults and the application are static state that outlives a test. Both are
  // replaced here, before the members go, while the folder and the environment variable still
  // exist.
  ~NSWindowFrameTest() override {
    NSWindow::setFrameAutosaveDefaults(nullptr);
    NSApplication::install(std::make_shared<NullWindowServerConnection>());
  }

  // The names of the window notifications posted while `change` runs.
  std::vector<std::string> notificationsDuring(const std::shared_ptr<NSWindow>& window,
                                               const std::function<void()>& change) {
    std::vector<std::string> names;
    auto center = Foundation::NotificationCenter::defaultCenter();
    std::vector<Foundation::NotificationCenter::ObserverToken> observers;
    for (const auto* name :
         {NSWindowDidMoveNotification, NSWindowDidResizeNotification, NSWindowDidChangeScreenNotification}) {
      observers.push_back(center->addObserver(
          Foundation::Notification::Name(name), window,
          [&names](const Foundation::Notification& notification) { names.push_back(notification.name().rawValue); }));
    }
    change();
    // The observers write to the local `names` by reference, so they have to be removed before
    // this returns; a later frame change would otherwise append to a dead vector.
    for (const auto& observer : observers) center->removeObserver(observer);
    return names;
  }
  // A missing value and a value that is not a string both read as nullopt.
  std::optional<std::string> savedText() {
    auto value = defaults_->objectForKey(kFrameKey);
    const auto* text = value ? value->get<std::string>() : nullptr;
    return text ? std::optional<std::string>(*text) : std::nullopt;
  }

  // Declared before `configHome_`, which takes its path, and so destroyed after it.
  tolvane::testing::TemporaryFolder config_{"window-frames"};
  tolvane::testing::ScopedEnvironment configHome_{"XDG_CONFIG_HOME", config_.path().c_str()};
  tolvane::testing::DrivenMainLoop loop_;
  std::shared_ptr<RecordingWindowServerConnection> connection_ = std::make_shared<RecordingWindowServerConnection>();
  std::shared_ptr<Foundation::NSUserDefaults> defaults_;
};

TEST_F(NSWindowFrameTest, ChildrenMoveByTheirParentsChangeOfOriginAndNotAtAResize) {
  auto parent = std::make_shared<NSWindow>(CGRect{{100, 300}, {400, 200}});
  auto child = std::make_shared<NSWindow>(CGRect{{100, 252}, {200, 40}});
  auto grandchild = std::make_shared<NSWindow>(CGRect{{0, 0}, {10, 10}});
  parent->addChildWindow(child);
  child->addChildWindow(grandchild);
  // The origin changes by (30, -20). The child goes from (100, 252) to (130, 232), and the
  // grandchild, which the parent does not list itself, from (0, 0) to (30, -20).
  parent->setFrame({{130, 280}, {400, 200}});
  EXPECT_EQ(child->frame(), (CGRect{{130, 232}, {200, 40}}));
  EXPECT_EQ(grandchild->frame(), (CGRect{{30, -20}, {10, 10}}));
  // Growing in place moves no child; a removed child stays where it is.
  parent->setFrame({{130, 280}, {500, 300}});
  EXPECT_EQ(child->frame(), (CGRect{{130, 232}, {200, 40}}));
  parent->removeChildWindow(child);
  // This moves the parent by (-130, -280). A child still attached would land at (0, -48).
  parent->setFrame({{0, 0}, {500, 300}});
  EXPECT_EQ(child->frame(), (CGRect{{130, 232}, {200, 40}}));
}

TEST_F(NSWindowFrameTest, AFrameChangePostsWhatChanged) {
  struct Row {
    const char* what;
    CGRect frame;
    std::vector<std::string> names;
  };
  // The rows build on each other: each frame is compared with the one the row before it left, so
  // their order matters. The last row keeps the size 300 by 100 and therefore posts no resize,
  // while leaving for no screen at all counts as a change of screen.
  const std::vector<Row> rows{
      {"the same frame", {{100, 100}, {300, 200}}, {}},
      {"a move", {{120, 100}, {300, 200}}, {NSWindowDidMoveNotification}},
      {"a resize", {{120, 100}, {310, 200}}, {NSWindowDidResizeNotification}},
      {"onto the other screen",
       {{1600, 100}, {300, 100}},
       {NSWindowDidMoveNotification, NSWindowDidResizeNotification, NSWindowDidChangeScreenNotification}},
      {"off every screen",
       {{-5000, 100}, {300, 100}},
       {NSWindowDidMoveNotification, NSWindowDidChangeScreenNotification}},
  };
  // Starts at the frame of the first row, which makes that row a change to the same frame.
  auto window = std::make_shared<NSWindow>(CGRect{{100, 100}, {300, 200}});
  for (const auto& row : rows) {
    EXPECT_EQ(notificationsDuring(window, [&] { window->setFrame(row.frame); }), row.names) << row.what;
  }
}

TEST_F(NSWindowFrameTest, ANamedWindowSavesEachFrameWithItsScreenAndAForcedRestoreTakesItWhole) {
  // Starts with an empty frame, so that giving it the autosave name has nothing to save yet.
  auto window = std::make_shared<NSPanel>(CGRect{{0, 0}, {0, 0}});
  window->setFrameAutosaveName("panel");
  EXPECT_EQ(savedText(), std::nullopt);
  EXPECT_FALSE(window->setFrameUsingName("panel", true));
  // An empty frame is not remembered.
  window->setFrame({{5, 5}, {0, 64}});
  EXPECT_EQ(savedText(), std::nullopt);
  window->setFrame({{540.5, 20}, {360, 64}});
  // The window's x, y, width and height come first, then those of the screen it is on, with a
  // space after each number. The half point in 540.5 is kept.
  EXPECT_EQ(savedText(), "540.5 20 360 64 0 0 1440 900 ");

  auto restored = std::make_shared<NSPanel>(CGRect{{1, 2}, {3, 4}});
  EXPECT_TRUE(restored->setFrameUsingName("panel", true));
  EXPECT_EQ(restored->frame(), (CGRect{{540.5, 20}, {360, 64}}));
  // Unforced, a window that cannot be resized takes only the origin.
  auto fixed = std::make_shared<NSPanel>(CGRect{{1, 2}, {3, 4}});
  EXPECT_TRUE(fixed->setFrameUsingName("panel"));
  // The origin comes from the saved text, while the size stays the 3 by 4 the panel was made with.
  EXPECT_EQ(fixed->frame(), (CGRect{{540.5, 20}, {3, 4}}));
  // Saving under another name leaves this one.
  window->saveFrameUsingName("other");
  EXPECT_EQ(savedText(), "540.5 20 360 64 0 0 1440 900 ");
}

TEST_F(NSWindowFrameTest, ASavedTextThatIsNoFrameRestoresNothing) {
  // Refused are three, five or nine numbers, where a save writes eight, a negative width, a stray
  // letter or comma, a number that is not finite, and a value that is no string.
  const std::vector<CoreFoundation::PropertyList> values{
      "",
      "1 2 3",
      "1 2 3 4 5",
      "1 2 -3 4",
      "1 2 3 4x",
      "1,5 2 3 4",
      "nan 2 3 4",
      "1e999 2 3 4",
      "1 2 3 4 5 6 7 8 9",
      CoreFoundation::PropertyList(CoreFoundation::Number::int64(1)),
  };
  auto window = std::make_shared<NSWindow>(CGRect{{1, 2}, {3, 4}});
  for (const auto& value : values) {
    defaults_->setObject(value, kFrameKey);
    EXPECT_FALSE(window->setFrameUsingName("panel", true))
        << (value.get<std::string>() ? *value.get<std::string>() : "");
    // One window serves all the values, so a refused text must leave its frame alone for the next
    // round too.
    EXPECT_EQ(window->frame(), (CGRect{{1, 2}, {3, 4}}));
  }
  // Without defaults nothing is found or saved.
  defaults_->setObject("7 8 9 10", kFrameKey);
  // The fixture still holds the suite, so `savedText` can show that the save below wrote nothing
  // over "7 8 9 10".
  NSWindow::setFrameAutosaveDefaults(nullptr);
  EXPECT_FALSE(window->setFrameUsingName("panel", true));
  window->saveFrameUsingName("panel");
  EXPECT_EQ(savedText(), "7 8 9 10");
}

}  // namespace
