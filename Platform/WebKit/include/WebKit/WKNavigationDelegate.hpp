#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "Foundation/Error.hpp"
#include "Foundation/URLRequest.hpp"
#include "WebKit/WKFrameInfo.hpp"

namespace WebKit {

class WKWebView;

// Why a navigation happens (the platform's values).
enum class WKNavigationType : std::int64_t {
  linkActivated = 0,
  formSubmitted = 1,
  backForward = 2,
  reload = 3,
  formResubmitted = 4,
  other = -1,
};

// The decision on a navigation action (the platform's values).
enum class WKNavigationActionPolicy : std::int64_t { cancel = 0, allow = 1 };

// A navigation the engine asks about: the request, its kind, the frame it
// started from and the frame it targets (none for a new window). A plain
// value. `openedPageToken` is the engine's own mark of a window that a page
// opened (`window.open`); the system never reads it.
struct WKNavigationAction {
  Foundation::URLRequest request;
  WKNavigationType navigationType = WKNavigationType::other;
  WKFrameInfo sourceFrame;
  std::optional<WKFrameInfo> targetFrame;
  std::optional<std::uint64_t> openedPageToken;
};

// One navigation of a web view, as the load calls hand it out and the
// navigation delegate is told of it. Compared by identity.
class WKNavigation {
 public:
  explicit WKNavigation(std::uint64_t identifier) : identifier_(identifier) {}
  std::uint64_t identifier() const { return identifier_; }

 private:
  std::uint64_t identifier_;
};

// Told of a web view's navigations and of its content process. Every
// callback runs on the main thread; the defaults allow every navigation and
// do nothing else. The web view holds its delegate weakly.
class WKNavigationDelegate {
 public:
  virtual ~WKNavigationDelegate();

  // Call `decisionHandler` exactly once, now or later, on the main thread.
  virtual void decidePolicyForNavigationAction(WKWebView& webView, const WKNavigationAction& action,
                                               std::function<void(WKNavigationActionPolicy)> decisionHandler);
  virtual void didStartProvisionalNavigation(WKWebView& /*webView*/, const WKNavigation* /*navigation*/) {}
  virtual void didCommitNavigation(WKWebView& /*webView*/, const WKNavigation* /*navigation*/) {}
  virtual void didFinishNavigation(WKWebView& /*webView*/, const WKNavigation* /*navigation*/) {}
  virtual void didFailProvisionalNavigation(WKWebView& /*webView*/, const WKNavigation* /*navigation*/,
                                            const Foundation::NSError& /*error*/) {}
  virtual void didFailNavigation(WKWebView& /*webView*/, const WKNavigation* /*navigation*/,
                                 const Foundation::NSError& /*error*/) {}
  // The page's content process ended (crashed, killed or ended by the host).
  virtual void webViewWebContentProcessDidTerminate(WKWebView& /*webView*/) {}
  // The private callback of a content process that stopped answering.
  virtual void _webViewWebProcessDidBecomeUnresponsive(WKWebView& /*webView*/) {}
};

}  // namespace WebKit
