/*
 * Checks the places where the window controller meets its neighbours: the launcher interface, the
 * page-window registry, the window delegate and the activation token. A launcher is stored either
 * directly or wrapped in an adapter, and the tests then compare what the controller, the interface
 * and the registry give back with the window itself. Closing a window whose delegate is the
 * controller must free its token. The launcher can be stored once per controller, as a second
 * store ends the process.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "MainWindowTestSupport.hpp"
#include "TolvaneDesktopApp/WebViewWindows/Application+Windows.hpp"
#include "TolvaneDesktopApp/WebViewWindows/MainWindow+Interface.hpp"
#include "TolvaneDesktopApp/Windows/NSWindow+Activating.hpp"
#include "TolvaneKit/Concurrency/Cancellable.hpp"

namespace tolvane::testing {
namespace {

using WebViewWindows::ApplicationWindows;
using WebViewWindows::MainWindowAdapter;

// A token that notes its release.
class SeamToken final : public CancellableReference {
 public:
  explicit SeamToken(bool& released) : released_(released) {}
  // The flag is set on destruction as well as on cancel, so it reports that the token was let go
  // by either way. It belongs to the test and must outlive the token.
  ~SeamToken() override { released_ = true; }
  void cancel() override { released_ = true; }

 private:
  bool& released_;
};

// A window that can be made active and holds a token.
class SeamActivatingWindow final : public AppKit::NSWindow, public NSWindow::Activating {
 public:
  SeamActivatingWindow() : AppKit::NSWindow(Foundation::CGRect{{0, 0}, {100, 100}}) {}
  const std::shared_ptr<CancellableReference>& activationToken() const override { return token_; }
  void setActivationToken(std::shared_ptr<CancellableReference> token) override { token_ = std::move(token); }
  void makeActive(const AppKit::NSActionSender& sender, bool, std::vector<Foundation::URLQueryItem>) override {
    makeKeyAndOrderFront(sender);
  }

 private:
  std::shared_ptr<CancellableReference> token_;
};

class ApplicationWindowsSeamTests : public MainWindowFixture {
 protected:
  std::shared_ptr<ApplicationWindows> makeController() {
    ApplicationWindows::Dependencies dependencies;
    dependencies.clock = time().continuous();
    // The fixture keeps its own hold on the registry, so a test can look a window up there without
    // going through the controller.
    dependencies.registry = registry_;
    dependencies.placeholders = placeholders_;
    // No backend answers here: the process's own requests would wait forever.
    dependencies.requests = std::make_shared<RecordingWindowRequests>();
    return onMain([&dependencies] { return ApplicationWindows::make(std::move(dependencies)); });
  }

  std::shared_ptr<PageWindowRegistry> registry_ = std::make_shared<PageWindowRegistry>();
  std::shared_ptr<PlaceholderSteps> placeholders_ = std::make_shared<PlaceholderSteps>();
};

TEST_F(ApplicationWindowsSeamTests, theLauncherStoredThroughTheInterfaceIsTheControllersAndTheRegistrys) {
  auto window = makeWindow();
  auto controller = makeController();
  std::shared_ptr<WindowControllerInterface> windows = controller;
  // The interface is given an adapter, yet the controller must end up with the window inside it:
  // the checks below compare with the window, not with the wrapper.
  onMain([&] { windows->setMain(std::make_shared<MainWindowAdapter>(window, placeholders_)); });
  EXPECT_EQ(controller->mainWindow(), window);
  EXPECT_EQ(window->delegate(), std::static_pointer_cast<AppKit::NSWindowDelegate>(controller));
  onMain([&] {
    EXPECT_EQ(controller->window(FrontendIdentifier::main), std::static_pointer_cast<AppKit::NSWindow>(window));
    EXPECT_EQ(controller->window(FrontendIdentifier::hud), nullptr);
    auto page = registry_->window(FrontendIdentifier::main);
    ASSERT_TRUE(page);
    EXPECT_TRUE(page->webView());
  });
}

TEST_F(ApplicationWindowsSeamTests, theInterfaceOfTheLauncherIsTheWindowsOwnItsZoomIncluded) {
  auto window = makeWindow();
  auto controller = makeController();
  onMain([&] { controller->setMain(window); });
  const auto& launcher = controller->main();
  window->makeKeyAndOrderFront({}, firstScreen());
  runUntilIdle();
  EXPECT_EQ(launcher->screen(), firstScreen()->info().displayID);
  launcher->setPresentationMode(MacOSUI::NSWindow::PresentationMode::primaryScreen);
  EXPECT_EQ(window->presentationMode(), MacOSUI::NSWindow::PresentationMode::primaryScreen);
  onMain([&] { launcher->setUiZoom(1.25); });
  EXPECT_EQ(launcher->uiZoom(), 1.25);
  EXPECT_EQ(window->uiZoom(), 1.25);
  // The launcher shows: its zoom resizes it in a task of its own.
  EXPECT_TRUE(window->uiZoomWindowResizeTask().has_value());
  // The zoom has to come from the window itself; a recorded step of this name would mean the call
  // ended in the placeholders.
  EXPECT_FALSE(placeholders_->wasReached("MainWindow.uiZoom"));
}

TEST_F(ApplicationWindowsSeamTests, aClosingWindowThatCanBeMadeActiveLosesItsToken) {
  auto controller = makeController();
  bool released = false;
  auto window = onMain([&] {
    auto made = std::make_shared<SeamActivatingWindow>();
    // The window gets the one reference to the token, so the flag turns true as soon as the window
    // gives it up. The test still holds the window, which rules out its destruction as the cause.
    made->setActivationToken(std::make_shared<SeamToken>(released));
    made->setDelegate(controller);
    return made;
  });
  onMain([&] { window->close(); });
  runUntilIdle();
  EXPECT_TRUE(released);
  EXPECT_EQ(window->activationToken(), nullptr);
}

using ApplicationWindowsSeamDeathTest = ApplicationWindowsSeamTests;

TEST_F(ApplicationWindowsSeamDeathTest, aSecondLauncherStopsTheProcess) {
  // In this style the child process runs the test again from its start up to the dying statement,
  // instead of going on from a fork of a process that may have several threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto window = makeWindow();
  auto controller = makeController();
  onMain([&] { controller->setMain(window); });
  // Even the same window is refused a second time. The pattern has to follow the logged message
  // letter by letter, its spelling included, so the two can only change together.
  EXPECT_DEATH(onMain([&] { controller->setMain(window); }), "Tried to set a .* variable which is alreday set");
}

}  // namespace
}  // namespace tolvane::testing
