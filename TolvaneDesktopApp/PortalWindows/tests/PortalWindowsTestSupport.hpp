#pragma once

// The portal windows' test desktop: the web view host's scripted pages over
// virtual time, the default world (a 1512 × 982 screen at the origin first)
// and the application over its window server.
#include <memory>
#include <string>
#include <string_view>

#include "AppKit/NSApplication.hpp"
#include "AppKit/NSScreen.hpp"
#include "SimulatedDesktop/WorldSeed.hpp"
#include "TolvaneDesktopApp/PortalWindows/PortalWindowController.hpp"
#include "WebKit/WKWebView.hpp"
#include "WebKit/WKWebViewConfiguration.hpp"
#include "WebViewHostTestSupport.hpp"

namespace tolvane::testing {

class PortalWindowsFixture : public WebViewHostFixture {
 protected:
  PortalWindowsFixture() {
    seed(SimulatedDesktop::defaultWorldSeedText());
    installApplication();
    runUntilIdle();
  }

  // A web view with a configuration of its own and its scripted page made.
  std::shared_ptr<WebKit::WKWebView> makeWebView(std::shared_ptr<WebKit::WKWebViewConfiguration> configuration = {}) {
    if (!configuration) configuration = std::make_shared<WebKit::WKWebViewConfiguration>();
    return onMain([&configuration] {
      auto view = std::make_shared<WebKit::WKWebView>(Foundation::CGRect{}, configuration);
      view->pagePort();
      return view;
    });
  }
  // The scripted page of `view`.
  static std::shared_ptr<ScriptedPage> pageOf(WebKit::WKWebView& view) {
    return std::static_pointer_cast<ScriptedPage>(view.pagePort());
  }
  // The scripts `view`'s page was asked to evaluate that equal `script`.
  std::size_t evaluations(WebKit::WKWebView& view, std::string_view script) {
    return onMain([&] {
      std::size_t count = 0;
      for (const auto& source : pageOf(view)->evaluated()) count += source == script ? 1 : 0;
      return count;
    });
  }
  // Makes every script of `view`'s page fail from now on.
  void failScripts(WebKit::WKWebView& view) {
    onMain([&] { pageOf(view)->error = Foundation::NSError("WKErrorDomain", 4, {}); });
  }
};

// The portal controller of a page in a window of its own: the opener's web
// view fills an 800 × 600 window at (100, 100), key and front.
class PortalWindowControllerFixture : public PortalWindowsFixture {
 protected:
  PortalWindowControllerFixture() {
    opener_ = makeWebView();
    host_ = onMain([this] {
      auto window = std::make_shared<AppKit::NSWindow>(Foundation::CGRect{{100, 100}, {800, 600}});
      window->setContentView(opener_);
      window->makeKeyAndOrderFront();
      return window;
    });
    controller_ = onMain([this] {
      PortalWindows::PortalWindowController::Environment environment;
      environment.launcherScreen = [] { return AppKit::NSScreen::screens().front(); };
      environment.clock = time().continuous();
      return PortalWindows::PortalWindowController::make(opener_, std::move(environment));
    });
  }

  // The page opens `url`; the portal web view or none.
  std::shared_ptr<WebKit::WKWebView> open(const std::string& url,
                                          std::shared_ptr<WebKit::WKWebView> requester = nullptr) {
    if (!requester) requester = opener_;
    auto view = onMain([&]() -> std::shared_ptr<WebKit::WKWebView> {
      WebKit::WKNavigationAction action;
      action.request = Foundation::URLRequest(*Foundation::URL::fromString(url));
      return controller_->makePortalWindow(*requester, requester->configuration()->copy(), action);
    });
    runUntilIdle();
    return view;
  }
  template <class Kind = PortalWindows::PortalWindow>
  std::shared_ptr<Kind> windowOf(const std::shared_ptr<WebKit::WKWebView>& view) {
    return onMain([&] { return view ? std::dynamic_pointer_cast<Kind>(view->window()) : nullptr; });
  }
  // The page in `view` posts `body` to the handler `name` of the page's
  // configuration.
  void post(const std::shared_ptr<WebKit::WKWebView>& view, const std::string& name, WebKit::ScriptValue body) {
    onMain([&] {
      const auto& content = opener_->configuration()->userContentController();
      const auto* registration = content->registration(name, WebKit::WKContentWorld::page());
      ASSERT_NE(registration, nullptr) << name;
      WebKit::WKScriptMessage message{name, std::move(body), {}, WebKit::WKContentWorld::page(), view};
      registration->handler->userContentController(*content, message);
    });
    runUntilIdle();
  }
  std::shared_ptr<AppKit::NSWindow> keyWindow() {
    return onMain([] { return AppKit::NSApplication::shared()->keyWindow(); });
  }

  std::shared_ptr<WebKit::WKWebView> opener_;
  std::shared_ptr<AppKit::NSWindow> host_;
  std::shared_ptr<PortalWindows::PortalWindowController> controller_;
};

}  // namespace tolvane::testing
