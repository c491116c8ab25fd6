#pragma once

#include <any>
#include <memory>
#include <string>
#include <string_view>

#include "AppKit/NSWindow.hpp"
#include "Foundation/NSObject.hpp"

namespace WebKit {

class WKWebView;

// The window an inspector moves into once detached from its page. Window
// lists tell it from other windows by this exact class name, underscore
// and all. Its "inspectedWebView" is its page while that page lives, then
// null. Main thread only.
// NOLINTNEXTLINE(readability-identifier-naming,bugprone-reserved-identifier): window lists match this exact name
class _WKInspectorWindow final : public AppKit::NSWindow {
 public:
  _WKInspectorWindow(Foundation::CGRect frame, std::weak_ptr<WKWebView> inspectedWebView);
  std::string className() const override { return "_WKInspectorWindow"; }
  std::any valueForKey(std::string_view key) const override;
  std::shared_ptr<WKWebView> inspectedWebView() const { return inspectedWebView_.lock(); }

 private:
  std::weak_ptr<WKWebView> inspectedWebView_;
};

// A web view's inspector, its value for "inspector". `show` puts it inside
// the page, `detach` moves it into a window of its own, `close` hides it
// and closes that window. The page is held weakly: an inspector left open
// must not keep a closed page alive. Main thread only.
// NOLINTNEXTLINE(readability-identifier-naming,bugprone-reserved-identifier): matched by this exact name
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

// Registered from the start, so an inspector can be used as one; a test
// takes it away to see what happens when it cannot.
inline constexpr std::string_view kInspectorProtocol = "@protocol _WKInspector";

}  // namespace WebKit
