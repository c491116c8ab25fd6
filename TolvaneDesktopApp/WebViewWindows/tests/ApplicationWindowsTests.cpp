/*
 * Drives the launcher and its page windows through one controller on the test desktop and checks
 * what becomes visible, what is logged and what is sent to the page and the backend. The fixture
 * hands a launcher to the controller, and its helpers run a coroutine on the main actor, let test
 * time pass and move a page to ready. Requests go to a recorder whose lines the tests clear before
 * the step they examine. Cache mode and onboarding flags come from a defaults suite, which must be
 * set before the action that reads them. Derived fixtures add the notes panel's key handling and
 * the two orders of backend start.
 */
#include "TolvaneDesktopApp/WebViewWindows/Application+Windows.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "AppKit/NSButton.hpp"
#include "AppKit/NSWorkspace.hpp"
#include "MainWindowTestSupport.hpp"
#include "PageWindowTestSupport.hpp"
#include "SimulatedDesktop/SimulatedWorkspace.hpp"
#include "SimulatedDesktop/World.hpp"
#include "TolvaneDesktopApp/AppWindowHandlers/AppWindowHandlers+Services.hpp"
#include "TolvaneDesktopApp/AppWindowHandlers/WindowVisibilityHandlers.hpp"
#include "TolvaneDesktopApp/MenuBarExtras/HotkeyRecordingHandlers.hpp"
#include "TolvaneDesktopApp/WebViewWindows/AiChatWindow.hpp"
#include "TolvaneDesktopApp/WebViewWindows/NSWindow+AnimatedResize.hpp"
#include "TolvaneDesktopApp/WebViewWindows/NotesWindow.hpp"
#include "TolvaneDesktopApp/WebViewWindows/SettingsWindow.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneKitTesting/ScopedEnvironment.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"
#include "TolvaneMacOSUI/NSScreen.hpp"
#include "TolvaneMacOSUtils/Workspace/NSWorkspace+FrontmostEntityHistory.hpp"

namespace tolvane::testing {
namespace {

using namespace std::chrono_literals;
using WebViewWindows::ApplicationWindows;

class ApplicationWindowsTests : public PageWindowFixture {
 protected:
  // The launcher is not shown until the onboarding is completed, so the flag is set for every test
  // here. Tests of the time before that set it back to false themselves.
  ApplicationWindowsTests() {
    defaults_.setValue(Defaults::Key<bool>("tolvane_OnboardingCompleted"), std::optional<bool>(true));
    screens().setOcclusionPolicy({SimulatedDesktop::OcclusionPolicy::Kind::immediate});
  }

  // With `ready` false the launcher's page stays unready, so a toggle remains waiting and can be
  // observed. The controller gets its launcher only after it is built, and it must get it just
  // once.
  std::shared_ptr<ApplicationWindows> makeController(bool ready = true) {
    window_ = makeWindow(ready);
    window_->setPresentationMode(MainWindow::PresentationMode::primaryScreen);
    ApplicationWindows::Dependencies dependencies;
    dependencies.clock = time().continuous();
    dependencies.defaults = defaults_;
    dependencies.requests = requests_;
    dependencies.suspending = time().suspending();
    dependencies.placeholders = placeholders_;
    dependencies.pageRequests = pageRequests_;
    controller_ = onMain([&dependencies] { return ApplicationWindows::make(std::move(dependencies)); });
    onMain([this] { controller_->setMain(window_); });
    return controller_;
  }
  template <class F>
  void run(F body) {
    // The body runs as a task on the main actor while the test drives the time, for at most 3 s,
    // until that task is done.
    auto task = MainActor::startTask(std::move(body));
    runUntilDone(task, 3s);
  }
  void keyDown(std::uint16_t code, AppKit::NSEvent::ModifierFlags flags) {
    AppKit::NSApplication::shared()->handle(AppKit::InputEventReceived{AppKit::NSEvent::keyDown("k", flags, code)});
  }

  // Opens or closes `page` through the controller and lets it settle.
  void openPage(FrontendIdentifier page, WindowOpenPayload payload = {}) {
    // Opening and readiness are separate steps: the open is run first, and the page is moved to
    // ready afterwards, which is when its window shows.
    run([this, page, payload]() -> Async<void> {
      auto opening = controller_->open(page, payload);
      co_await std::move(opening);
    });
    runUntilIdle();
    readyPageWindow(page);
  }
  // A page window is shown once its page is ready: the test's pages get
  // there when told.
  void readyPageWindow(FrontendIdentifier page) {
    onMain([this, page] {
      auto* window = dynamic_cast<NSWindow::WebHost*>(controller_->window(page).get());
      // The cast gives null when the controller holds no such window, for instance when the open
      // led to another page, and nothing happens then. A reopened window that is already ready is
      // left as it is.
      if (window && window->webView()->loadState() != WebView::LoadState::ready)
        window->webView()->advanceLoadState(WebView::LoadState::ready);
    });
    runUntilIdle();
  }
  void closePage(FrontendIdentifier page) {
    run([this, page]() -> Async<void> {
      auto closing = controller_->close(page);
      co_await std::move(closing);
    });
    runUntilIdle();
  }
  void togglePage(FrontendIdentifier page) {
    run([this, page]() -> Async<void> {
      auto toggling = controller_->toggle(page, {});
      co_await std::move(toggling);
    });
    runUntilIdle();
  }
  std::shared_ptr<AppKit::NSWindow> pageWindow(FrontendIdentifier page) {
    return onMain([this, page] { return controller_->window(page); });
  }
  void setCacheMode(std::optional<std::string> mode) {
    defaults_.setValue(Defaults::Key<std::string>("tolvane_WindowCacheMode_v2"), mode);
  }

  std::shared_ptr<PlaceholderSteps> placeholders_ = std::make_shared<PlaceholderSteps>();
  Defaults defaults_ = *Defaults::suite("application-windows");
  std::shared_ptr<RecordingWindowRequests> requests_ = std::make_shared<RecordingWindowRequests>();
  std::shared_ptr<MainWindow> window_;
  std::shared_ptr<ApplicationWindows> controller_;
};

TEST_F(ApplicationWindowsTests, theToggleRevealsAHiddenLauncherAndHidesAVisibleOne) {
  auto windows = makeController();
  windows->toggleMain();
  runUntilIdle();
  EXPECT_TRUE(window_->isRevealed());
  EXPECT_TRUE(window_->isKeyWindow());
  windows->toggleMain();
  // Hiding is not finished in the turn of the toggle, so the test lets more than a second pass
  // before it looks.
  runFor(1100ms);
  EXPECT_FALSE(window_->isVisible());
}

TEST_F(ApplicationWindowsTests, twoQuickTogglesCancelTheFirst) {
  // The page is left unready on purpose: the first toggle is then still waiting when the second
  // arrives, and there is something to cancel.
  auto windows = makeController(false);
  windows->toggleMain();
  // Keeps the first task at hand, because the second toggle replaces the one the controller gives
  // out.
  auto first = windows->mainToggleTask();
  windows->toggleMain();
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->isCancelled());
  EXPECT_FALSE(windows->mainToggleTask()->isCancelled());
}

TEST_F(ApplicationWindowsTests, aPageNeverReadyDropsTheToggleAfterThirtySeconds) {
  auto windows = makeController(false);
  windows->toggleMain();
  // The limit is 30 s: nothing is logged after 29 s, and one more second brings the single
  // message. The launcher must not appear at any later point of this toggle.
  runFor(29s);
  EXPECT_EQ(count("Main window toggle dropped, the web view never became ready"), 0U);
  runFor(1s);
  EXPECT_EQ(count("Main window toggle dropped, the web view never became ready"), 1U);
  EXPECT_FALSE(window_->isVisible());
}

TEST_F(ApplicationWindowsTests, beforeTheOnboardingEndedTheLauncherIsNotShown) {
  // Set before the controller is made, over the value from the constructor. The page is ready, so
  // the flag is the one thing that keeps the launcher from showing.
  defaults_.setValue(Defaults::Key<bool>("tolvane_OnboardingCompleted"), std::optional<bool>(false));
  auto windows = makeController();
  run([windows]() -> Async<void> {
    auto showing = windows->showMain(std::nullopt);
    co_await std::move(showing);
  });
  EXPECT_FALSE(window_->isVisible());
}

TEST_F(ApplicationWindowsTests, aCloseIsExplicitOnlyForEscapeOrCommandW) {
  struct Case {
    const char* name;
    std::uint16_t code;
    std::uint64_t flags;
    bool explicitClose;
  };
  // The flag values are combined to show which bits matter: 0x100000 | 0x8 still counts as Command
  // alone, while 0x100000 | 0x20000 adds Shift and is no longer Command-W. Escape is explicit with
  // or without Shift.
  constexpr std::uint64_t kCommand = 0x100000;
  constexpr std::uint64_t kShift = 0x20000;
  auto windows = makeController();
  for (const auto& c : {Case{"Escape", 53, 0, true}, Case{"Escape with Shift", 53, kShift, true},
                        Case{"Command-W", 13, kCommand, true}, Case{"Command-W, low bits", 13, kCommand | 0x8, true},
                        Case{"Command-Shift-W", 13, kCommand | kShift, false}, Case{"W", 13, 0, false}}) {
    window_->makeKeyAndOrderFront({}, firstScreen());
    runUntilIdle();
    // Showing the launcher records lines of its own. They are removed here so that the first two
    // lines after the close are those of the close.
    requests_->lines.clear();
    // The close call carries no reason, so the key event handled just before it is all that tells
    // the cases apart.
    keyDown(c.code, AppKit::NSEvent::ModifierFlags{c.flags});
    run([windows]() -> Async<void> { co_await windows->close(FrontendIdentifier::main); });
    runUntilIdle();
    std::string explicitText = c.explicitClose ? "true" : "false";
    // Stops the test before the two lines are read by index if fewer were recorded.
    ASSERT_GE(requests_->lines.size(), 2U) << c.name;
    EXPECT_EQ(requests_->lines[0], "page main visible false explicitClose " + explicitText) << c.name;
    EXPECT_EQ(requests_->lines[1], "backend main closed") << c.name;
  }
}

TEST_F(ApplicationWindowsTests, aLossOfKeyUndoneWithinAFractionOfASecondPublishesOnlyTheFocus) {
  auto windows = makeController();
  window_->makeKeyAndOrderFront({}, firstScreen());
  // Lets the lines of the first showing arrive, so that the clearing below removes them and they
  // cannot be mistaken for the result.
  runFor(200ms);
  requests_->lines.clear();
  AppKit::NSApplication::shared()->handle(AppKit::KeyFocusRevoked{});
  // The key is back after 50 ms, before the loss is published. The full second afterwards would
  // bring out a delayed "focus false", and the exact comparison would fail on it.
  runFor(50ms);
  window_->makeKeyWindow();
  runFor(1s);
  EXPECT_EQ(requests_->lines, (Lines{"page main focus true", "backend main focus true"}));
}

TEST_F(ApplicationWindowsTests, aFailedPageSendSkipsTheBackendAndWarnsOnce) {
  auto windows = makeController();
  // The page is told first and the backend second. When the first send fails the second is left
  // out, so the backend does not hear of a focus its page never learned about.
  requests_->failPageSends = true;
  window_->makeKeyAndOrderFront({}, firstScreen());
  runFor(100ms);
  EXPECT_EQ(count("Failed to publish window focus"), 1U);
  for (const auto& line : requests_->lines) EXPECT_NE(line, "backend main focus true");
}

TEST_F(ApplicationWindowsTests, occlusionChangesReachTheBackendInOrder) {
  auto windows = makeController();
  window_->makeKeyAndOrderFront({}, firstScreen());
  runUntilIdle();
  window_->orderOut();
  runUntilIdle();
  // Focus lines and page lines are mixed in with these, so only the backend's visibility and close
  // lines are kept, in the order they were recorded.
  Lines backend;
  for (const auto& line : requests_->lines) {
    if (line.starts_with("backend main visible") || line == "backend main closed") backend.push_back(line);
  }
  EXPECT_EQ(backend, (Lines{"backend main visible true", "backend main visible false", "backend main closed"}));
}

TEST_F(ApplicationWindowsTests, aFailedHostPreparationHidesTheLauncherAndLogs) {
  auto windows = makeController();
  // The failed preparation must leave the launcher unrevealed even though this mark was set before
  // the call.
  window_->setHotkeyPresentedView(true);
  requests_->failPreparation = true;
  run([windows]() -> Async<void> {
    auto opening = windows->openMainWindowFromHost(nullptr);
    co_await std::move(opening);
  });
  EXPECT_FALSE(window_->isRevealed());
  EXPECT_EQ(count("Failed to prepare main window for host"), 1U);

  // The same call is made again on the same controller: a failed preparation must not stand in the
  // way of the next one.
  requests_->failPreparation = false;
  run([windows]() -> Async<void> {
    auto opening = windows->openMainWindowFromHost(nullptr);
    co_await std::move(opening);
  });
  EXPECT_TRUE(window_->isRevealed());
  EXPECT_EQ(count("Did prepare main window for host"), 1U);
}

// --- The other page kinds (stand-ins) ------------------------------------------------

TEST_F(ApplicationWindowsTests, inTheAutoModeAClosedAiChatIsKeptFiveMinutesAndReopenedAsItself) {
  makeController();
  setCacheMode("auto");
  openPage(FrontendIdentifier::ai);
  auto chat = pageWindow(FrontendIdentifier::ai);
  ASSERT_TRUE(chat);
  EXPECT_TRUE(chat->isVisible());
  EXPECT_TRUE(std::dynamic_pointer_cast<WebViewWindows::AiChatWindow>(chat));
  closePage(FrontendIdentifier::ai);
  EXPECT_FALSE(chat->isVisible());
  EXPECT_EQ(pageWindow(FrontendIdentifier::ai), chat);
  EXPECT_TRUE(controller_->hasDeferredRelease(FrontendIdentifier::ai));
  // One second short of the 300 s after which the chat would be dropped. Reopening it now has to
  // end the pending release.
  runFor(299s);
  openPage(FrontendIdentifier::ai);
  EXPECT_EQ(pageWindow(FrontendIdentifier::ai), chat);
  EXPECT_FALSE(controller_->hasDeferredRelease(FrontendIdentifier::ai));
  // The first close now lies 309 s back, past its 300 s, so a release that had survived the
  // reopening would have dropped the chat here.
  runFor(10s);
  EXPECT_EQ(pageWindow(FrontendIdentifier::ai), chat);

  closePage(FrontendIdentifier::ai);
  runFor(299s);
  EXPECT_EQ(pageWindow(FrontendIdentifier::ai), chat);
  // The second close starts a full 300 s of its own: the chat is still held after 299 s and gone
  // after this last second.
  runFor(1s);
  EXPECT_EQ(pageWindow(FrontendIdentifier::ai), nullptr);
  EXPECT_FALSE(controller_->hasDeferredRelease(FrontendIdentifier::ai));
}

// A floating chat closed while no application owns the menu bar has no
// one to give the focus back to: it is released as usual (dropped without
// the cache), not kept as when this application owns the menu bar.
TEST_F(ApplicationWindowsTests, aFloatingChatClosedWithoutAMenuBarOwnerIsReleased) {
  makeController();
  // Counts the activation requests in the desktop's journal. It is taken before and after the
  // close, so requests made while the chat opened do not matter.
  auto activations = [this] {
    auto journal = query("journal", [](SimulatedDesktop::World& world) { return world.journal(); });
    return std::count_if(journal.begin(), journal.end(),
                         [](const SimulatedDesktop::WorldEvent& event) { return event.kind == "activationRequested"; });
  };
  openPage(FrontendIdentifier::ai);
  auto chat = std::dynamic_pointer_cast<WebViewWindows::AiChatWindow>(pageWindow(FrontendIdentifier::ai));
  ASSERT_TRUE(chat);
  onMain([&chat] { chat->updateFloating(true); });
  runUntilIdle();
  // The case rests on this state, so it is checked first: with an owner of the menu bar the close
  // would go another way.
  ASSERT_EQ(onMain([] { return AppKit::NSWorkspace::shared().menuBarOwningApplication(); }), std::nullopt);
  auto before = activations();
  closePage(FrontendIdentifier::ai);
  EXPECT_EQ(pageWindow(FrontendIdentifier::ai), nullptr);
  EXPECT_FALSE(controller_->hasDeferredRelease(FrontendIdentifier::ai));
  EXPECT_EQ(activations(), before);
}

TEST_F(ApplicationWindowsTests, withoutTheAutoModeAClosedAiChatOrNotesPanelIsDroppedAtOnce) {
  makeController();
  // "auto" is the one mode that defers the release. The other values, "Auto" included, must drop
  // both kinds of window at once, and each pass opens a new window since the last one is gone.
  for (const auto& mode : std::vector<std::optional<std::string>>{std::nullopt, "no-cache", "always-cached", "Auto"}) {
    setCacheMode(mode);
    for (auto page : {FrontendIdentifier::ai, FrontendIdentifier::notes}) {
      openPage(page);
      ASSERT_TRUE(pageWindow(page)) << mode.value_or("none");
      closePage(page);
      EXPECT_EQ(pageWindow(page), nullptr) << mode.value_or("none") << " " << rawValue(page);
      EXPECT_FALSE(controller_->hasDeferredRelease(page));
    }
  }
  // The notes panel leaves the page-window registry with its window.
  onMain([this] { EXPECT_EQ(controller_->registry()->window(FrontendIdentifier::notes), nullptr); });
}

TEST_F(ApplicationWindowsTests, aClosedSettingsWindowIsDroppedAtOnceUnlessTheCacheIsOn) {
  makeController();
  setCacheMode("auto");
  openPage(FrontendIdentifier::settings);
  closePage(FrontendIdentifier::settings);
  // The "auto" mode defers releases for the chat and the notes panel, not for settings, so the
  // window is dropped here although that mode is set.
  EXPECT_EQ(pageWindow(FrontendIdentifier::settings), nullptr);
  EXPECT_FALSE(controller_->hasDeferredRelease(FrontendIdentifier::settings));
  // With caching on, the same close only hides the window, and the controller still gives the same
  // object back.
  onMain([this] { controller_->setCachingWindows(true); });
  openPage(FrontendIdentifier::settings);
  auto settings = pageWindow(FrontendIdentifier::settings);
  closePage(FrontendIdentifier::settings);
  EXPECT_EQ(pageWindow(FrontendIdentifier::settings), settings);
  EXPECT_FALSE(settings->isVisible());
}

TEST_F(ApplicationWindowsTests, closingTheWelcomeWindowMarksTheOnboardingSkippedOnlyAfterTheTermsBeforeCompletion) {
  struct Case {
    bool completed;
    bool termsAccepted;
    std::optional<bool> skipped;
  };
  makeController();
  for (const auto& c : {Case{false, true, true}, Case{true, true, std::nullopt}, Case{false, false, std::nullopt}}) {
    defaults_.setValue(Defaults::Key<bool>("tolvane_OnboardingCompleted"), std::optional<bool>(c.completed));
    defaults_.setValue(Defaults::Key<bool>("tolvane_WelcomeTosAccepted"), std::optional<bool>(c.termsAccepted));
    // Cleared for each case, or the true written by the first one would still be there in the next
    // two, which expect no value at all.
    defaults_.setValue(Defaults::Key<bool>("tolvane_OnboardingSkipped"), std::optional<bool>());
    openPage(FrontendIdentifier::welcome);
    ASSERT_TRUE(pageWindow(FrontendIdentifier::welcome));
    closePage(FrontendIdentifier::welcome);
    EXPECT_EQ(pageWindow(FrontendIdentifier::welcome), nullptr);
    EXPECT_EQ(defaults_.value(Defaults::Key<bool>("tolvane_OnboardingSkipped")), c.skipped)
        << c.completed << " " << c.termsAccepted;
  }
}

// Closes the launcher over the shown notes panel, the user last in another
// application or not; gives whether the panel refuses its next become-key.
class ApplicationWindowsNotesTests : public ApplicationWindowsTests {
 protected:
  bool closeLauncherOverNotes(bool fromAnotherApplication) {
    makeController();
    auto history = onMain([] { return FrontmostEntityHistory::make(16); });
    // The history is shared by the process, which is why it is put in before the windows come up
    // and taken out again before the helper returns.
    NSWorkspace::setFrontmostEntityHistory(history);
    openPage(FrontendIdentifier::notes);
    auto notes = std::dynamic_pointer_cast<WebViewWindows::NotesWindow>(pageWindow(FrontendIdentifier::notes));
    EXPECT_TRUE(notes && notes->isVisible());
    // Only an entry in the history is needed, so the editor is described by hand and no such
    // process has to run. Without the entry the panel was the last thing the user worked in.
    if (fromAnotherApplication) {
      AppKit::NSRunningApplication editor;
      editor.processIdentifier = 4242;
      editor.bundleIdentifier = "com.apple.TextEdit";
      onMain([&] { history->applicationBecameFrontmost(editor); });
    }
    // The launcher takes the key over the shown panel, so closing it raises the question whether
    // the panel may take the key next.
    window_->makeKeyAndOrderFront({}, firstScreen());
    runUntilIdle();
    // Read in the same turn: the panel clears the mark once it has refused.
    bool refuses = onMain([&] {
      window_->close();
      return notes && notes->preventNextBecomeKey();
    });
    // Lets the close run to its end while the history is still in place, since the next line takes
    // it away.
    runFor(1100ms);
    NSWorkspace::setFrontmostEntityHistory(nullptr);
    return refuses;
  }
};

TEST_F(ApplicationWindowsNotesTests, closingTheLauncherFromAnotherApplicationKeepsTheNotesPanelFromTakingKey) {
  EXPECT_TRUE(closeLauncherOverNotes(true));
}

TEST_F(ApplicationWindowsNotesTests, closingTheLauncherAfterTheNotesPanelLeavesItAlone) {
  EXPECT_FALSE(closeLauncherOverNotes(false));
}

// --- Toggling and opening ----------------------------------------------------------------

TEST_F(ApplicationWindowsTests, togglingAVisibleWindowThatIsNotKeyOpensItAndAKeyOneCloses) {
  makeController();
  openPage(FrontendIdentifier::settings);
  auto settings = std::dynamic_pointer_cast<WebViewWindows::SettingsWindow>(pageWindow(FrontendIdentifier::settings));
  ASSERT_TRUE(settings);
  EXPECT_TRUE(settings->isKeyWindow());
  // The launcher takes the key but leaves the settings window on screen, which is the state in
  // question: visible without being key.
  window_->makeKeyAndOrderFront({}, firstScreen());
  runUntilIdle();
  ASSERT_TRUE(settings->isVisible());
  ASSERT_FALSE(settings->isKeyWindow());
  // The first toggle gives the same window the key instead of closing it. The second finds it key,
  // and the close then drops it because caching is off.
  togglePage(FrontendIdentifier::settings);
  EXPECT_EQ(pageWindow(FrontendIdentifier::settings), settings);
  EXPECT_TRUE(settings->isKeyWindow());
  togglePage(FrontendIdentifier::settings);
  EXPECT_FALSE(settings->isVisible());
  EXPECT_EQ(pageWindow(FrontendIdentifier::settings), nullptr);
}

TEST_F(ApplicationWindowsTests, theLauncherAndEachPageWindowGiveTheirOwnWindow) {
  makeController();
  openPage(FrontendIdentifier::settings);
  openPage(FrontendIdentifier::notes);
  auto [main, settings, notes] = onMain([this] {
    // The three windows are fetched in one main-actor turn through the interface objects, then
    // compared with those the controller gives out directly.
    return std::tuple{controller_->main()->window(),
                      controller_->pageWindow(WindowControllerInterface::PageWindow::settings)->window(),
                      controller_->pageWindow(WindowControllerInterface::PageWindow::notes)->window()};
  });
  EXPECT_EQ(main, std::static_pointer_cast<AppKit::NSWindow>(window_));
  ASSERT_NE(settings, nullptr);
  EXPECT_EQ(settings, pageWindow(FrontendIdentifier::settings));
  ASSERT_NE(notes, nullptr);
  EXPECT_EQ(notes, pageWindow(FrontendIdentifier::notes));
  EXPECT_NE(settings, notes);
}

TEST_F(ApplicationWindowsTests, settingsFromTheMenuOpenAtTheAiChatRouteWhileTheChatIsKey) {
  makeController();
  openPage(FrontendIdentifier::ai);
  ASSERT_TRUE(pageWindow(FrontendIdentifier::ai)->isKeyWindow());
  // With the opening lines removed, the comparison proves that one request to the launcher's page
  // is all that happens and that no settings window is made.
  requests_->lines.clear();
  run([this]() -> Async<void> {
    auto opening = controller_->openSettings();
    co_await std::move(opening);
  });
  EXPECT_EQ(requests_->lines, (Lines{"page main openSettings /extensions/e:t:ai"}));
  EXPECT_EQ(pageWindow(FrontendIdentifier::settings), nullptr);

  // With the chat closed it is no longer key, so the same call now opens a settings window, whose
  // page the test has to make ready itself.
  closePage(FrontendIdentifier::ai);
  run([this]() -> Async<void> {
    auto opening = controller_->openSettings();
    co_await std::move(opening);
  });
  readyPageWindow(FrontendIdentifier::settings);
  ASSERT_TRUE(pageWindow(FrontendIdentifier::settings));
  EXPECT_TRUE(pageWindow(FrontendIdentifier::settings)->isVisible());
}

TEST_F(ApplicationWindowsTests, theHotkeyWithTheWelcomeWindowShownOpensTheLauncherFromTheWelcomeFlow) {
  makeController();
  openPage(FrontendIdentifier::welcome);
  auto welcome = pageWindow(FrontendIdentifier::welcome);
  ASSERT_TRUE(welcome && welcome->isVisible());
  // A shortcut recording the onboarding started ends with the hand-over.
  onMain([] { HotkeyToggleRecordingHandler::toggleRecording(true, false, IPCComponent::backend()); });
  ASSERT_TRUE(onMain([] { return HotkeyToggleRecordingHandler::isRecording(); }));
  onMain([this] { controller_->launcherHotkeyPressed(); });
  runUntilIdle();
  // The hand-over takes a moment: the launcher is not yet revealed when the hotkey's turn has
  // settled, but it is 300 ms later.
  EXPECT_FALSE(window_->isRevealed());
  runFor(300ms);
  EXPECT_FALSE(onMain([] { return HotkeyToggleRecordingHandler::isRecording(); }));
  EXPECT_FALSE(welcome->isVisible());
  EXPECT_TRUE(window_->isRevealed());
  // The onboarding was completed: no flag changes.
  EXPECT_EQ(defaults_.value(Defaults::Key<bool>("tolvane_OnboardingSkipped")), std::nullopt);
  // No toggle task exists because the hand-over reveals the launcher by a way of its own, unlike
  // the hotkey without a welcome window.
  EXPECT_FALSE(controller_->mainToggleTask());
}

TEST_F(ApplicationWindowsTests, aHandedOverWelcomeWindowStaysHiddenUntilAnApplicationActivatesThenCloses) {
  makeController();
  openPage(FrontendIdentifier::welcome);
  auto welcome = pageWindow(FrontendIdentifier::welcome);
  ASSERT_TRUE(welcome && welcome->isVisible());
  onMain([this] { controller_->launcherHotkeyPressed(); });
  runFor(1s);
  ASSERT_TRUE(window_->isRevealed());
  // Hidden, not closed: time alone changes nothing.
  runFor(10s);
  EXPECT_FALSE(welcome->isVisible());
  // Invisible and closed are separate states here. The controller still holds the hidden window
  // until an application is activated.
  EXPECT_FALSE(welcome->isClosed());
  EXPECT_EQ(pageWindow(FrontendIdentifier::welcome), welcome);
  // The notification is posted directly, so the close follows from the message itself and no
  // application has to be switched.
  onMain([] {
    AppKit::NSWorkspace::shared().notificationCenter()->post(
        Foundation::Notification::Name(AppKit::NSWorkspaceDidActivateApplicationNotification));
  });
  runUntilIdle();
  EXPECT_TRUE(welcome->isClosed());
  EXPECT_EQ(pageWindow(FrontendIdentifier::welcome), nullptr);
  // The launcher stays where the hand-over put it.
  EXPECT_TRUE(window_->isRevealed());
}

// Every window hosting a page publishes as the launcher does: the notes
// panel and a page window alike.
TEST_F(ApplicationWindowsTests, aPageWindowsFocusVisibilityAndCloseReachItsPageAndTheBackendInOrder) {
  makeController();
  for (auto page : {FrontendIdentifier::notes, FrontendIdentifier::settings}) {
    const std::string name(rawValue(page));
    SCOPED_TRACE(name);
    // Both pages share one recorder, so the lines of the earlier pass are removed before the next
    // page opens.
    requests_->lines.clear();
    openPage(page);
    auto window = pageWindow(page);
    ASSERT_TRUE(window && window->isVisible() && window->isKeyWindow());
    // The window loses the key to the launcher, then hides and closes.
    window_->makeKeyAndOrderFront({}, firstScreen());
    runFor(1s);
    // Hiding comes before the close so that each has its own lines: the hiding publishes "visible
    // false", and the close then adds just "closed" for the backend.
    onMain([&] { window->orderOut({}); });
    runFor(1s);
    closePage(page);
    runFor(1s);
    ASSERT_TRUE(window->isClosed());
    Lines focus;
    Lines visibility;
    for (const auto& line : requests_->lines) {
      // The space after the name keeps the filter to this window. The launcher's own lines, caused
      // by its taking the key, are left out.
      if (!line.starts_with("page " + name + " ") && !line.starts_with("backend " + name + " ")) continue;
      if (line.find(" focus ") != std::string::npos) focus.push_back(line);
      if (line.find(" visible ") != std::string::npos || line.ends_with(" closed")) visibility.push_back(line);
    }
    EXPECT_EQ(focus, (Lines{"page " + name + " focus true", "backend " + name + " focus true",
                            "page " + name + " focus false", "backend " + name + " focus false"}));
    EXPECT_EQ(visibility,
              (Lines{"page " + name + " visible true explicitClose false", "backend " + name + " visible true",
                     "page " + name + " visible false explicitClose false", "backend " + name + " visible false",
                     "backend " + name + " closed"}));
    // These counts cover the whole test, so a zero in the second pass speaks for both windows:
    // each one was recognised as the host of a page.
    EXPECT_EQ(count("Unknown NSWindow key become notification"), 0U);
    EXPECT_EQ(count("Unknown NSWindow key resign notification"), 0U);
    EXPECT_EQ(count("Unknown NSWindow occlusion state notification"), 0U);
  }
}

// "tolvane.resignKeyWindow" takes the key from the settings window itself:
// the editor the user came from is activated, and the page and the backend
// hear that the settings lost the focus.
TEST_F(ApplicationWindowsTests, resigningTheKeyWindowMovesTheKeyAndTellsThePageAndTheBackend) {
  // The world's workspace: its editor is activated and its frontmost
  // application read.
  AppKit::NSWorkspace::install(std::make_shared<SimulatedDesktop::SimulatedWorkspace>(sharedLink(), selfPid()));
  // An ASSERT leaves the test function at once. The destructor puts the default workspace back on
  // that way out as well, so that later tests do not get this one.
  struct WorkspaceReset {
    ~WorkspaceReset() { AppKit::NSWorkspace::install(nullptr); }
  } workspaceReset;
  makeController();
  openPage(FrontendIdentifier::settings);
  auto settings = pageWindow(FrontendIdentifier::settings);
  ASSERT_TRUE(settings && settings->isVisible() && settings->isKeyWindow());
  auto editor = onMain([] {
    auto running = AppKit::NSWorkspace::shared().runningApplicationsWithBundleIdentifier("com.apple.TextEdit");
    return running.empty() ? std::optional<AppKit::NSRunningApplication>() : std::optional(running.front());
  });
  ASSERT_TRUE(editor);
  AppWindowHandlers::Services services;
  services.windows = controller_;
  // The handler asks for the application the user came from. The answer is fixed to the running
  // editor, so what gets activated does not depend on a recorded history.
  services.previousFrontmostEntityExcludingOwnWindows = [editor] {
    return std::optional<NSWorkspace::Entity>(NSWorkspace::Entity{*editor, {}});
  };
  services.activate = [](const AppKit::NSRunningApplication& application) { application.activate(); };
  AppWindowHandlers::setServices(services);
  // The settings window published its gain of focus when it opened. With those lines gone, what
  // remains is the loss: first to the page, then to the backend.
  requests_->lines.clear();
  run([]() -> Async<void> {
    auto resigning = AppWindowHandlers::TolvaneResignKeyWindowHandler::handle({"settings"}, IPCComponent::backend());
    co_await std::move(resigning);
  });
  runFor(1s);
  // The services hold the controller and the test's functions for the whole process, so they are
  // replaced by empty ones as soon as the handler has done its work.
  AppWindowHandlers::setServices({});
  EXPECT_FALSE(onMain([&] { return settings->isKeyWindow(); }));
  auto frontmost = onMain([] { return AppKit::NSWorkspace::shared().frontmostApplication(); });
  ASSERT_TRUE(frontmost);
  EXPECT_EQ(frontmost->bundleIdentifier, "com.apple.TextEdit");
  Lines focus;
  for (const auto& line : requests_->lines) {
    if (line.find("settings focus") != std::string::npos) focus.push_back(line);
  }
  EXPECT_EQ(focus, (Lines{"page settings focus false", "backend settings focus false"}));
}

// At launch the launcher may be ordered in before the backend runs: the
// send that fails then goes out again once the backend runs, so the backend
// keeps the launcher visible however the two starts fall.
class ApplicationWindowsBackendStartTests : public ApplicationWindowsTests,
                                            public ::testing::WithParamInterface<bool> {};

TEST_P(ApplicationWindowsBackendStartTests, theBackendsLastWordOnTheLauncherIsItsLatestState) {
  // True lets the backend's sends succeed from the start; false makes them fail while the launcher
  // is shown, as if the backend were not running yet. Both orders must end with the same last
  // state.
  const bool backendFirst = GetParam();
  makeController();
  requests_->failBackendSends = !backendFirst;
  window_->makeKeyAndOrderFront({}, firstScreen());
  runFor(1s);
  requests_->failBackendSends = false;
  onMain([this] { controller_->backendDidStart(); });
  runFor(1s);
  auto last = [this](const std::string& prefix) {
    // A later match overwrites an earlier one, so the latest state wins. If nothing matches, the
    // result is "none" and the comparison fails with a readable text.
    std::string found = "none";
    for (const auto& line : requests_->lines) {
      if (line.starts_with(prefix)) found = line;
    }
    return found;
  };
  EXPECT_EQ(last("backend main visible "), "backend main visible true");
  EXPECT_EQ(last("backend main focus "), "backend main focus true");
  // Told once more at most: a second start has nothing left to send.
  auto sent = requests_->lines.size();
  onMain([this] { controller_->backendDidStart(); });
  runFor(1s);
  EXPECT_EQ(requests_->lines.size(), sent);
}

INSTANTIATE_TEST_SUITE_P(BackendStarts, ApplicationWindowsBackendStartTests, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           // Names the two runs after their order, so a failure shows which start
                           // came first instead of an index.
                           return std::string(info.param ? "backendFirst" : "launcherFirst");
                         });

// Only the latest state goes out: a launcher hidden again before the
// backend runs is told hidden, never visible.
TEST_F(ApplicationWindowsTests, aStateThatChangedBeforeTheBackendRanIsSentAsItIsNow) {
  makeController();
  requests_->failBackendSends = true;
  window_->makeKeyAndOrderFront({}, firstScreen());
  runFor(1s);
  onMain([this] { window_->orderOut({}); });
  runFor(1s);
  requests_->failBackendSends = false;
  // Drops what was recorded while the sends were failing. The comparison then covers only what the
  // start of the backend sends out, which is the hidden state and no trace of the earlier visible
  // one.
  requests_->lines.clear();
  onMain([this] { controller_->backendDidStart(); });
  runFor(1s);
  Lines backend;
  for (const auto& line : requests_->lines) {
    if (line.starts_with("backend main visible ")) backend.push_back(line);
  }
  EXPECT_EQ(backend, (Lines{"backend main visible false"}));
}

TEST_F(ApplicationWindowsTests, theHotkeyWithoutAWelcomeWindowTogglesTheLauncher) {
  makeController();
  onMain([this] { controller_->launcherHotkeyPressed(); });
  runUntilIdle();
  // Here the hotkey does go through the toggle, so its task exists. The test with a shown welcome
  // window expects none.
  EXPECT_TRUE(controller_->mainToggleTask());
  EXPECT_TRUE(window_->isRevealed());
}

TEST_F(ApplicationWindowsTests, beforeTheOnboardingEndedOpeningTheLauncherShowsTheWelcomeWindow) {
  defaults_.setValue(Defaults::Key<bool>("tolvane_OnboardingCompleted"), std::optional<bool>(false));
  makeController();
  openPage(FrontendIdentifier::main);
  // The open was asked for the launcher, so its helper looked for that page. The welcome window
  // that came up in its place still needs its own page made ready.
  readyPageWindow(FrontendIdentifier::welcome);
  EXPECT_FALSE(window_->isVisible());
  auto welcome = pageWindow(FrontendIdentifier::welcome);
  ASSERT_TRUE(welcome);
  EXPECT_TRUE(welcome->isVisible());
  // A hidden welcome window is replaced by a fresh one.
  welcome->orderOut();
  openPage(FrontendIdentifier::welcome);
  // The old window is still held by this test, so a different pointer means a new object and not a
  // reused address.
  EXPECT_NE(pageWindow(FrontendIdentifier::welcome), welcome);
}

}  // namespace
}  // namespace tolvane::testing

namespace tolvane::testing {
namespace {

// --- The real page windows in the controller ------------------------------------------------

TEST_F(ApplicationWindowsTests, settingsOpenAtTheDefaultOriginOfTheLaunchersScreenOnceReadyAndKey) {
  makeController();
  openPage(FrontendIdentifier::settings);
  auto settings = std::dynamic_pointer_cast<WebViewWindows::SettingsWindow>(pageWindow(FrontendIdentifier::settings));
  ASSERT_TRUE(settings);
  onMain([&] {
    auto origin = MacOSUI::NSScreen::defaultWindowOrigin(*firstScreen(), 800, 786);
    // The default origin gives the top edge, while a frame starts at its lower left corner, so the
    // height is taken off: a top edge at 900 would put the frame at 900 - 786 = 114.
    EXPECT_EQ(settings->frame(), (Foundation::CGRect{{std::round(origin.x), std::round(origin.y - 786)}, {800, 786}}));
    EXPECT_TRUE(settings->isKeyWindow());
    EXPECT_EQ(settings->delegate(), std::static_pointer_cast<AppKit::NSWindowDelegate>(controller_));
    // Its page finds it.
    EXPECT_NE(controller_->registry()->window(FrontendIdentifier::settings), nullptr);
  });
  // The registry must lose the page together with its window, or a lookup would still find an
  // entry for a window that has been dropped.
  closePage(FrontendIdentifier::settings);
  onMain([this] { EXPECT_EQ(controller_->registry()->window(FrontendIdentifier::settings), nullptr); });
}

TEST_F(ApplicationWindowsTests, aResizedPageWindowLaysItsButtonsOutAgainAndDropsItsSnapshot) {
  TemporaryFolder caches;
  // Set before the controller and the window exist, so that the snapshot path falls into the
  // temporary folder and not into the user's cache.
  ScopedEnvironment environment{"XDG_CACHE_HOME", caches.path().c_str()};
  makeController();
  openPage(FrontendIdentifier::settings);
  auto settings = std::dynamic_pointer_cast<WebViewWindows::SettingsWindow>(pageWindow(FrontendIdentifier::settings));
  ASSERT_TRUE(settings);
  auto snapshot = onMain([&] { return settings->snapshotPath(); });
  std::filesystem::create_directories(snapshot.parent_path());
  // The stream is a temporary and closes at the end of this statement, so the file is complete on
  // disk before the resize that has to remove it.
  std::ofstream(snapshot) << "picture";
  onMain([&] {
    auto button = settings->standardWindowButton(AppKit::NSWindowButton::closeButton);
    auto base = button->frame();
    // Moves the button away from its platform position. Both frames are kept: one to play the
    // platform's reset, the other as the result the resize has to bring back.
    WebViewWindows::applyTrafficLightButtonsLayout(*settings, 1.25, 52);
    auto adjusted = button->frame();
    // The platform lays its title bar out anew: the button is back home.
    button->setFrame(base);
    auto frame = settings->frame();
    // Only the height changes, by 40. That is enough for the controller, as the window's delegate,
    // to lay the buttons out again with the earlier values.
    settings->setFrame({frame.origin, {frame.size.width, frame.size.height + 40}});
    EXPECT_EQ(button->frame(), adjusted);
  });
  EXPECT_FALSE(std::filesystem::exists(snapshot));
}

}  // namespace
}  // namespace tolvane::testing
