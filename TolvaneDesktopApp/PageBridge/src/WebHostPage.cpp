/*
 * Presents a hosted page in one way, whether it lives in a web host window or belongs to a
 * controller alone, and wraps its web view so that loading and script calls can be awaited. The
 * page object resolves its web view anew on each request, while a wrapper stays with the one web
 * view it was made for. Loading and script calls must be made on the main actor.
 */
#include "TolvaneDesktopApp/PageBridge/WebHostPage.hpp"

#include <utility>

#include "AppKit/NSWindow.hpp"

#include "TolvaneDesktopApp/WebViewHost/FrontendIdentifier+Page.hpp"
#include "TolvaneDesktopApp/WebViewHost/NSWindow+WebHost.hpp"
#include "TolvaneDesktopApp/WebViewHost/WebView.hpp"
#include "TolvaneDesktopApp/WebViewHost/WebViewController.hpp"
#include "TolvaneKit/Concurrency/Continuation.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "WebKit/WKContentWorld.hpp"

namespace tolvane {

namespace {

// Holds its web view strongly. The two coroutines also copy the pointer into a local, since the
// wrapper may be released while a call is suspended.
class WebViewPage final : public HostedWebView {
 public:
  explicit WebViewPage(std::shared_ptr<WebView> webView) : webView_(std::move(webView)) {}

  Async<bool> loadUntilInitialized(std::chrono::milliseconds limit) override {
    MainActor::preconditionIsolated();
    auto webView = webView_;
    // A web view that shows another document than its page loads its page
    // again first; one without any address has no page to wait for.
    const auto& shown = webView->url();
    // Only file addresses are compared, and only by path: a page shown over http stays as it is,
    // and a different query or fragment does not cause a reload.
    if (shown && shown->isFileURL()) {
      auto page = productionURL(webView->webViewId());
      if (shown->path() != page.path()) {
        // The second argument gives the page read access to its whole directory, which it needs to
        // load the files beside it.
        webView->loadFileURL(page, page.deletingLastPathComponent());
      }
    }
    auto waiting = webView->waitForLoadState(WebView::LoadState::initialized, limit);
    co_return co_await std::move(waiting);
  }

  Async<std::optional<WebKit::ScriptValue>> callAsyncJavaScript(std::string body,
                                                                std::vector<ScriptArgument> arguments) override {
    MainActor::preconditionIsolated();
    std::vector<std::pair<std::string, WebKit::ScriptValue>> values;
    values.reserve(arguments.size());
    // An argument without a value is passed as null and not left out, because the script body
    // would otherwise refer to an undeclared name.
    for (auto& [name, value] : arguments) {
      values.emplace_back(std::move(name),
                          value ? WebKit::ScriptValue(std::move(*value)) : WebKit::ScriptValue(CoreFoundation::Null{}));
    }
    auto webView = webView_;
    // Turns the engine's completion callback into an awaited value: an error is thrown at the
    // co_await, and a result, which may be none, is returned. A checked continuation must be
    // resumed exactly once, so the callback takes one branch or the other.
    auto calling = withCheckedContinuation<std::optional<WebKit::ScriptValue>>(
        "callAsyncJavaScript", [webView, body = std::move(body), values = std::move(values)](
                                   Continuation<std::optional<WebKit::ScriptValue>> continuation) mutable {
          // No frame given means the main frame, and the page's content world lets the script see
          // the globals that the page itself defines.
          webView->callAsyncJavaScript(
              std::move(body), std::move(values), std::nullopt, WebKit::WKContentWorld::page(),
              [continuation](std::optional<WebKit::ScriptValue> result, std::optional<Foundation::NSError> error) {
                if (error) {
                  continuation.resumeThrowing(*error);
                } else {
                  continuation.resume(std::move(result));
                }
              });
        });
    co_return co_await std::move(calling);
  }

  std::shared_ptr<AppKit::NSView> view() const override { return webView_; }

 private:
  std::shared_ptr<WebView> webView_;
};

}  // namespace

WebHostPage::WebHostPage(std::shared_ptr<NSWindow::WebHost> window) : window_(std::move(window)) {}

WebHostPage::WebHostPage(std::shared_ptr<WebViewController> controller) : controller_(std::move(controller)) {}

// Each constructor sets one of the two sources, and the window is asked first. The result can be
// null, so callers must test it.
std::shared_ptr<WebView> WebHostPage::pageWebView() const {
  if (window_) return window_->webView();
  return controller_ ? controller_->webView() : nullptr;
}

std::shared_ptr<WebViewController> WebHostPage::pageWebViewController() const {
  if (window_) return window_->webViewController();
  return controller_;
}

// Makes a new wrapper on each call, so two results for the same page are different pointers and
// cannot be compared to tell pages apart.
std::shared_ptr<HostedWebView> WebHostPage::webView() const { return hostedWebView(pageWebView()); }

std::shared_ptr<AppKit::NSWindow> WebHostPage::window() const {
  // The host window is held through another type, so it is cast to the AppKit one. A page with
  // just a controller answers with the window its view is in at that moment, or null when it is in
  // none.
  if (auto window = std::dynamic_pointer_cast<AppKit::NSWindow>(window_)) return window;
  auto view = pageWebView();
  return view ? view->window() : nullptr;
}

std::shared_ptr<HostedWebView> hostedWebView(std::shared_ptr<WebView> webView) {
  if (!webView) return nullptr;
  return std::make_shared<WebViewPage>(std::move(webView));
}

}  // namespace tolvane
