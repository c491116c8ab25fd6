#pragma once

#include <any>
#include <memory>
#include <string>
#include <string_view>

#include "AppKit/NSWindow.hpp"
#include "Foundation/NSObject.hpp"

namespace WebKit {

class WKWebView;

// The window a detached inspector opens in. Callers recognise it by its
// class name, and read the inspected web view under "inspectedWebView"
// (null once that view is gone). The inspector makes and owns it. Main
// thread only.
// NOLINTNEXTLINE(readability-identifier-naming,bugprone-reserved-identifier): callers match this class name
class _WKInspectorWindow final : public AppKit::NSWindow {
 public:
  _WKInspectorWindow(Foundation::CGRect frame, std::weak_ptr<WKWebView> inspectedWebView);
  std::string className() const override { return "_WKInspectorWindow"; }
  std::any valueForKey(std::string_view key) const override;
  std::shared_ptr<WKWebView> inspectedWebView() const { return inspectedWebView_.lock(); }

 private:
  std::weak_ptr<WKWebView> inspectedWebView_;
};

// A web view's inspector, read under the web view's key "inspector":
// `show` opens it beside the page, `detach` moves it into a window of its
// own, `close` closes it and that window. Whether the object can be used
// as an inspector at all is the switch `kInspectorProtocol`. The web view
// makes and owns it; it holds the web view weakly. Main thread only.
// NOLINTNEXTLINE(readability-identifier-naming,bugprone-reserved-identifier): callers match this class name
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

// The switch that lets the inspector object be used as one: on by default;
// tests turn it off to see that failure handled.
inline constexpr std::string_view kInspectorProtocol = "@protocol _WKInspector";

}  // namespace WebKit
