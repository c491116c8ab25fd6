#pragma once

// The launcher window's test desktop: the web view host's scripted pages
// over virtual time, the default world (a 1512 × 982 screen at the origin
// first) and the application over its window server.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "AppKit/NSApplication.hpp"
#include "AppKit/NSScreen.hpp"
#include "SimulatedDesktop/WorldSeed.hpp"
#include "TolvaneDesktopApp/WebViewHost/WebView.hpp"
#include "TolvaneDesktopApp/WebViewWindows/MainWindow.hpp"
#include "WebViewHostTestSupport.hpp"

namespace tolvane::testing {

class MainWindowFixture : public WebViewHostFixture {
 protected:
  using MainWindow = WebViewWindows::MainWindow;

  explicit MainWindowFixture(std::string_view seedText = SimulatedDesktop::defaultWorldSeedText()) {
    seed(seedText);
    installApplication();
    runUntilIdle();
  }

  // A launcher on the test's clock, its page loaded and (unless told) ready.
  std::shared_ptr<MainWindow> makeWindow(bool ready = true, std::function<void(MainWindow::Environment&)> change = {}) {
    MainWindow::Environment environment;
    environment.clock = time().continuous();
    environment.flavor = BuildFlavor::development;
    if (change) change(environment);
    auto window = onMain([&environment] { return MainWindow::make(std::move(environment)); });
    runUntilIdle();
    if (ready) window->webView()->advanceLoadState(WebView::LoadState::ready);
    return window;
  }
  std::shared_ptr<AppKit::NSScreen> firstScreen() const { return AppKit::NSScreen::screens().front(); }

  // The system-log texts that are exactly about `message` (its text first).
  std::size_t count(const std::string& message) const { return logged(message).size(); }
};

}  // namespace tolvane::testing
