#pragma once

// The page windows' test desktop: the launcher's fixture with a recorder
// of the requests a page window sends its page and an environment on the
// test's clock and defaults.
#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "MainWindowTestSupport.hpp"
#include "TolvaneDesktopApp/WebViewWindows/WebViewWindow.hpp"
#include "TolvaneKit/Concurrency/Clock.hpp"
#include "TolvaneMacOSUtils/Workspace/NSApplication+Activations.hpp"

namespace tolvane::testing {

// Records what a page window asks its page. The should-close question
// answers `shouldClose` (throws when it is none) after `answerDelay` on
// `clock` (none: at once).
class RecordingPageWindowRequests final : public WebViewWindows::PageWindowRequests {
 public:
  std::vector<std::string> lines;
  std::optional<bool> shouldClose = true;
  std::shared_ptr<const Clock> clock;
  std::optional<Duration> answerDelay;

  Async<void> updateWindowFloating(FrontendIdentifier page, bool floating) override {
    lines.push_back("page " + std::string(rawValue(page)) + " updateWindowFloating " + (floating ? "true" : "false"));
    co_return;
  }
  Async<bool> shouldCloseWindow(FrontendIdentifier page) override {
    lines.push_back("page " + std::string(rawValue(page)) + " shouldCloseWindow " + std::string(rawValue(page)));
    if (answerDelay && clock) {
      auto pausing = clock->sleep(*answerDelay);
      co_await std::move(pausing);
    }
    if (!shouldClose) throw std::runtime_error("the page did not answer");
    co_return *shouldClose;
  }
};

class PageWindowFixture : public MainWindowFixture {
 protected:
  PageWindowFixture() {
    pageRequests_->clock = time().continuous();
    // The activation register's debounce runs on the test's clock.
    auto clock = time().continuous();
    onMain([clock] {
      using Activations = tolvane::NSApplication::Activations;
      Activations::install(Activations::Environment{
          clock, [clock] { return std::chrono::duration<double>(clock->now().sinceOrigin).count(); },
          Activations::defaultEnvironment().sequence});
    });
  }
  ~PageWindowFixture() override {
    // The windows the test dropped released their activation tokens; the
    // register's switch back waits on the test's clock, so let it end.
    runFor(std::chrono::seconds(1));
    onMain([] {
      using Activations = tolvane::NSApplication::Activations;
      Activations::install(Activations::defaultEnvironment());
    });
  }

  WebViewWindows::WebViewWindow::Environment pageEnvironment() {
    WebViewWindows::WebViewWindow::Environment environment;
    environment.clock = time().continuous();
    environment.defaults = pageDefaults_;
    environment.requests = pageRequests_;
    environment.isCachingWindows = [this] { return caching_; };
    environment.activationBehavior = [this] { return behavior_; };
    return environment;
  }

  Defaults pageDefaults_ = *Defaults::suite("page-windows");
  std::shared_ptr<RecordingPageWindowRequests> pageRequests_ = std::make_shared<RecordingPageWindowRequests>();
  bool caching_ = false;
  WebViewWindows::WebViewWindow::ActivationBehavior behavior_ =
      WebViewWindows::WebViewWindow::ActivationBehavior::moveToActiveSpace;
};

}  // namespace tolvane::testing
