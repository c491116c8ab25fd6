// The store screenshot overlay on the simulated desktop (two screens, one
// of our windows): the checks before it opens, its panel and fades, the
// capture state and the input that starts or ends a capture, and the
// controls' placement around the captured window.
#include "TolvaneDesktopApp/PortalWindows/BackgroundWindow.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AppKit/NSApplication.hpp"
#include "AppKit/NSGlassEffectView.hpp"
#include "AppKit/NSGraphicsContext.hpp"
#include "AppKit/NSImage.hpp"
#include "AppKit/NSScreen.hpp"
#include "AppKit/NSWindow.hpp"
#include "Foundation/NotificationCenter.hpp"
#include "QuartzCore/CALayer.hpp"
#include "SimulatedDesktop/WorldKeyboard.hpp"
#include "SimulatedDesktop/WorldPermissions.hpp"
#include "SimulatedDesktop/WorldScreens.hpp"
#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneLog/CommonError.hpp"
#include "WindowManagementFixture.hpp"

namespace tolvane::testing {
namespace {

using namespace std::chrono_literals;
using Foundation::CGRect;
using Foundation::URL;
using PortalWindows::BackgroundWindow;
using PortalWindows::BelowCaptureArea;
using PortalWindows::ControlsPlacement;
using PortalWindows::InsideCaptureArea;
using OverlayController = PortalWindows::BackgroundWindow::Controller;

// Two screens; the first is the primary one (AppKit's y = 900 − the
// world's y there).
constexpr const char* kCaptureSeed = R"({
  "screens": [
    { "frame": { "x": 0, "y": 0, "width": 1440, "height": 900 },
      "visibleFrame": { "x": 0, "y": 25, "width": 1440, "height": 875 }, "name": "A" },
    { "frame": { "x": 1440, "y": 0, "width": 1920, "height": 1080 },
      "visibleFrame": { "x": 1440, "y": 25, "width": 1920, "height": 1055 }, "name": "B" }
  ],
  "applications": [ { "self": true, "name": "Tests" } ],
  "frontmost": "self",
  "trusted": [ "self" ],
  "keyboard": { "inputSources": [ { "id": "com.apple.keylayout.US", "name": "U.S.", "layout": "U.S.",
    "asciiCapable": true, "languages": ["en"] } ], "selected": "com.apple.keylayout.US", "keyboardType": 40 }
})";

// The order is top, left, bottom, right. For the editor window at (300, 400) with size 600 × 300
// the capture area therefore starts at x = 300 − 60 = 240 and y = 400 − 115 = 285, and measures
// 720 × 530. The frames and thresholds expected further down rest on these numbers.
constexpr Foundation::NSEdgeInsets kPadding{115, 60, 115, 60};
// The window to capture, on screen A: its bottom at 400.
const CGRect kEditorFrame{{300, 400}, {600, 300}};
constexpr std::uint16_t kReturnKey = 36;

// A capture the test answers: it records that it ran and keeps the
// continuation until the test resumes it.
struct ScriptedCapture {
  // Counts how often the overlay started a capture, so a test can tell that a repeated press
  // started no second one.
  int runs = 0;
  // Empty until the first run. While nothing resumes it the overlay stays in its capturing state,
  // so a test that starts a scripted capture decides when and how the call ends.
  std::optional<Continuation<URL>> continuation;
  // Weak, so a recorded host does not keep its owner alive after the overlay is gone; lock it
  // before use.
  std::weak_ptr<PortalWindows::ScreenCaptureHost> host;
  // A placeholder until a run replaces it with the destination the overlay passed in.
  URL destination = URL::fileURL("/");
};

// The coroutine a scripted capture returns. It finishes at once without touching the continuation,
// which shows that the overlay waits for the continuation and not for the end of the capture's own
// coroutine.
Async<void> nothingMore() { co_return; }

// The overlay's side of the real capture, recorded on its way to the
// controller: whether the controls were hidden or shown, in order.
class RecordingHost final : public PortalWindows::ScreenCaptureHost {
 public:
  // Held weakly: the controller keeps the capture that keeps this.
  explicit RecordingHost(std::weak_ptr<OverlayController> controller) : controller_(std::move(controller)) {}
  // The methods below lock the controller afresh per call and fall back to a neutral answer when
  // it is gone: false here, null for the background window, and no action for the two
  // notifications.
  bool controlsInsideCaptureArea() const override {
    auto controller = controller_.lock();
    return controller && controller->controlsInsideCaptureArea();
  }
  void setCaptureControlsHidden(bool hidden) override {
    auto controller = controller_.lock();
    if (!controller) return;
    controller->setCaptureControlsHidden(hidden);
    // Records what the button view reports after the call was forwarded, not the argument. The
    // list thus shows the effect on the view, and a controller that ignored the request would be
    // noticed.
    hidden_.push_back(controller->buttonView()->isHidden());
  }
  std::shared_ptr<AppKit::NSWindow> captureBackgroundWindow() const override {
    auto controller = controller_.lock();
    return controller ? controller->captureBackgroundWindow() : nullptr;
  }
  void captureDidFail(Foundation::AnyError error) override {
    if (auto controller = controller_.lock()) controller->captureDidFail(std::move(error));
  }
  const std::vector<bool>& hidden() const { return hidden_; }

 private:
  std::weak_ptr<OverlayController> controller_;
  std::vector<bool> hidden_;
};

// The real capture over the recording host, which the frame keeps.
Async<void> recordedCapture(std::shared_ptr<RecordingHost> host, URL destination, Continuation<URL> continuation,
                            Foundation::NSEdgeInsets padding) {
  // The host is a by-value parameter, so the coroutine frame holds its own strong reference while
  // the capture is suspended, even if the closure that started it has been replaced.
  auto capturing = PortalWindows::captureScreenshot(host, std::move(destination), std::move(continuation), padding);
  co_await std::move(capturing);
}

class BackgroundWindowTest : public WindowManagementFixture {
 protected:
  // The world has to be started before the permission is granted, because the grant is a query on
  // that world. Tests that need a refusal take the grant back themselves.
  BackgroundWindowTest() {
    start(kCaptureSeed);
    grantScreenCapture();
    // Only the path is set here. The folder is left uncreated because one test checks that opening
    // the overlay makes it; a test that writes into it beforehand has to create it first.
    folder_ = rootFolder() / "Screenshots";
    onMain([this] {
      // Starts the setting from a known value, so a test that expects the checkbox to be off does
      // not depend on what an earlier one stored.
      PortalWindows::setWindowCaptureSaveInExtensionMetadataFolder(defaults_, false);
      return 0;
    });
  }
  // Ends an overlay that a test left open. The panel goes before its parent because panelOf()
  // finds it through the child windows of window_. Running until idle afterwards lets the work
  // queued by the closing finish while the fixture's members still exist.
  ~BackgroundWindowTest() override {
    onMain([this] {
      if (auto panel = panelOf()) panel->close();
      if (auto panel = panelOf()) panel->controller()->finishCapture();
      if (window_) window_->close();
      if (other_) other_->close();
      return 0;
    });
    runUntilIdle();
  }

  void grantScreenCapture() {
    // Uses the test process's own pid, as the permission belongs to the process that captures. It
    // can be called again in the middle of a test to undo a denial.
    query("grant", [](SimulatedDesktop::World& world) {
      world.permissions().grant({selfPid(), SimulatedDesktop::PermissionKind::screenCapture});
    });
  }

  // Our window, shown and key.
  std::shared_ptr<AppKit::NSWindow> showWindow(CGRect frame = kEditorFrame) {
    // Replaces window_, and with it the window whose children panelOf() searches. A test that
    // shows a window per round must close the previous one itself, since the destructor sees just
    // the last.
    window_ = onMain([frame] {
      auto window = std::make_shared<AppKit::NSWindow>(frame, "Editor");
      window->makeKeyAndOrderFront();
      return window;
    });
    runUntilIdle();
    return window_;
  }

  // The path is the same on each call, so a file left by one capture is still there for the next
  // check unless the test removes it.
  URL destination() const { return URL::fileURL((folder_ / "shot.png").string()); }

  // Opens the overlay on `window` and runs until its fade-in ended.
  Task<URL> open(std::shared_ptr<AppKit::NSWindow> window, std::vector<Keyboard::Shortcut> shortcuts = {},
                 std::optional<URL> metadata = std::nullopt) {
    auto to = destination();
    auto defaults = defaults_;
    // The overlay call suspends until the capture ends, so it runs as a task of its own and the
    // test goes on driving the world beside it. The returned task is where the URL or the failure
    // later arrives.
    auto task = MainActor::startTask([window, to, metadata, shortcuts, defaults]() -> Async<URL> {
      auto showing =
          PortalWindows::showCaptureOverlay(window, to, metadata, std::nullopt, kPadding, shortcuts, defaults);
      co_return co_await std::move(showing);
    });
    runUntilIdle();
    // The fade-in lasts 200 ms and the overlay awaits the capture only after it. 250 ms leaves a
    // margin, so callers may press keys or click right after open() returns. A call that was
    // refused has simply ended by then.
    runFor(250ms);
    return task;
  }

  // Finds the overlay by type among the children of window_. It returns null before the overlay
  // opens, after the panel has been detached, and when no window was shown. Tests that look at a
  // closed panel must therefore take the pointer while it is still open.
  std::shared_ptr<BackgroundWindow> panelOf() {
    if (!window_) return nullptr;
    for (const auto& child : window_->childWindows()) {
      if (auto panel = std::dynamic_pointer_cast<BackgroundWindow>(child)) return panel;
    }
    return nullptr;
  }
  // Null without an open panel, so it can be dereferenced only after open() succeeded.
  std::shared_ptr<OverlayController> controller() {
    auto panel = panelOf();
    return panel ? panel->controller() : nullptr;
  }
  // Replaces the capture of the open overlay with one the test answers.
  std::shared_ptr<ScriptedCapture> scriptCapture() {
    // Shared between the closure and the test, so both see the same counter and continuation. Call
    // this after open(), because it needs the controller, and before the press or click that
    // starts the capture.
    auto script = std::make_shared<ScriptedCapture>();
    controller()->setCaptureTaskForTesting([script](std::weak_ptr<PortalWindows::ScreenCaptureHost> host,
                                                    URL destination, Continuation<URL> continuation,
                                                    Foundation::NSEdgeInsets) {
      ++script->runs;
      script->host = host;
      script->destination = destination;
      // Keeping the continuation instead of resuming it holds the overlay in its capturing state
      // for as long as the test likes.
      script->continuation = continuation;
      return nothingMore();
    });
    return script;
  }

  void press(std::uint16_t keyCode) {
    // The key goes in through the simulated keyboard, without modifiers, so it takes the path of a
    // real key event. Running until idle delivers it, but does not advance the clock through a
    // fade.
    query("press", [keyCode](SimulatedDesktop::World& world) { world.keyboard().press(keyCode, {}); });
    runUntilIdle();
  }
  // A click at a point of screen A given in AppKit's coordinates.
  void clickAt(Foundation::CGPoint point) {
    // The world counts y downwards from the top of the 900 pt screen and AppKit upwards from the
    // bottom. The point (40, 40) becomes (40, 860) in the world.
    const Foundation::CGPoint world{point.x, 900 - point.y};
    query("click", [world](SimulatedDesktop::World& w) { w.screenState().click(world); });
    runUntilIdle();
  }
  // The centre of a view of the panel in screen coordinates (the panel
  // covers screen A, whose origin is AppKit's).
  static Foundation::CGPoint centre(const AppKit::NSView& view) {
    // A null target view converts to window coordinates. These equal screen coordinates only
    // because the panel's origin is (0, 0); for a panel on screen B the result would be off by
    // that screen's origin.
    auto frame = view.convertRectToView(view.bounds(), nullptr);
    return {frame.origin.x + frame.size.width / 2, frame.origin.y + frame.size.height / 2};
  }

  // The failure reason (or the error's type name) the task ended with.
  std::string failureOf(const Task<URL>& task) {
    // Turns the outcome into a string, so that cancellation, a failure and success can be compared
    // in one table. The cancellation handler has to come before the catch-all, which would
    // otherwise take that error too.
    try {
      runUntilDone(task, 5s);
    } catch (const Foundation::CancellationError&) {
      return "<cancelled>";
    } catch (...) {
      return failureText(std::current_exception());
    }
    return "<no failure>";
  }

  // A suite of its own, passed to the overlay explicitly, so the tests read back the same store
  // the checkbox writes to.
  Defaults defaults_{Foundation::NSUserDefaults::suite("com.tolvane-m.macos.tests", "capture-overlay")};
  std::filesystem::path folder_;
  std::shared_ptr<AppKit::NSWindow> window_;
  // A second window for the tests about focus and about notifications for a window that is not the
  // parent. It stays null elsewhere.
  std::shared_ptr<AppKit::NSWindow> other_;
};

TEST_F(BackgroundWindowTest, ThePanelDimsTheWholeScreenBelowTheWindowAndFadesIn) {
  auto window = showWindow();
  auto to = destination();
  auto defaults = defaults_;
  // Starts the overlay without open(), because open() runs past the fade-in, and this test has to
  // look at the state before and during it.
  auto task = MainActor::startTask([window, to, defaults]() -> Async<URL> {
    auto showing = PortalWindows::showCaptureOverlay(window, to, std::nullopt, std::nullopt, kPadding, {}, defaults);
    co_return co_await std::move(showing);
  });
  runUntilIdle();
  auto panel = panelOf();
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->styleMask().rawValue, 0xA090U);
  // The full frame, not the visible one: the panel also covers the 25 pt at the top that
  // visibleFrame leaves out.
  EXPECT_EQ(panel->frame(), AppKit::NSScreen::screens().at(0)->frame());
  EXPECT_EQ(panel->parentWindow(), window);
  EXPECT_TRUE(panel->isVisible());
  EXPECT_FALSE(panel->isOpaque());
  EXPECT_FALSE(panel->hasShadow());
  EXPECT_FALSE(panel->isMovable());
  EXPECT_FALSE(panel->isMovableByWindowBackground());
  EXPECT_EQ(panel->titleVisibility(), AppKit::NSWindowTitleVisibility::hidden);
  EXPECT_TRUE(panel->titlebarAppearsTransparent());
  EXPECT_EQ(panel->tabbingMode(), AppKit::NSWindowTabbingMode::disallowed);
  EXPECT_EQ(panel->animationBehavior(), AppKit::NSWindowAnimationBehavior::none);
  EXPECT_EQ(panel->backgroundColor(), AppKit::NSColor::blackColor().colorWithAlphaComponent(0.5));
  // The capture is awaited only once the 0.2 s fade-in has ended.
  const auto awaiting = [this] {
    // Being idle is not enough: the state is also Idle during the fade-in, but without a
    // continuation. Its presence marks the moment from which a capture can be answered.
    const auto* idle = std::get_if<OverlayController::Idle>(&controller()->state());
    return idle != nullptr && idle->continuation.has_value();
  };
  // The alpha already reads 1 right after the panel is shown, so it cannot tell whether the
  // fade-in has ended. The checks at 100 ms and 250 ms use the continuation instead, one on either
  // side of the 200 ms.
  EXPECT_EQ(panel->alphaValue(), 1);
  runFor(100ms);
  EXPECT_FALSE(awaiting());
  runFor(150ms);
  EXPECT_TRUE(awaiting());
  EXPECT_TRUE(controller()->isSubscribedToShortcuts());
  EXPECT_TRUE(panel->isWatchingParentWindow());
  EXPECT_FALSE(task.isFinished());
  EXPECT_EQ(window->isKeyWindow(), true) << "the panel takes no keys from the captured window";
}

TEST_F(BackgroundWindowTest, ASecondOverlayFailsAtOnceAndLeavesTheFirstRunning) {
  auto window = showWindow();
  auto first = open(window);
  auto panel = panelOf();
  ASSERT_NE(panel, nullptr);
  // The first call is still waiting for its capture here. The second must be refused without
  // touching the panel, which is why the same pointer is expected afterwards.
  auto second = open(window);
  EXPECT_EQ(failureOf(second), PortalWindows::kCaptureAlreadyInProgress);
  EXPECT_EQ(panelOf(), panel);
  EXPECT_TRUE(panel->isVisible());
  EXPECT_FALSE(first.isFinished());
}

TEST_F(BackgroundWindowTest, WithoutScreenCaptureAccessTheRequestsFailureEndsTheCallThenALaterCallProceeds) {
  // Overrides the grant made by the fixture's constructor, before any overlay is opened.
  query("deny", [](SimulatedDesktop::World& world) {
    world.permissions().deny({selfPid(), SimulatedDesktop::PermissionKind::screenCapture});
  });
  auto window = showWindow();
  auto refused = open(window);
  EXPECT_EQ(failureOf(refused), "The permission is denied.");
  EXPECT_EQ(panelOf(), nullptr);
  grantScreenCapture();
  // Checks that the refused call released whatever marks a capture as in progress; otherwise this
  // one would fail with kCaptureAlreadyInProgress.
  auto granted = open(window);
  EXPECT_NE(panelOf(), nullptr);
  EXPECT_FALSE(granted.isFinished());
}

TEST_F(BackgroundWindowTest, AHiddenWindowOrOneWithoutAScreenFailsBeforeAnyPanel) {
  struct Case {
    const char* name;
    CGRect frame;
    bool shown;
    const char* failure;
  };
  const Case cases[] = {
      {"hidden", kEditorFrame, false, PortalWindows::kWindowNotVisible},
      {"off every screen", {{-5000, -5000}, {300, 200}}, true, PortalWindows::kWindowScreenNotFound},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Sets window_ directly instead of calling showWindow(), which would order the hidden case's
    // window to the front. panelOf() still needs window_ to look for a panel.
    window_ = onMain([&c] {
      auto window = std::make_shared<AppKit::NSWindow>(c.frame, "Editor");
      if (c.shown) window->orderFront();
      return window;
    });
    auto task = open(window_);
    EXPECT_EQ(failureOf(task), c.failure);
    EXPECT_EQ(panelOf(), nullptr);
    onMain([this] {
      window_->close();
      return 0;
    });
  }
}

TEST_F(BackgroundWindowTest, ADirectoryDestinationFailsAndAMissingFolderIsCreated) {
  auto window = showWindow();
  EXPECT_FALSE(std::filesystem::exists(folder_));
  auto opened = open(window);
  EXPECT_TRUE(std::filesystem::is_directory(folder_)) << "the destination's folder is made before the panel shows";
  EXPECT_NE(panelOf(), nullptr);
  // The first overlay has to be ended before the second call, or that call would fail for being
  // the second at a time and not for its destination.
  onMain([this] {
    auto panel = panelOf();
    panel->close();
    panel->controller()->finishCapture();
    return 0;
  });
  EXPECT_EQ(failureOf(opened), "<cancelled>");
  // Creates a directory at the very path the picture would be written to, so the destination
  // exists but cannot be a file.
  std::filesystem::create_directories(folder_ / "shot.png");
  auto refused = open(window);
  EXPECT_EQ(failureOf(refused), PortalWindows::kDestinationIsDirectory);
  EXPECT_EQ(panelOf(), nullptr);
}

// Every way out but a capture ends the operation with a cancellation
// error and leaves no panel; only Escape fades the panel out first.
TEST_F(BackgroundWindowTest, EscapeAClickOutsideTheControlsAndTheParentsMoveResizeOrResignKeyCancel) {
  struct Case {
    const char* name;
    bool fades;
    std::function<void()> act;
  };
  // The last case makes another window key instead of posting a notification, so the parent's loss
  // of key status comes from a real change of focus. The move and resize cases post the
  // notifications with the parent as their object.
  const std::vector<Case> cases = {
      {"Escape", true, [this] { press(OverlayController::kEscapeKeyCode); }},
      {"a click on the dimmed screen", false,
       [this] {
         // Well away from the window and the button: the capture area begins at x = 240 and y =
         // 285, and the button covers x 568 to 632 and y 197 to 261.
         clickAt({40, 40});
       }},
      {"the parent starts to move", false,
       [this] {
         onMain([this] {
           Foundation::NotificationCenter::defaultCenter()->post(std::string(AppKit::NSWindowWillMoveNotification),
                                                                 window_);
           return 0;
         });
       }},
      {"the parent starts a live resize", false,
       [this] {
         onMain([this] {
           Foundation::NotificationCenter::defaultCenter()->post(
               std::string(AppKit::NSWindowWillStartLiveResizeNotification), window_);
           return 0;
         });
       }},
      {"the parent resigns key", false,
       [this] {
         other_ = onMain([] {
           auto other = std::make_shared<AppKit::NSWindow>(CGRect{{1000, 100}, {200, 200}}, "Other");
           other->makeKeyAndOrderFront();
           return other;
         });
         runUntilIdle();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto window = showWindow();
    auto task = open(window);
    // Held for the whole round, since panelOf() may no longer find the panel once it is closed and
    // the checks below still read it.
    auto panel = panelOf();
    ASSERT_NE(panel, nullptr);
    c.act();
    // At 100 ms the 200 ms fade-out is halfway and the panel must still be open; at 250 ms it is
    // over. The other cases get no extra time, so their panel has to be closed as soon as the
    // action returns.
    if (c.fades) {
      EXPECT_FALSE(panel->isClosed()) << "the fade-out runs first";
      runFor(100ms);
      EXPECT_FALSE(panel->isClosed());
      runFor(150ms);
    }
    EXPECT_TRUE(panel->isClosed());
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(failureOf(task), "<cancelled>");
    EXPECT_FALSE(panel->controller()->isSubscribedToShortcuts()) << "closing ends the shortcuts";
    // Clears the round's windows, so the next one starts with a single new key window. Dropping
    // other_ keeps the following rounds from closing it again.
    onMain([this] {
      window_->close();
      if (other_) other_->close();
      return 0;
    });
    other_.reset();
  }
}

TEST_F(BackgroundWindowTest, TheFirstNotificationAboutAnotherWindowEndsTheParentWatch) {
  auto window = showWindow();
  auto task = open(window);
  auto panel = panelOf();
  ASSERT_NE(panel, nullptr);
  // This window is created but not ordered front, so the parent keeps its key status and no
  // resignation cancels the overlay. The posted notification is the one event under test.
  other_ = onMain([] { return std::make_shared<AppKit::NSWindow>(CGRect{{1000, 100}, {200, 200}}, "Other"); });
  onMain([this] {
    Foundation::NotificationCenter::defaultCenter()->post(std::string(AppKit::NSWindowWillMoveNotification), other_);
    return 0;
  });
  runUntilIdle();
  EXPECT_FALSE(panel->isWatchingParentWindow());
  // The same notification cancels the overlay when it is the first to arrive, as the test above
  // shows. Here the watch has already ended, so it must have no effect.
  onMain([this] {
    Foundation::NotificationCenter::defaultCenter()->post(std::string(AppKit::NSWindowWillMoveNotification), window_);
    return 0;
  });
  runUntilIdle();
  EXPECT_TRUE(panel->isVisible()) << "a later move of the parent leaves the overlay open";
  EXPECT_FALSE(task.isFinished());
}

TEST_F(BackgroundWindowTest, ACallersShortcutStartsTheCaptureAndPressesDuringItDoNothing) {
  auto window = showWindow();
  // The shortcuts come from the caller; open() passes none by default, and Return means something
  // here only because this test supplies it.
  auto task = open(window, {Keyboard::Shortcut::keyCode(kReturnKey)});
  auto script = scriptCapture();
  press(kReturnKey);
  EXPECT_EQ(script->runs, 1);
  EXPECT_EQ(script->destination, destination());
  EXPECT_TRUE(std::holds_alternative<OverlayController::Capturing>(controller()->state()));
  // Neither the shortcut, the button nor Escape reach a running capture.
  press(kReturnKey);
  onMain([this] {
    controller()->buttonPressed();
    return 0;
  });
  press(OverlayController::kEscapeKeyCode);
  // Longer than the 200 ms fade-out, so a cancellation that Escape had wrongly started would have
  // closed the panel by the checks below.
  runFor(500ms);
  EXPECT_EQ(script->runs, 1);
  EXPECT_FALSE(panelOf()->isClosed());
  EXPECT_FALSE(task.isFinished());
  // The overlay does not leave the capturing state by itself, so the test ends the capture through
  // the stored continuation.
  onMain([script] {
    script->continuation->resumeThrowing(Foundation::CancellationError());
    return 0;
  });
  EXPECT_EQ(failureOf(task), "<cancelled>");
}

TEST_F(BackgroundWindowTest, ASuccessfulCaptureFadesOutOverTwoTenthsOfASecondThenReturnsTheURL) {
  auto window = showWindow();
  auto task = open(window);
  auto script = scriptCapture();
  auto panel = panelOf();
  // Goes through a real click and not buttonPressed(), which also covers hit testing and the rule
  // that a click on a control does not cancel. The button's centre is (600, 229) in AppKit's
  // coordinates, so (600, 671) in the world.
  clickAt(centre(*controller()->captureButton()));
  ASSERT_EQ(script->runs, 1);
  onMain([script] {
    script->continuation->resume(script->destination);
    return 0;
  });
  runUntilIdle();
  // The capture has succeeded, but the caller gets the URL only after the fade-out: at 100 ms the
  // task is still running with the alpha below 1, and at 250 ms it has finished.
  EXPECT_FALSE(panel->isClosed());
  runFor(100ms);
  EXPECT_FALSE(task.isFinished());
  EXPECT_LT(panel->alphaValue(), 1);
  runFor(150ms);
  ASSERT_TRUE(task.isFinished());
  EXPECT_EQ(runUntilDone(task), destination());
  EXPECT_TRUE(panel->isClosed());
}

TEST_F(BackgroundWindowTest, AFailedCaptureReachesTheCallerUnchangedAndClosesThePanelWithoutAFade) {
  auto window = showWindow();
  auto task = open(window);
  auto script = scriptCapture();
  auto panel = panelOf();
  onMain([this] {
    controller()->buttonPressed();
    return 0;
  });
  runUntilIdle();
  ASSERT_EQ(script->runs, 1);
  onMain([script] {
    CommonError error(Log::Domains::App{}, "The window server went away");
    // The host is told first and the continuation resumed second, with the same error. The caller
    // must receive its message unaltered, whatever the host's handling does with the clone.
    if (auto host = script->host.lock()) host->captureDidFail(error.clone());
    script->continuation->resumeThrowing(error);
    return 0;
  });
  // Runs until idle without advancing the clock, so a panel that is closed here cannot have gone
  // through a fade.
  runUntilIdle();
  EXPECT_TRUE(panel->isClosed());
  EXPECT_EQ(failureOf(task), "The window server went away");
}

TEST_F(BackgroundWindowTest, CancellingTheCallerEndsAWaitingCapture) {
  auto window = showWindow();
  auto task = open(window);
  auto panel = panelOf();
  // Cancels from the caller's side while no capture has started. The overlay must notice this in
  // its waiting state, close the panel at once and pass the cancellation on.
  task.cancel();
  runUntilIdle();
  EXPECT_TRUE(panel->isClosed());
  EXPECT_EQ(failureOf(task), "<cancelled>");
}

// The real capture over the world's picture: the file is written, and the
// controls hidden inside the area for the picture come back.
TEST_F(BackgroundWindowTest, TheControlsHiddenInsideTheAreaComeBackAfterSuccessAndFailure) {
  // Its bottom at 100: the controls sit inside the capture area.
  auto window = showWindow({{300, 100}, {600, 300}});
  struct Case {
    const char* name;
    bool access;
    const char* failure;
  };
  const Case cases[] = {
      {"success", true, "<no failure>"},
      // Access withdrawn while the overlay is open.
      {"failure", false, PortalWindows::kScreenRecordingNotGranted},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto task = open(window);
    // A strong reference, so the button view can still be inspected after the panel has closed and
    // controller() may return null.
    auto owned = controller();
    ASSERT_TRUE(owned->controlsInsideCaptureArea());
    // Holds the controller weakly. The controller keeps the closure below, which keeps this
    // recorder, so a strong reference back would form a cycle.
    auto recorder = std::make_shared<RecordingHost>(owned);
    owned->setCaptureTaskForTesting([recorder](std::weak_ptr<PortalWindows::ScreenCaptureHost>, URL destination,
                                               Continuation<URL> continuation, Foundation::NSEdgeInsets padding) {
      return recordedCapture(recorder, std::move(destination), std::move(continuation), padding);
    });
    // Withdrawn only after open(), whose own check would otherwise refuse the call before a panel
    // exists. This way the failure comes from the capture itself, after the controls were hidden.
    if (!c.access) {
      query("deny", [](SimulatedDesktop::World& world) {
        world.permissions().deny({selfPid(), SimulatedDesktop::PermissionKind::screenCapture});
      });
    }
    onMain([&] {
      owned->buttonPressed();
      return 0;
    });
    EXPECT_EQ(failureOf(task), c.failure);
    // Exactly one hide followed by one show, on both paths. A missing second entry would mean that
    // a failure leaves the controls hidden.
    EXPECT_EQ(recorder->hidden(), (std::vector<bool>{true, false}));
    EXPECT_FALSE(owned->buttonView()->isHidden());
    EXPECT_EQ(std::filesystem::exists(destination().path()), c.access);
    // Both rounds use the same path; without the removal the failure round would find the file of
    // the successful one. The permission is restored for the same reason.
    std::filesystem::remove(destination().path());
    grantScreenCapture();
  }
}

// --- The controls' placement ---

struct PlacementCase {
  // The height is empty when there is no checkbox. In an expected InsideCaptureArea the flag is
  // true where the capture area reaches below the screen, and the number is the button's offset.
  const char* name;
  Foundation::CGFloat windowBottom;
  std::optional<Foundation::CGFloat> checkboxHeight;
  ControlsPlacement expected;
};

TEST(ControlsPlacementTest, ThePlacementFollowsTheRoomBelowTheCaptureArea) {
  // Screen bottom at y 0, padding 115 above and below.
  const CGRect screen{{0, 0}, {1440, 900}};
  // Without a checkbox the controls need 24 + 64 = 88 pt below the area: 285 is enough, while 85
  // is 3 short and moves them inside. There the 48 pt button is centred in the gap under the
  // window. For bottom 200 that gives B = 200 − 85 − 48 = 67, half of it 33.5; for bottom 100,
  // measured from the screen, 100 − 48 = 52 and 26. The negative B of bottom 20 is not halved but
  // held at the limit.
  const PlacementCase cases[] = {
      {"bottom 400: the area ends at 285, room for 24 + 64", 400, std::nullopt, BelowCaptureArea{}},
      {"a 30 pt checkbox: the threshold is 155", 400, 30, BelowCaptureArea{}},
      {"bottom 100: the area reaches below the screen", 100, std::nullopt, InsideCaptureArea{true, 26}},
      {"bottom 20: B = −28 is held at −24", 20, std::nullopt, InsideCaptureArea{true, -24}},
      {"bottom 200: area bottom 85 above the screen's, B = 67", 200, std::nullopt, InsideCaptureArea{false, 33.5}},
      {"bottom 180 with the checkbox: B = 180 − 65 − 42 − 48 = 25", 180, 30, InsideCaptureArea{false, 12.5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const CGRect window{{300, c.windowBottom}, {600, 300}};
    const auto area = PortalWindows::captureArea(window, kPadding);
    EXPECT_EQ(PortalWindows::chooseControlsPlacement(area, screen, window, c.checkboxHeight), c.expected);
  }
}

TEST(ControlsPlacementTest, TheWallpaperFillsItsBoundsCroppingTheOverflowEqually) {
  // A 2:1 image in a square: as high as the bounds, overflowing both sides.
  EXPECT_EQ(PortalWindows::WallpaperImageView::aspectFillRect({200, 100}, {{0, 0}, {100, 100}}),
            (CGRect{{-50, 0}, {200, 100}}));
  // A tall image in a wide view: as wide as the view, cut above and below.
  EXPECT_EQ(PortalWindows::WallpaperImageView::aspectFillRect({100, 400}, {{10, 20}, {200, 100}}),
            (CGRect{{10, -330}, {200, 800}}));
  // An image or bounds without width gives no scale to work with, so the result is empty instead
  // of a degenerate rectangle. Callers must handle that.
  EXPECT_EQ(PortalWindows::WallpaperImageView::aspectFillRect({0, 100}, {{0, 0}, {100, 100}}), std::nullopt);
  EXPECT_EQ(PortalWindows::WallpaperImageView::aspectFillRect({100, 100}, {{0, 0}, {0, 100}}), std::nullopt);
}

// Takes over the whole fixture unchanged; the separate name groups the tests of the controls and
// the wallpaper.
class CaptureOverlayViewTest : public BackgroundWindowTest {};

TEST_F(CaptureOverlayViewTest, TheViewsHaveTheirFixedLooksAndNoWallpaperHidesTheWallpaperView) {
  auto window = showWindow();
  // The metadata URL is what makes the checkbox appear. Without it checkboxView() is null, as the
  // test of the smaller button shows.
  auto task = open(window, {}, URL::fileURL((folder_ / "metadata.png").string()));
  auto owned = controller();
  ASSERT_NE(owned, nullptr);
  auto wallpaper = owned->wallpaperView();
  EXPECT_TRUE(wallpaper->isHidden()) << "no wallpaper URL: the dimmed screen shows through";
  EXPECT_EQ(wallpaper->layer()->backgroundColor(), AppKit::NSColor::redColor().cgColor());
  // The wallpaper covers the capture area exactly (the panel is the screen).
  EXPECT_EQ(wallpaper->frame(), PortalWindows::captureArea(kEditorFrame, kPadding));
  auto button = owned->captureButton();
  EXPECT_EQ(button->title(), "");
  EXPECT_EQ(button->bezelStyle(), 2U);
  EXPECT_FALSE(button->isBordered());
  EXPECT_EQ(button->imagePosition(), AppKit::NSCellImagePosition::imageOnly);
  EXPECT_EQ(button->contentTintColor(), AppKit::NSColor::whiteColor());
  ASSERT_NE(button->image(), nullptr);
  EXPECT_EQ(button->image()->symbolName(), "camera.fill");
  EXPECT_EQ(button->image()->accessibilityDescription(), "Capture");
  EXPECT_EQ(button->image()->symbolConfiguration(),
            (AppKit::NSImageSymbolConfiguration{20, AppKit::NSFontWeight::regular}));
  auto buttonView = owned->buttonView();
  auto glass = std::dynamic_pointer_cast<AppKit::NSGlassEffectView>(buttonView->subviews().at(0));
  ASSERT_NE(glass, nullptr);
  EXPECT_EQ(glass->contentView(), button);
  EXPECT_TRUE(glass->layer()->masksToBounds());
  ASSERT_TRUE(buttonView->shadow().has_value());
  EXPECT_EQ(buttonView->shadow()->shadowColor, AppKit::NSColor::blackColor().colorWithAlphaComponent(0.3));
  EXPECT_EQ(buttonView->shadow()->shadowOffset, (Foundation::CGSize{0, -2}));
  EXPECT_EQ(buttonView->shadow()->shadowBlurRadius, 8);
  // Below the area: 64 × 64, 24 below the wallpaper, centred on it; the
  // checkbox 12 below the button.
  ASSERT_EQ(owned->controlsPlacement(), ControlsPlacement(BelowCaptureArea{}));
  const auto area = wallpaper->frame();
  // The window's centre is 300 + 600 / 2 = 600 and the area's bottom 285, which puts the button at
  // (568, 197). The corner radius of 32 is half its side, so it is a circle.
  EXPECT_EQ(buttonView->frame(), (CGRect{{600 - 32, area.origin.y - 24 - 64}, {64, 64}}));
  EXPECT_EQ(buttonView->layer()->cornerRadius(), 32);
  EXPECT_EQ(glass->cornerRadius(), 32);
  auto checkbox = owned->checkboxView();
  ASSERT_NE(checkbox, nullptr);
  // Compares the checkbox's top edge with the button's bottom edge less 12, so 197 − 12 = 185, and
  // needs no assumption about the height of the checkbox.
  EXPECT_EQ(checkbox->frame().origin.y + checkbox->frame().size.height, buttonView->frame().origin.y - 12);
  EXPECT_EQ(checkbox->frame().origin.x + checkbox->frame().size.width / 2, 600);
  EXPECT_EQ(checkbox->layer()->cornerRadius(), 8);
  EXPECT_EQ(owned->checkboxControl()->title(), "Save to Metadata");
  EXPECT_EQ(owned->checkboxControl()->state(), AppKit::NSControlStateValue::off);
}

TEST_F(CaptureOverlayViewTest, TheCheckboxWritesTheSettingAndShowsItAtTheNextOverlay) {
  auto window = showWindow();
  const auto metadata = URL::fileURL((folder_ / "metadata.png").string());
  auto task = open(window, {}, metadata);
  clickAt(centre(*controller()->checkboxControl()));
  EXPECT_EQ(controller()->checkboxControl()->state(), AppKit::NSControlStateValue::on);
  EXPECT_TRUE(PortalWindows::windowCaptureSaveInExtensionMetadataFolder(defaults_));
  // Ticking the box also redirects the capture of the overlay that is already open, not just of
  // later ones.
  EXPECT_EQ(controller()->captureDestination(), metadata);
  EXPECT_FALSE(task.isFinished()) << "a click on a control does not cancel";
  onMain([this] {
    auto panel = panelOf();
    panel->close();
    panel->controller()->finishCapture();
    return 0;
  });
  EXPECT_EQ(failureOf(task), "<cancelled>");
  // A new overlay builds a new controller, so an "on" state here can only have come from the
  // stored setting.
  auto again = open(window, {}, metadata);
  EXPECT_EQ(controller()->checkboxControl()->state(), AppKit::NSControlStateValue::on);
}

TEST_F(CaptureOverlayViewTest, InsideTheAreaTheButtonIsSmallerAndAnchoredToTheScreenAndTheSamePlacementChangesNothing) {
  // Bottom 100: the area's bottom (−15) lies below the screen's.
  auto window = showWindow({{300, 100}, {600, 300}});
  auto task = open(window);
  auto owned = controller();
  ASSERT_EQ(owned->controlsPlacement(), ControlsPlacement(InsideCaptureArea{true, 26}));
  EXPECT_EQ(owned->checkboxView(), nullptr) << "no metadata URL: no checkbox";
  auto buttonView = owned->buttonView();
  // The centre is still 600, but the button is 48 wide, hence 600 − 24 = 576. The offset 26 counts
  // from the screen's bottom at 0, because the area's own bottom at −15 is off the screen.
  EXPECT_EQ(buttonView->frame(), (CGRect{{600 - 24, 26}, {48, 48}}));
  EXPECT_EQ(buttonView->layer()->cornerRadius(), 24);
  // Placed once: a moved window and another pass change nothing, and so
  // does the same placement applied again.
  onMain([&] {
    // With its bottom at 500 the window would leave plenty of room below the area and call for the
    // larger button. The placement must stay as first chosen even so.
    window->setFrame({{300, 500}, {600, 300}}, true);
    owned->viewWillLayout();
    owned->applyControlsPlacement(InsideCaptureArea{true, 26});
    return 0;
  });
  EXPECT_EQ(owned->controlsPlacement(), ControlsPlacement(InsideCaptureArea{true, 26}));
  EXPECT_EQ(buttonView->frame(), (CGRect{{600 - 24, 26}, {48, 48}}));
}

TEST_F(CaptureOverlayViewTest, AWallpaperFileThatLoadsIsShownOverTheCaptureArea) {
  const std::string picture =
      std::string(TOLVANE_SOURCE_DIR) + "/TolvaneMacOSUI/Resources/Assets/icons/envelope-16.png";
  auto panel = onMain([&] {
    // Builds the panel without showing it or attaching it to a window. Loading the view explicitly
    // creates the wallpaper view, and the fixture's destructor cannot find this panel, so the test
    // closes it itself.
    auto made = BackgroundWindow::make(URL::fileURL(picture), destination(), std::nullopt, {}, kPadding, defaults_);
    made->controller()->loadViewIfNeeded();
    return made;
  });
  auto wallpaper = panel->controller()->wallpaperView();
  ASSERT_NE(wallpaper->image(), nullptr);
  EXPECT_EQ(wallpaper->image()->size(), (Foundation::CGSize{16, 16}));
  EXPECT_FALSE(wallpaper->isHidden());
  onMain([&] {
    panel->close();
    return 0;
  });
}

TEST_F(CaptureOverlayViewTest, AWallpaperFileThatDoesNotLoadLeavesTheWallpaperViewHidden) {
  auto window = showWindow();
  // No overlay has been opened to create the folder, and writing the file would fail without it.
  std::filesystem::create_directories(folder_);
  const auto broken = folder_ / "broken.png";
  // The temporary stream is destroyed at the end of the statement, which writes and closes the
  // file before the panel tries to load it.
  std::ofstream(broken) << "not a picture";
  auto panel = onMain([&] {
    auto made =
        BackgroundWindow::make(URL::fileURL(broken.string()), destination(), std::nullopt, {}, kPadding, defaults_);
    made->controller()->loadViewIfNeeded();
    return made;
  });
  EXPECT_EQ(panel->controller()->wallpaperView()->image(), nullptr);
  EXPECT_TRUE(panel->controller()->wallpaperView()->isHidden());
  onMain([&] {
    panel->close();
    return 0;
  });
}

TEST_F(CaptureOverlayViewTest, TheWallpaperDrawsTheWholeImageScaledToFillAndClipped) {
  auto records = onMain([] {
    PortalWindows::WallpaperImageView view(CGRect{{0, 0}, {100, 100}});
    // Twice as wide as the view, so the scaled image overflows by 50 pt on the left and on the
    // right, and drawing it depends on the clip.
    view.setImage(std::make_shared<AppKit::NSImage>(Foundation::CGSize{200, 100}));
    AppKit::NSGraphicsContext::Recording recording;
    view.drawRect(view.bounds());
    return recording.records();
  });
  std::vector<std::string> operations;
  // Compares just the names and their order. The clip has to come after the state is saved and
  // before the image is drawn, and the restore last, so that neither the clip nor the
  // interpolation setting leaks into later drawing.
  for (const auto& record : records) operations.push_back(record.operation);
  EXPECT_EQ(operations, (std::vector<std::string>{"saveGraphicsState", "clip", "setImageInterpolation",
                                                  "respectFlipped", "drawImage", "restoreGraphicsState"}));
}

}  // namespace
}  // namespace tolvane::testing
