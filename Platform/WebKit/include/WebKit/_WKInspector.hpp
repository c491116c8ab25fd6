#pragma once

#include <any>
#include <memory>
#include <string>
#include <string_view>

#include "AppKit/NSWindow.hpp"
#include "Foundation/NSObject.hpp"

namespace WebKit {

class WKWebView;

// The window a detached inspector lives in, whose class name callers test
// ("_WKInspectorWindow"). Its key "inspectedWebView" gives the web view it
// inspects (a `std::shared_ptr<WKWebView>`, null once that view is gone).
// Made by `_WKInspector::detach`; the inspector owns it. Main thread only.
// NOLINTNEXTLINE(readability-identifier-naming,bugprone-reserved-identifier): the class name callers look for
class _WKInspectorWindow final : public AppKit::NSWindow {
 public:
  _WKInspectorWindow(Foundation::CGRect frame, std::weak_ptr<WKWebView> inspectedWebView);
  std::string className() const override { return "_WKInspectorWindow"; }
  std::any valueForKey(std::string_view key) const override;
  std::shared_ptr<WKWebView> inspectedWebView() const { return inspectedWebView_.lock(); }

 private:
  std::weak_ptr<WKWebView> inspectedWebView_;
};

// The web view's inspector (the object under the web view's key
// "inspector"): `show` opens it attached to the page, `detach` moves it into
// a `_WKInspectorWindow` of its own, `close` closes it (and that window).
// Whether the object takes the `_WKInspector` protocol is the registry's
// entry "@protocol _WKInspector" (`kInspectorProtocol`). Made and owned by
// its web view; holds the web view weakly. Main thread only.
// NOLINTNEXTLINE(readability-identifier-naming,bugprone-reserved-identifier): the protocol's own name
class _WKInspector final : public Foundation::NSObject {
 public:
  explicit _WKInspector(std::weak_ptr<WKWebView> webView) : webView_(std::move(webView)) {}
  std::string className() const override { return "WKInspector"; }

  void show();
  void detach();
  void close();

  // Shown (attached or detached) and not closed since.
  bool isVisible() const { return visible_; }
  // The detached inspector's window; none while attached or closed.
  const std::shared_ptr<_WKInspectorWindow>& window() const { return window_; }

 private:
  std::weak_ptr<WKWebView> webView_;
  bool visible_ = false;
  std::shared_ptr<_WKInspectorWindow> window_;
};

// The registry's entry for the inspector object taking the `_WKInspector`
// protocol: present by default; a test switches it off to make the
// protocol's addition fail.
inline constexpr std::string_view kInspectorProtocol = "@protocol _WKInspector";

}  // namespace WebKit
