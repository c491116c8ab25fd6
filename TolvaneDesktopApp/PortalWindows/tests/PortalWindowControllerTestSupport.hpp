#pragma once

// The portal controller's test desktop: a page web view in a shown window
// at (100, 100) of 800 × 600 on the first screen, its controller, and the
// page's window-opening calls and posted messages.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

#include "AppKit/NSApplication.hpp"
#include "AppKit/NSScreen.hpp"
#include "PortalWindowsTestSupport.hpp"
#include "TolvaneDesktopApp/PortalWindows/PortalWindowController.hpp"
#include "WebKit/WKScriptMessageHandler.hpp"

namespace tolvane::testing {

// A message body of a width and a height.
inline WebKit::ScriptValue sizeBody(WebKit::ScriptValue width, WebKit::ScriptValue height) {
  return WebKit::ScriptValue::Dictionary{{"width", std::move(width)}, {"height", std::move(height)}};
}

// Each test gets a fresh page, host window and controller.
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
