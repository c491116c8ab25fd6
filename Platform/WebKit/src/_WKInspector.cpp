/*
 * Keeps the inspector's visible flag and its optional separate window, both changed on the main
 * thread. Detaching needs a prior show, and closing resets both, so the next detach makes a fresh
 * window.
 */
#include "WebKit/_WKInspector.hpp"

#include <utility>

#include "Dispatch/MainThreadPrecondition.hpp"
#include "WebKit/WKWebView.hpp"

namespace WebKit {

_WKInspectorWindow::_WKInspectorWindow(Foundation::CGRect frame, std::weak_ptr<WKWebView> inspectedWebView)
    : AppKit::NSWindow(frame, "Web Inspector"), inspectedWebView_(std::move(inspectedWebView)) {}

std::any _WKInspectorWindow::valueForKey(std::string_view key) const {
  // The window holds the inspected view weakly, so this yields an empty pointer once the view is
  // gone.
  if (key == "inspectedWebView") return std::any(inspectedWebView_.lock());
  return AppKit::NSWindow::valueForKey(key);
}

void _WKInspector::show() {
  Dispatch::preconditionMainThread("_WKInspector::show");
  visible_ = true;
}

void _WKInspector::detach() {
  Dispatch::preconditionMainThread("_WKInspector::detach");
  // A hidden inspector stays hidden, and a detached one keeps its window.
  if (!visible_ || window_) return;
  window_ = std::make_shared<_WKInspectorWindow>(Foundation::CGRect{{200, 200}, {800, 600}}, webView_);
  window_->makeKeyAndOrderFront();
}

void _WKInspector::close() {
  Dispatch::preconditionMainThread("_WKInspector::close");
  visible_ = false;
  // Moving the pointer out empties window_ before close() runs.
  if (auto window = std::move(window_)) window->close();
}

}  // namespace WebKit
