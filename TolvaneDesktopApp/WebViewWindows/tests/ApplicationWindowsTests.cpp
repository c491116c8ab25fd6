#include "TolvaneDesktopApp/WebViewWindows/Application+Windows.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "MainWindowTestSupport.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"

namespace tolvane::testing {
namespace {

using namespace std::chrono_literals;
using WebViewWindows::ApplicationWindows;
using Lines = std::vector<std::string>;

// Records what the controller sends; a page send or the host preparation
// fails when told.
class RecordingWindowRequests final : public WebViewWindows::WindowRequests {
 public:
  Lines lines;
  bool failPageSends = false;
  bool failPreparation = false;

  Async<void> pageFocus(FrontendIdentifier page, bool focused) override {
    record("page " + std::string(rawValue(page)) + " focus " + text(focused), failPageSends);
    co_return;
  }
  Async<void> backendFocus(FrontendIdentifier window, bool focused) override {
    record("backend " + std::string(rawValue(window)) + " focus " + text(focused), false);
    co_return;
  }
  Async<void> pageVisibility(FrontendIdentifier page, bool visible, bool explicitClose) override {
    record(
        "page " + std::string(rawValue(page)) + " visible " + text(visible) + " explicitClose " + text(explicitClose),
        failPageSends);
    co_return;
  }
  Async<void> backendVisibility(FrontendIdentifier window, bool visible) override {
    record("backend " + std::string(rawValue(window)) + " visible " + text(visible), false);
    co_return;
  }
  Async<void> backendClosed(FrontendIdentifier window) override {
    record("backend " + std::string(rawValue(window)) + " closed", false);
    co_return;
  }
  Async<void> prepareIfOpenedByHost() override {
    record("page main prepareIfOpenedByHost", failPreparation);
    co_return;
  }

 private:
  static std::string text(bool value) { return value ? "true" : "false"; }
  void record(std::string line, bool fail) {
    lines.push_back(std::move(line));
    if (fail) throw std::runtime_error("the page is gone");
  }
};

class ApplicationWindowsTests : public MainWindowFixture {
 protected:
  ApplicationWindowsTests() {
    defaults_.setValue(Defaults::Key<bool>("tolvane_OnboardingCompleted"), std::optional<bool>(true));
    screens().setOcclusionPolicy({SimulatedDesktop::OcclusionPolicy::Kind::immediate});
  }

  std::shared_ptr<ApplicationWindows> makeController(bool ready = true) {
    window_ = makeWindow(ready);
    window_->setPresentationMode(MainWindow::PresentationMode::primaryScreen);
    ApplicationWindows::Dependencies dependencies;
    dependencies.clock = time().continuous();
    dependencies.defaults = defaults_;
    dependencies.requests = requests_;
    controller_ = onMain([&dependencies] { return ApplicationWindows::make(std::move(dependencies)); });
    onMain([this] { controller_->setMain(window_); });
    return controller_;
  }
  template <class F>
  void run(F body) {
    auto task = MainActor::startTask(std::move(body));
    runUntilDone(task, 3s);
  }
  void keyDown(std::uint16_t code, AppKit::NSEvent::ModifierFlags flags) {
    AppKit::NSApplication::shared()->handle(AppKit::InputEventReceived{AppKit::NSEvent::keyDown("k", flags, code)});
  }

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
  runFor(1100ms);
  EXPECT_FALSE(window_->isVisible());
}

TEST_F(ApplicationWindowsTests, twoQuickTogglesCancelTheFirst) {
  auto windows = makeController(false);
  windows->toggleMain();
  auto first = windows->mainToggleTask();
  windows->toggleMain();
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->isCancelled());
  EXPECT_FALSE(windows->mainToggleTask()->isCancelled());
}

TEST_F(ApplicationWindowsTests, aPageNeverReadyDropsTheToggleAfterThirtySeconds) {
  auto windows = makeController(false);
  windows->toggleMain();
  runFor(29s);
  EXPECT_EQ(count("Main window toggle dropped, the web view never became ready"), 0U);
  runFor(1s);
  EXPECT_EQ(count("Main window toggle dropped, the web view never became ready"), 1U);
  EXPECT_FALSE(window_->isVisible());
}

TEST_F(ApplicationWindowsTests, beforeTheOnboardingEndedTheLauncherIsNotShown) {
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
  constexpr std::uint64_t kCommand = 0x100000;
  constexpr std::uint64_t kShift = 0x20000;
  auto windows = makeController();
  for (const auto& c : {Case{"Escape", 53, 0, true}, Case{"Escape with Shift", 53, kShift, true},
                        Case{"Command-W", 13, kCommand, true}, Case{"Command-W, low bits", 13, kCommand | 0x8, true},
                        Case{"Command-Shift-W", 13, kCommand | kShift, false}, Case{"W", 13, 0, false}}) {
    window_->makeKeyAndOrderFront({}, firstScreen());
    runUntilIdle();
    requests_->lines.clear();
    keyDown(c.code, AppKit::NSEvent::ModifierFlags{c.flags});
    run([windows]() -> Async<void> { co_await windows->close(FrontendIdentifier::main); });
    runUntilIdle();
    std::string explicitText = c.explicitClose ? "true" : "false";
    ASSERT_GE(requests_->lines.size(), 2U) << c.name;
    EXPECT_EQ(requests_->lines[0], "page main visible false explicitClose " + explicitText) << c.name;
    EXPECT_EQ(requests_->lines[1], "backend main closed") << c.name;
  }
}

TEST_F(ApplicationWindowsTests, aLossOfKeyUndoneWithinAFractionOfASecondPublishesOnlyTheFocus) {
  auto windows = makeController();
  window_->makeKeyAndOrderFront({}, firstScreen());
  runFor(200ms);
  requests_->lines.clear();
  AppKit::NSApplication::shared()->handle(AppKit::KeyFocusRevoked{});
  runFor(50ms);
  window_->makeKeyWindow();
  runFor(1s);
  EXPECT_EQ(requests_->lines, (Lines{"page main focus true", "backend main focus true"}));
}

TEST_F(ApplicationWindowsTests, aFailedPageSendSkipsTheBackendAndWarnsOnce) {
  auto windows = makeController();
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
  Lines backend;
  for (const auto& line : requests_->lines) {
    if (line.starts_with("backend main visible") || line == "backend main closed") backend.push_back(line);
  }
  EXPECT_EQ(backend, (Lines{"backend main visible true", "backend main visible false", "backend main closed"}));
}

TEST_F(ApplicationWindowsTests, aFailedHostPreparationHidesTheLauncherAndLogs) {
  auto windows = makeController();
  window_->setHotkeyPresentedView(true);
  requests_->failPreparation = true;
  run([windows]() -> Async<void> {
    auto opening = windows->openMainWindowFromHost(nullptr);
    co_await std::move(opening);
  });
  EXPECT_FALSE(window_->isRevealed());
  EXPECT_EQ(count("Failed to prepare main window for host"), 1U);

  requests_->failPreparation = false;
  run([windows]() -> Async<void> {
    auto opening = windows->openMainWindowFromHost(nullptr);
    co_await std::move(opening);
  });
  EXPECT_TRUE(window_->isRevealed());
  EXPECT_EQ(count("Did prepare main window for host"), 1U);
}

}  // namespace
}  // namespace tolvane::testing
