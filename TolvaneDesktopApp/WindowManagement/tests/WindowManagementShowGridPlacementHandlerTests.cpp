// "windowManagement.showGridPlacement" through the registry: the refusals
// that show no grid, and the controller handed the focused window.
#include "TolvaneDesktopApp/WindowManagement/WindowManagementShowGridPlacementHandler.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AppKit/NSWorkspace.hpp"
#include "TolvaneDesktopApp/WindowManagement/GridPlacementController.hpp"
#include "TolvaneLog/Buffer.hpp"
#include "TolvaneLogTesting/RecordingSystemLog.hpp"
#include "WindowManagementFixture.hpp"

namespace tolvane {
namespace {

using tolvane::testing::neverReported;

// One screen and one editor window that is not in full screen. Element 0 of the editor is the
// application and element 1 the document.
constexpr const char* kGridSeed = R"({
  "screens": [ { "frame": { "x": 0, "y": 0, "width": 1512, "height": 982 } } ],
  "applications": [
    { "self": true, "name": "Tests" },
    { "bundleIdentifier": "com.example.Editor", "bundlePath": "/Applications/Editor.app", "name": "Editor",
      "windows": [ { "title": "Document", "frame": { "x": 100, "y": 200, "width": 600, "height": 400 } } ],
      "tree": { "children": [ { "behaviour": "window", "window": 0, "attributes": { "AXSubrole": "AXStandardWindow" } } ] } }
  ],
  "trusted": [ "self" ]
})";

// Keeps what each `show` was handed.
class RecordingGridController final : public GridPlacementController {
 public:
  struct Shown {
    AXUIElement window;
    Foundation::CGRect rect;
    std::string name;
    bool hasIcon;
  };
  Async<void> show(AXUIElement axWindow, Foundation::CGRect windowRect, std::string appName,
                   std::shared_ptr<AppKit::NSImage> appIcon) override {
    // The arguments are recorded when the coroutine's body runs, and it finishes without waiting
    // for anything, so the request can answer at once. Of the icon only its presence is kept.
    shown.push_back({axWindow, windowRect, std::move(appName), appIcon != nullptr});
    co_return;
  }
  std::vector<Shown> shown;
};

// The recording controller is installed as the shared one for the length of a test, and the editor
// is presented as the frontmost application.
class ShowGridPlacementTest : public tolvane::testing::WindowManagementFixture {
 protected:
  ShowGridPlacementTest() {
    start(kGridSeed);
    editor_ = pidOf("com.example.Editor");
    GridPlacementController::setShared(grid_);
    frontmost(*AppKit::NSWorkspace::shared().runningApplication(editor_));
    auto slots = RequestHandlerSlots::notImplemented();
    replaceShowGridPlacementHandler(slots);
    table_ = makeRequestHandlerTable(slots);
  }
  // The shared controller is global to the process. Resetting it brings back the placeholder and
  // keeps this test's recorder out of the next one.
  ~ShowGridPlacementTest() override { GridPlacementController::setShared(nullptr); }
  // Replaces one function in a copy of the present services and leaves the others as they are. The
  // application is captured by value, so a later change to the caller's object has no effect until
  // this is called again.
  void frontmost(const AppKit::NSRunningApplication& application) {
    auto services = WindowManagement::services();
    services.previousFrontmostEntityExcludingMainWindow = [application] {
      return std::optional(NSWorkspace::Entity{application, {}});
    };
    WindowManagement::setServices(services);
  }
  Reply show() { return call(table_, "windowManagement.showGridPlacement"); }

  pid_t editor_ = 0;
  std::shared_ptr<RecordingGridController> grid_ = std::make_shared<RecordingGridController>();
  RequestHandlerTable table_;
};

TEST_F(ShowGridPlacementTest, TheFocusedWindowGoesToTheGridWithItsApplicationsName) {
  EXPECT_EQ(table_.at("windowManagement.showGridPlacement"), &handleRequest<WindowManagementShowGridPlacementHandler>);
  EXPECT_EQ(show().json, "<none>");
  ASSERT_EQ(grid_->shown.size(), 1u);
  // The grid is handed the accessibility element of the document, not that of the application.
  EXPECT_EQ(grid_->shown[0].window, element(editor_, 1));
  EXPECT_EQ(grid_->shown[0].rect, (Foundation::CGRect{{100, 200}, {600, 400}}));
  EXPECT_EQ(grid_->shown[0].name, "Editor");
  // Without a localized name it is "Window"; an unreadable position is the origin.
  auto nameless = *AppKit::NSWorkspace::shared().runningApplication(editor_);
  // Only this test's copy loses its name, which is why it has to be handed to frontmost() again.
  nameless.localizedName.reset();
  frontmost(nameless);
  injectAttributeError(editor_, 1, "AXPosition", ApplicationServices::kAXErrorCannotComplete);
  EXPECT_EQ(show().json, "<none>");
  ASSERT_EQ(grid_->shown.size(), 2u);
  EXPECT_EQ(grid_->shown[1].name, "Window");
  // The size is still read as 600 by 400, so one unreadable attribute does not discard the other.
  EXPECT_EQ(grid_->shown[1].rect, (Foundation::CGRect{{0, 0}, {600, 400}}));
}

TEST_F(ShowGridPlacementTest, RefusalsShowNoGrid) {
  // The attribute stays true for the rest of the test. The error injected afterwards hides it,
  // which is why the same window is then let through.
  setAttribute(editor_, 1, "AXFullScreen", true);
  EXPECT_EQ(show().error, neverReported("Cannot use grid placement on a fullscreen window"));
  // An unreadable full-screen state lets it go on.
  injectAttributeError(editor_, 1, "AXFullScreen", ApplicationServices::kAXErrorCannotComplete);
  EXPECT_EQ(show().json, "<none>");
  // This one grid comes from the unreadable state, as the refusal before it added none.
  EXPECT_EQ(grid_->shown.size(), 1u);
  // The editor's only window is taken off the screen, so the application is still frontmost but
  // has no window to offer.
  query("hide",
        [pid = editor_](SimulatedDesktop::World& world) { world.orderOut(world.application(pid)->windows.front()); });
  EXPECT_EQ(show().error, neverReported("No active window found"));
  query("distrust", [](SimulatedDesktop::World& world) { world.setTrusted(selfPid(), false); });
  // The window is still hidden, yet the answer names the permission, so that check comes before
  // the search for a window.
  EXPECT_EQ(show().error, neverReported("Accessibility permission is not granted"));
  EXPECT_EQ(grid_->shown.size(), 1u);
}

TEST_F(ShowGridPlacementTest, ThePlaceholderControllerSaysSoAndAnswers) {
  tolvane::testing::LoggingScope logging;
  Log::setBufferLogs(Log::BufferSettings{100});
  // Without a shared controller the placeholder takes the call. It only writes a log record, and
  // the request still answers as a success.
  GridPlacementController::setShared(nullptr);
  EXPECT_EQ(show().json, "<none>");
  bool logged = false;
  for (const auto& entry : Log::gatherBufferedLogs()) {
    // The whole text must match one record, and others may stand around it.
    logged = logged || entry.message ==
                           "[macos-app] GridPlacementController.show(axWindow:windowRect:appName:appIcon:) not "
                           "available yet";
  }
  EXPECT_TRUE(logged);
  Log::setBufferLogs(std::nullopt);
}

}  // namespace
}  // namespace tolvane
