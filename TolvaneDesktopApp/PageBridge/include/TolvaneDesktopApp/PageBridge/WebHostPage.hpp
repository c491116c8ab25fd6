#pragma once

#include <memory>

#include "TolvaneDesktopApp/Windows/HostedPage.hpp"

namespace tolvane {

class WebView;
class WebViewController;
namespace NSWindow {
class WebHost;
}

// A page window of the web view host as the page-window lookup reads it:
// its web view loads the page when it shows another one, waits for the
// page with the web view's own load-state wait, and runs the dispatcher's
// scripts through the engine's asynchronous call in the page world of the
// main frame. Main actor only; the window registry keeps it while its
// window exists, and it keeps the window.
class WebHostPage final : public HostedPage {
 public:
  explicit WebHostPage(std::shared_ptr<NSWindow::WebHost> window);
  // A page shown by a bare view controller (a window that is not a page
  // window class yet); the controller is kept.
  explicit WebHostPage(std::shared_ptr<WebViewController> controller);

  std::shared_ptr<HostedWebView> webView() const override;
  // The page window itself, or the window the controller's view is in.
  std::shared_ptr<AppKit::NSWindow> window() const override;
  // The page's `WebView` itself.
  std::shared_ptr<WebView> pageWebView() const;
  // The page's view controller.
  std::shared_ptr<WebViewController> pageWebViewController() const;

 private:
  std::shared_ptr<NSWindow::WebHost> window_;
  std::shared_ptr<WebViewController> controller_;
};

// The dispatcher's view of one `WebView` (held shared while a call runs).
std::shared_ptr<HostedWebView> hostedWebView(std::shared_ptr<WebView> webView);

}  // namespace tolvane
