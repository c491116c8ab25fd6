#pragma once

#include <any>
#include <memory>
#include <string>
#include <string_view>

#include "AppKit/NSWindow.hpp"
#include "Foundation/NSObject.hpp"

namespace WebKit {

class WKWebView;

// Where a detached inspector lives. Code scanning the window list picks it
// out by its class name, so the name keeps the engine's own spelling. It
// remembers the web view it inspects only weakly: after that view is gone,
// "inspectedWebView" reads null. Main thread only.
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

// The developer tools of one web view, reached through the view's
// key-value lookup. Hidden at first; `show` docks it in the page, `detach`
// gives a docked one a window of its own, `close` hides it and closes that
// window. It points at its web view weakly, so an inspector nobody closed
// never keeps a closed page alive. Main thread only.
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

// The runtime protocol callers reach the inspector through. It is present
// from the start; tests switch it off to drive the path where it is missing.
inline constexpr std::string_view kInspectorProtocol = "@protocol _WKInspector";

}  // namespace WebKit
