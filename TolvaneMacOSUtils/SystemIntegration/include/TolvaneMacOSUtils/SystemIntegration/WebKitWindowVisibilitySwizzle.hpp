#pragma once

namespace tolvane {

// The exchange of WebKit's window-visibility notifications (active space,
// occlusion, miniaturise, order off screen, will close) with the program's
// own (`NSWindow.unsafeSwizzle_WKWindowVisibilityObserver_persistent`).
// The system integration wrappers implement it; until then a placeholder
// stands in. Main actor only.
class WebKitWindowVisibilitySwizzle {
 public:
  WebKitWindowVisibilitySwizzle() = default;
  WebKitWindowVisibilitySwizzle(const WebKitWindowVisibilitySwizzle&) = delete;
  WebKitWindowVisibilitySwizzle& operator=(const WebKitWindowVisibilitySwizzle&) = delete;
  virtual ~WebKitWindowVisibilitySwizzle() = default;

  // Installs the exchange, once per process on first use; when WebKit's
  // class is missing it logs and changes nothing.
  virtual void install() = 0;
};

}  // namespace tolvane
