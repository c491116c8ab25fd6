#pragma once

// The page double and handler table that the UI-testing request tests share.

#include <memory>
#include <utility>

#include "AppKit/NSWindow.hpp"
#include "TolvaneDesktopApp/AppWindowHandlers/UiTestingHandlers.hpp"
#include "TolvaneDesktopApp/Windows/HostedPage.hpp"

namespace tolvane::testing {

// A registered page: its window and, when given, its web view.
class UiTestingPage final : public HostedPage {
 public:
  explicit UiTestingPage(std::shared_ptr<AppKit::NSWindow> window, std::shared_ptr<HostedWebView> webView = nullptr)
      : window_(std::move(window)), webView_(std::move(webView)) {}
  std::shared_ptr<HostedWebView> webView() const override { return webView_; }
  std::shared_ptr<AppKit::NSWindow> window() const override { return window_; }

 private:
  std::shared_ptr<AppKit::NSWindow> window_;
  std::shared_ptr<HostedWebView> webView_;
};

// The handler table with the UI-testing handlers alone.
struct UiTestingProvider {
  static RequestHandlerSlots requestHandlerSlots() {
    auto slots = RequestHandlerSlots::notImplemented();
    replaceUiTestingHandlers(slots);
    return slots;
  }
};

}  // namespace tolvane::testing
