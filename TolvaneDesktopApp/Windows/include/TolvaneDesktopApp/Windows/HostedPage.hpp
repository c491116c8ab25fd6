#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "TolvaneKit/Concurrency/Task.hpp"
#include "WebKit/WKScriptMessageHandler.hpp"

namespace AppKit {
class NSView;
class NSWindow;
}  // namespace AppKit

namespace tolvane {

// The web view of a page window as the page dispatcher uses it: load its
// page when needed and wait until it is usable, then run a script in the
// page. The web view host adapts its `WebView` to it. Main actor only: every
// member is called on the main actor. Shared by its window and its callers.
class HostedWebView {
 public:
  // A named argument of a script call; none is null.
  using ScriptArgument = std::pair<std::string, std::optional<std::string>>;

  HostedWebView() = default;
  HostedWebView(const HostedWebView&) = delete;
  HostedWebView& operator=(const HostedWebView&) = delete;
  virtual ~HostedWebView() = default;

  // Makes sure the web view shows its page and waits, at most `limit` on the
  // web view's clock, until its load state is at least initialized. Returns
  // false at once when the web view has no page address, and false when the
  // limit passes first or the page is reloaded or goes meanwhile.
  virtual Async<bool> loadUntilInitialized(std::chrono::milliseconds limit) = 0;

  // Runs `body` as the body of an asynchronous function of `arguments` in
  // the page content world of the main frame and returns what it resolved
  // to (none for nothing). A script error throws the engine's error
  // (`WKErrorDomain` code 4 with "WKJavaScriptExceptionMessage" for an
  // exception).
  virtual Async<std::optional<WebKit::ScriptValue>> callAsyncJavaScript(std::string body,
                                                                        std::vector<ScriptArgument> arguments) = 0;

  // The web view as a view: its window, a responder of key events. None
  // when it is not one (a stand-in).
  virtual std::shared_ptr<AppKit::NSView> view() const { return nullptr; }
};

// A window that hosts one page, as the page-window lookup finds it: the
// web view host adapts its page windows (`NSWindow.WebHost`) to it. Main
// actor only.
class HostedPage {
 public:
  HostedPage() = default;
  HostedPage(const HostedPage&) = delete;
  HostedPage& operator=(const HostedPage&) = delete;
  virtual ~HostedPage() = default;

  // The window's web view.
  virtual std::shared_ptr<HostedWebView> webView() const = 0;
  // The window itself, for handlers that work on it (its first responder,
  // making it key); none once it has gone.
  virtual std::shared_ptr<AppKit::NSWindow> window() const = 0;
};

}  // namespace tolvane
