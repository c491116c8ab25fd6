#pragma once

#include <any>
#include <memory>
#include <string>
#include <string_view>

#include "AppKit/NSWindow.hpp"
#include "Foundation/NSObject.hpp"

namespace WebKit {

class WKWebView;

// Stand-in for the engine's private window of a detached inspector. Code
// that looks for that window checks its class name, so the name keeps the
// engine's spelling. "inspectedWebView" answers the page it belongs to, or
// null once that page has gone. Main thread only.
// NOLINTNEXTLINE(readability-identifier-naming,bugprone-reserved-identifier): the engine's own class name
class _WKInspectorWindow final : public AppKit::NSWindow {
 public:
  _WKInspectorWindow(Foundation::CGRect frame, std::weak_ptr<WKWebView> inspectedWebView);
  std::string className() const override { return "_WKInspectorWindow"; }
  std::any valueForKey(std::string_view key) const override;
  std::shared_ptr<WKWebView> inspectedWebView() const { return inspectedWebView_.lock(); }

 private:
  std::weak_ptr<WKWebView> inspectedWebView_;
};

// Stand-in for the engine's private inspector object, which a web view
// hands out under "inspector". It opens attached to its page; `detach`
// gives it a window of its own and `close` hides it and closes that window.
// It holds its web view weakly, so an open inspector never keeps a closed
// page alive. Main thread only.
// NOLINTNEXTLINE(readability-identifier-naming,bugprone-reserved-identifier): the engine's own class name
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

// Registry entry that makes the inspector object usable through its
// private protocol. Present unless a test removes it to exercise the
// fallback.
inline constexpr std::string_view kInspectorProtocol = "@protocol _WKInspector";

}  // namespace WebKit
