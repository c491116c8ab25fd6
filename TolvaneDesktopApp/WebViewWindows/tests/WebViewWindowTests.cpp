/*
 * Checks the behaviour that page windows share: their look when new, floating, showing once the
 * page is ready, closing, snapshot files, corner radius and live resizing. Small subclasses count
 * or note the calls that a test could not see otherwise. Windows are touched inside onMain, and
 * time passes outside it through runFor, runUntilIdle or runUntilDone, because many effects arrive
 * only in a later turn or after a wait on the test's clock. The fixture's caching and activation
 * fields are read by closures in the environment, so a test changes them before the step that
 * depends on them.
 */
#include "TolvaneDesktopApp/WebViewWindows/WebViewWindow.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "AppKit/NSApplication.hpp"
#include "AppKit/PrivateApi.hpp"
#include "PageWindowTestSupport.hpp"
#include "TolvaneDesktopApp/WebViewHost/WebView.hpp"
#include "TolvaneDesktopApp/WebViewHost/WebViewController.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneKitTesting/ScopedEnvironment.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"
#include "TolvaneMacOSUI/BlurView.hpp"
#include "TolvaneMacOSUI/WindowContainerViewController.hpp"
#include "TolvaneMacOSUtils/Workspace/NSApplication+Activations.hpp"

namespace tolvane::testing {
namespace {

using namespace std::chrono_literals;
using WebViewWindows::WebViewWindow;
using Behavior = WebViewWindow::ActivationBehavior;

// A page window as the subclasses make one, with a choice of full-screen
// support, counting its drags.
class ProbePageWindow final : public WebViewWindow {
 public:
  // The constructor is private, so this is the only way to a probe and its content is built by the
  // time a test gets it. Plain new is used because make_shared could not reach the constructor.
  static std::shared_ptr<ProbePageWindow> make(FrontendIdentifier id, Environment environment, bool fullScreen) {
    std::shared_ptr<ProbePageWindow> window(new ProbePageWindow(id, std::move(environment), fullScreen));
    window->buildContent();
    return window;
  }
  bool supportsFullScreen() const override { return fullScreen_; }
  // The base is not called, so a drag is counted but none is started.
  void performWindowDrag(const AppKit::NSEvent& /*event*/) override { ++drags; }
  int drags = 0;

 private:
  ProbePageWindow(FrontendIdentifier id, Environment environment, bool fullScreen)
      : WebViewWindow(id, AppKit::NSWindowStyleMask{0x800B}, {}, std::move(environment)), fullScreen_(fullScreen) {}
  // This is set after the base constructor has ended, so supportsFullScreen answers rightly only
  // from then on, which is why it is ready for buildContent in make.
  bool fullScreen_;
};

// A page window that notes, for each frame change it is given, whether a
// live resize was running and whether the frame was set at once.
class LiveResizeProbeWindow final : public WebViewWindow {
 public:
  // The equality lets a test compare the whole list of changes, and with it their order and
  // number.
  struct Change {
    bool inLiveResize;
    bool setAtOnce;
    friend bool operator==(const Change&, const Change&) = default;
  };
  static std::shared_ptr<LiveResizeProbeWindow> make(Environment environment) {
    std::shared_ptr<LiveResizeProbeWindow> window(new LiveResizeProbeWindow(std::move(environment)));
    window->buildContent();
    return window;
  }
  using WebViewWindow::setFrame;
  // The resize flag is read before the base acts, and the frame after it. A frame that differs
  // from the one asked for means that the base has put the change off. The using declaration keeps
  // the base's other overloads visible, which this override would hide.
  void setFrame(Foundation::CGRect frame, bool display) override {
    bool live = inLiveResize();
    WebViewWindow::setFrame(frame, display);
    changes.push_back({live, this->frame() == frame});
  }
  std::vector<Change> changes;

 private:
  explicit LiveResizeProbeWindow(Environment environment)
      : WebViewWindow(FrontendIdentifier::feedback, AppKit::NSWindowStyleMask{0x800B}, {}, std::move(environment)) {}
};

// A sheet that counts its clicks.
class CountingSheet final : public AppKit::NSWindow {
 public:
  CountingSheet() : AppKit::NSWindow(Foundation::CGRect{{0, 0}, {200, 100}}) {}
  // The click is counted and goes no further, so the counter shows just what reached the sheet.
  void mouseDown(const AppKit::NSEvent& /*event*/) override { ++clicks; }
  int clicks = 0;
};

class WebViewWindowTests : public PageWindowFixture {
 protected:
  // Work that making the window has queued is run off here, so that later checks see only what the
  // test itself causes.
  std::shared_ptr<ProbePageWindow> makePageWindow(FrontendIdentifier id = FrontendIdentifier::feedback,
                                                  bool fullScreen = false) {
    auto window = onMain([&] { return ProbePageWindow::make(id, pageEnvironment(), fullScreen); });
    runUntilIdle();
    return window;
  }
  // Expects a window container as content view controller, since that cast is used without a
  // check. The result is null when the background is some other kind of view.
  static std::shared_ptr<AppKit::NSVisualEffectView> blur(const WebViewWindow& window) {
    auto container = std::dynamic_pointer_cast<MacOSUI::WindowContainerViewController>(window.contentViewController());
    return std::dynamic_pointer_cast<AppKit::NSVisualEffectView>(container->backgroundEffectView());
  }
  // Enters onMain by itself, so tests call it from outside such a block.
  void makeReady(const WebViewWindow& window) {
    onMain([&window] { window.webView()->advanceLoadState(WebView::LoadState::ready); });
  }
};

TEST_F(WebViewWindowTests, aNewWindowIsHiddenAuxiliaryAndHoldsItsPageInAWindowContainer) {
  auto window = makePageWindow();
  onMain([&] {
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(window->title(), "Send Feedback");
    EXPECT_EQ(window->level(), 0);
    EXPECT_EQ(window->collectionBehavior().rawValue, 0x20200U);
    EXPECT_FALSE(window->isReleasedWhenClosed());
    EXPECT_FALSE(window->isOpaque());
    EXPECT_EQ(window->tabbingMode(), AppKit::NSWindowTabbingMode::disallowed);
    EXPECT_TRUE(window->isMovable());
    EXPECT_FALSE(window->isMovableByWindowBackground());
    EXPECT_EQ(window->titleVisibility(), AppKit::NSWindowTitleVisibility::hidden);
    EXPECT_TRUE(window->titlebarAppearsTransparent());
    EXPECT_EQ(window->animationBehavior(), AppKit::NSWindowAnimationBehavior::none);
    EXPECT_EQ(window->styleMask().rawValue, 0x800BU);
    // The token comes with the first setFloating(false), so a window that was only made holds
    // none.
    EXPECT_EQ(window->activationToken(), nullptr);
    EXPECT_FALSE(window->hasOpenTrace());
    auto container = std::dynamic_pointer_cast<MacOSUI::WindowContainerViewController>(window->contentViewController());
    ASSERT_NE(container, nullptr);
    EXPECT_TRUE(container->containerViewIsFlipped());
    auto background = blur(*window);
    ASSERT_NE(background, nullptr);
    EXPECT_EQ(background->material(), AppKit::NSVisualEffectView::Material::windowBackground);
    EXPECT_EQ(background->state(), AppKit::NSVisualEffectView::State::followsWindowActiveState);
    EXPECT_EQ(window->webViewController()->webViewId(), FrontendIdentifier::feedback);
  });
}

struct FloatingCase {
  bool floating;
  bool fullScreen;
  Behavior behavior;
  std::uint64_t collectionBehavior;
};

TEST_F(WebViewWindowTests, floatingSetsLevelBlurTokenAndCollectionBehaviourInItsTable) {
  // The rows show which inputs count. Floating gives one value for both rows, although support and
  // behaviour differ. Without floating, moveToActiveSpace adds 0x2, as in 0x100A6 against 0x100A4,
  // and full-screen support exchanges 0x200 for 0x80, as in 0x10226 against 0x100A6.
  const FloatingCase cases[] = {
      {true, true, Behavior::switchSpace, 0x10125},         {true, false, Behavior::moveToActiveSpace, 0x10125},
      {false, true, Behavior::moveToActiveSpace, 0x100A6},  {false, true, Behavior::switchSpace, 0x100A4},
      {false, false, Behavior::moveToActiveSpace, 0x10226}, {false, false, Behavior::switchSpace, 0x10224},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(std::to_string(row.collectionBehavior));
    // Set before the window is made, because the environment's closure reads this field whenever
    // it is asked.
    behavior_ = row.behavior;
    auto window =
        makePageWindow(row.fullScreen ? FrontendIdentifier::ai : FrontendIdentifier::feedback, row.fullScreen);
    onMain([&] {
      window->setFloating(row.floating);
      EXPECT_EQ(window->collectionBehavior().rawValue, row.collectionBehavior);
      EXPECT_EQ(window->level(), row.floating ? 8 : 0);
      EXPECT_EQ(blur(*window)->material(), row.floating ? AppKit::NSVisualEffectView::Material::popover
                                                        : AppKit::NSVisualEffectView::Material::windowBackground);
      // Without floating the state becomes inactive, not the followsWindowActiveState of a new
      // window, so even setFloating(false) changes a window that never floated.
      EXPECT_EQ(blur(*window)->state(),
                row.floating ? AppKit::NSVisualEffectView::State::active : AppKit::NSVisualEffectView::State::inactive);
      EXPECT_EQ(window->activationToken() != nullptr, !row.floating);
      // The behaviour passed in is empty, so the answer has to come from the window's own floating
      // state.
      EXPECT_EQ(window->allowedInOtherAppsFullScreenSpace(AppKit::NSWindowCollectionBehavior{}), row.floating);
    });
  }
}

TEST_F(WebViewWindowTests, aTokenIsKeptAcrossNonFloatingCallsAndReleasedByFloating) {
  auto window = makePageWindow();
  onMain([&] {
    window->setFloating(false);
    auto first = window->activationToken();
    window->setFloating(false);
    // The same token must be kept. A second one would show up here as a different pointer.
    EXPECT_EQ(window->activationToken(), first);
    EXPECT_FALSE(tolvane::NSApplication::Activations::isEmpty());
    // The test's own reference would keep the token alive, so it has to go before the register can
    // be expected to be empty.
    first.reset();
    window->setFloating(true);
    EXPECT_EQ(window->activationToken(), nullptr);
    EXPECT_TRUE(tolvane::NSApplication::Activations::isEmpty());
  });
}

TEST_F(WebViewWindowTests, updateFloatingTellsThePageOnlyWhenLevelEightIsEnteredOrLeft) {
  auto window = makePageWindow(FrontendIdentifier::ai, true);
  onMain([&] {
    // setFloating moves the window to level 8 without telling the page, so the updateFloating
    // after it finds nothing to change.
    window->setFloating(true);
    window->updateFloating(true);
  });
  // Requests go out in a later turn, so an empty list proves something only after the queue has
  // been run.
  runUntilIdle();
  EXPECT_TRUE(pageRequests_->lines.empty());
  onMain([&] {
    // The floating level of AppKit is not level 8, so going from it to a window that does not
    // float counts neither as entering nor as leaving.
    window->setLevel(AppKit::NSFloatingWindowLevel);
    window->updateFloating(false);
  });
  runUntilIdle();
  EXPECT_TRUE(pageRequests_->lines.empty());
  // Now the level does change, from 0 to 8, and the call after it goes back. Each is given its own
  // turns, so the two lines arrive in a known order.
  onMain([&] { window->updateFloating(true); });
  runUntilIdle();
  onMain([&] { window->updateFloating(false); });
  runUntilIdle();
  EXPECT_EQ(pageRequests_->lines, (Lines{"page ai updateWindowFloating true", "page ai updateWindowFloating false"}));
}

TEST_F(WebViewWindowTests, showingImmediatelyShowsAnEmptyPageAtOnceAndLeavesTheSpanOpen) {
  // The default has to be set before makeActive. The page is never made ready here, so the window
  // can be visible only because of it, and the span stays open for the same reason.
  pageDefaults_.setValue(Defaults::Key<bool>("tolvane_ShowWindowsImmediately"), std::optional<bool>(true));
  auto window = makePageWindow();
  onMain([&] {
    window->makeActive({}, false, {});
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->isKeyWindow());
    EXPECT_TRUE(window->hasOpenTrace());
  });
}

TEST_F(WebViewWindowTests, aWindowIsShownOnlyOnceItsPageIsReadyAndThenEndsItsSpan) {
  auto window = makePageWindow();
  onMain([&] { window->makeActive({}, false, {}); });
  // Five seconds are well within the thirty the window waits for its page, so it is hidden because
  // it is still waiting and not because it gave up.
  runFor(5s);
  EXPECT_FALSE(onMain([&] { return window->isVisible(); }));
  makeReady(*window);
  // Gives the steps between a ready page and a visible window time to finish on the test's clock.
  runFor(2s);
  onMain([&] {
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->isKeyWindow());
    EXPECT_FALSE(window->hasOpenTrace());
  });
}

TEST_F(WebViewWindowTests, aPageNotReadyInThirtySecondsNeverShowsTheWindowForThatOpening) {
  auto window = makePageWindow();
  onMain([&] { window->makeActive({}, false, {}); });
  // One second past the limit. The page gets ready after that, and this opening must not be
  // revived by it: the window stays hidden and its span open.
  runFor(31s);
  makeReady(*window);
  runFor(2s);
  onMain([&] {
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(window->hasOpenTrace());
  });
}

TEST_F(WebViewWindowTests, theCacheFlagSkipsThePresentationUpdate) {
  for (bool caching : {false, true}) {
    SCOPED_TRACE(caching);
    caching_ = caching;
    // The list is emptied for each row, so the sum below leaves out the pages of the window
    // before.
    content_->pages.clear();
    auto window = makePageWindow();
    makeReady(*window);
    onMain([&] { window->makeActive({}, false, {}); });
    runFor(2s);
    EXPECT_TRUE(onMain([&] { return window->isVisible(); }));
    int updates = 0;
    for (const auto& page : content_->pages) updates += page->presentationUpdateRequests;
    // With caching on the window is shown without asking its page for an update. Otherwise it asks
    // exactly once.
    EXPECT_EQ(updates, caching ? 0 : 1);
    onMain([&] { window->orderOut({}); });
  }
}

TEST_F(WebViewWindowTests, aPresentationUpdateThatNeverComesGivesUpAfterItsTimeout) {
  auto window = makePageWindow();
  makeReady(*window);
  // Held updates are never answered, so only the timeout can let the opening go on.
  for (const auto& page : content_->pages) page->holdPresentationUpdates = true;
  onMain([&] { window->makeActive({}, false, {}); });
  // The window is still waiting after 100 ms and visible by 2.1 s, so the timeout has to fall
  // between the two. It is logged once and does not keep the window hidden.
  runFor(100ms);
  EXPECT_FALSE(onMain([&] { return window->isVisible(); }));
  runFor(2s);
  EXPECT_TRUE(onMain([&] { return window->isVisible(); }));
  EXPECT_EQ(count("Timeout while waiting for web view presentation update"), 1U);
}

TEST_F(WebViewWindowTests, aPresentationWaitNeverThrowsAndNamesWhyItEndedEarly) {
  auto window = makePageWindow();
  // Not ready: no request at all.
  auto early =
      onMain([&] { return MainActor::startTask([window] { return window->nextPresentationUpdate(1, 1s, {}); }); });
  // The wait must end without an error although the page is not ready, and the sum below shows
  // that it asked for nothing.
  runUntilDone(early, 3s);
  int requests = 0;
  for (const auto& page : content_->pages) requests += page->presentationUpdateRequests;
  EXPECT_EQ(requests, 0);
  makeReady(*window);
  // Two updates, one after the other.
  auto two =
      onMain([&] { return MainActor::startTask([window] { return window->nextPresentationUpdate(2, 1s, {}); }); });
  runUntilDone(two, 3s);
  // The pages keep their counts, so the sum starts again from zero. The total is 2 because the
  // wait before the page was ready added none.
  requests = 0;
  for (const auto& page : content_->pages) requests += page->presentationUpdateRequests;
  EXPECT_EQ(requests, 2);
  // Without the private call.
  onMain([] { AppKit::PrivateApi::shared().setPresent("-[WKWebView _doAfterNextPresentationUpdate:]", false); });
  auto missing =
      onMain([&] { return MainActor::startTask([window] { return window->nextPresentationUpdate(1, 1s, {}); }); });
  // With the private call marked as absent the wait ends early and logs its reason once.
  runUntilDone(missing, 3s);
  // The register of private calls is shared, so it is put back before the next wait, which needs
  // the call.
  onMain([] { AppKit::PrivateApi::shared().restoreDefaults(); });
  EXPECT_EQ(count("Cannot synchronize with web view presentation update"), 1U);
  // Cancelled while it waits: it ends without a word.
  for (const auto& page : content_->pages) page->holdPresentationUpdates = true;
  auto cancelled =
      onMain([&] { return MainActor::startTask([window] { return window->nextPresentationUpdate(1, 1s, {}); }); });
  // Long enough for the wait to begin and well short of its one second, so that the cancellation
  // ends it and not the timeout.
  runFor(100ms);
  onMain([&] { cancelled.cancel(); });
  runUntilDone(cancelled, 3s);
  // Still the one line from the missing call: the count covers the whole test, and the cancelled
  // wait must add nothing to it.
  EXPECT_EQ(count("Cannot synchronize with web view presentation update"), 1U);
  EXPECT_EQ(count("Failed to synchronize with web view presentation update"), 0U);
  EXPECT_EQ(count("Timeout while waiting for web view presentation update"), 0U);
}

TEST_F(WebViewWindowTests, aTitleBarClickWithASheetDragsAndReachesTheSheet) {
  auto window = makePageWindow();
  auto sheet = std::make_shared<CountingSheet>();
  onMain([&] {
    // Event points are measured from the window's bottom left. With a height of 680, a y of 670
    // lies 10 points below the top edge, in the title bar, while 100 lies far down in the body.
    window->setFrame({{100, 100}, {420, 680}});
    window->makeKeyAndOrderFront({});
    window->beginSheet(sheet);
    auto titleBar =
        AppKit::NSEvent::mouseEvent(AppKit::NSEvent::EventType::leftMouseDown, {50, 670}, window->windowNumber(), 1);
    window->mouseDown(titleBar);
    // One click does both: it starts a drag of the window and is passed on to the sheet.
    EXPECT_EQ(window->drags, 1);
    EXPECT_EQ(sheet->clicks, 1);
    auto body =
        AppKit::NSEvent::mouseEvent(AppKit::NSEvent::EventType::leftMouseDown, {50, 100}, window->windowNumber(), 1);
    window->mouseDown(body);
    // A click in the body still reaches the sheet but adds no drag.
    EXPECT_EQ(window->drags, 1);
    EXPECT_EQ(sheet->clicks, 2);
  });
}

TEST_F(WebViewWindowTests, closeDismissesTheWindowInALaterTurn) {
  auto window = makePageWindow();
  onMain([&] {
    window->makeKeyAndOrderFront({});
    window->close();
    // close only schedules the dismissal, so code that goes on in the same turn still finds the
    // window visible.
    EXPECT_TRUE(window->isVisible());
  });
  runUntilIdle();
  onMain([&] {
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(window->isClosed());
  });
}

TEST_F(WebViewWindowTests, removeSnapshotRemovesOnlyTheFileOfTheCurrentAppearance) {
  TemporaryFolder caches;
  // Set before any snapshot path is asked for, so that the files land in the temporary folder.
  // Being declared later, it is also destroyed before that folder.
  ScopedEnvironment environment{"XDG_CACHE_HOME", caches.path().c_str()};
  auto window = makePageWindow();
  // Only the folder is taken, because the file name follows the appearance, which is set further
  // down.
  auto folder = onMain([&] { return window->snapshotPath().parent_path(); });
  std::filesystem::create_directories(folder);
  // The temporary stream is closed at the end of the statement, so the file is complete before
  // anything is removed.
  std::ofstream(folder / "feedback-dark") << "dark";
  std::ofstream(folder / "feedback-light") << "light";
  onMain([&] {
    AppKit::NSApplication::shared()->setAppearance(std::string("NSAppearanceNameDarkAqua"));
    EXPECT_EQ(window->snapshotPath().filename(), "feedback-dark");
    window->removeSnapshot();
    // Absent now: nothing to do.
    window->removeSnapshot();
  });
  EXPECT_FALSE(std::filesystem::exists(folder / "feedback-dark"));
  EXPECT_TRUE(std::filesystem::exists(folder / "feedback-light"));
  // create_directories grants what the umask allows, often more than the owner's bits. After the
  // removal exactly 0700 must be left.
  EXPECT_EQ(std::filesystem::status(folder).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
}

TEST_F(WebViewWindowTests, removeSnapshotUnlinksALinkWithoutTouchingItsTarget) {
  TemporaryFolder caches;
  ScopedEnvironment environment{"XDG_CACHE_HOME", caches.path().c_str()};
  auto window = makePageWindow();
  auto folder = onMain([&] {
    AppKit::NSApplication::shared()->setAppearance(std::string("NSAppearanceNameAqua"));
    return window->snapshotPath().parent_path();
  });
  std::filesystem::create_directories(folder);
  auto target = caches.path() / "keep";
  std::ofstream(target) << "keep";
  // The snapshot's name is now a link to a file outside the snapshot folder. Removing must take
  // away the link and leave that file.
  std::filesystem::create_symlink(target, folder / "feedback-light");
  onMain([&] { window->removeSnapshot(); });
  // is_symlink looks at the link itself, whereas exists would follow it to the target.
  EXPECT_FALSE(std::filesystem::is_symlink(folder / "feedback-light"));
  EXPECT_TRUE(std::filesystem::exists(target));
}

TEST_F(WebViewWindowTests, removeSnapshotRefusesALinkedSnapshotFolder) {
  TemporaryFolder caches;
  ScopedEnvironment environment{"XDG_CACHE_HOME", caches.path().c_str()};
  auto window = makePageWindow();
  auto folder = onMain([&] {
    AppKit::NSApplication::shared()->setAppearance(std::string("NSAppearanceNameAqua"));
    return window->snapshotPath().parent_path();
  });
  auto elsewhere = caches.path() / "elsewhere";
  std::filesystem::create_directories(elsewhere);
  std::ofstream(elsewhere / "feedback-light") << "light";
  // Only the parent is created. The snapshot folder itself must not exist yet, or the link could
  // not take its name.
  std::filesystem::create_directories(folder.parent_path());
  std::filesystem::create_directory_symlink(elsewhere, folder);
  // The folder is a link, so the removal has to fail as a whole. The file behind it would be gone
  // if the link had been followed.
  onMain([&] { EXPECT_ANY_THROW(window->removeSnapshot()); });
  EXPECT_TRUE(std::filesystem::exists(elsewhere / "feedback-light"));
}

TEST_F(WebViewWindowTests, theCornerRadiusFollowsTheEmulatedSystem) {
  struct Row {
    std::optional<EmulatedOS> emulated;
    std::optional<Foundation::CGFloat> radius;
  };
  // No emulation gives no radius, which is not the same as the 0.0 of square corners on Windows
  // 10.
  const Row rows[] = {
      {std::nullopt, std::nullopt},
      {EmulatedOS::windows(10), 0.0},
      {EmulatedOS::windows(11), 8.0},
      {EmulatedOS::macOS(26), 26.0},
  };
  for (const auto& row : rows) EXPECT_EQ(WebViewWindow::cornerRadius(row.emulated), row.radius);
}

TEST_F(WebViewWindowTests, duringALiveResizeEachFrameChangeLandsOneMainQueueTurnLater) {
  using Change = LiveResizeProbeWindow::Change;
  auto window = onMain([&] { return LiveResizeProbeWindow::make(pageEnvironment()); });
  onMain([&] {
    window->makeKeyAndOrderFront({});
    // Made outside a live resize, this is the first entry in the list and takes effect within the
    // call.
    window->setFrame({{100, 100}, {420, 600}}, true);
  });
  runUntilIdle();
  // The world's frames are top-left based; the last one is where it ends.
  auto number = onMain([&] { return window->windowNumber(); });
  ASSERT_TRUE(pointer().liveResize(number, {{{100, 200}, {500, 600}}, {{100, 200}, {520, 640}}}));
  // Runs the turns in which the frames that were put off take effect, so the final size can be
  // read afterwards.
  runUntilIdle();
  onMain([&] {
    // Neither of the two live frames was in place when its call returned. There are three entries
    // in all, so the later landing does not pass through the override again.
    EXPECT_EQ(window->changes, (std::vector<Change>{{false, true}, {true, false}, {true, false}}));
    EXPECT_FALSE(window->inLiveResize());
    // Only the size is compared, since the frames given to the pointer count from the top left and
    // the window's own origin from the bottom left.
    EXPECT_EQ(window->frame().size, (Foundation::CGSize{520, 640}));
    // Once the resize ended, a change (an animated zoom's, say) is at once.
    window->changes.clear();
    window->setFrame({{100, 100}, {400, 500}}, true);
    EXPECT_EQ(window->changes, (std::vector<Change>{{false, true}}));
  });
}

}  // namespace
}  // namespace tolvane::testing
