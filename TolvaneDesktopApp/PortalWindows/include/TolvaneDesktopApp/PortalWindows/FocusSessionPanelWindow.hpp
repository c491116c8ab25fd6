#pragma once

#include <memory>
#include <string>

#include "AppKit/NSTrackingArea.hpp"
#include "TolvaneDesktopApp/PortalWindows/PortalWindow.hpp"

namespace tolvane::PortalWindows {

// The focus session's floating panel: a tool-tip blur the user may move,
// remembered under "focus-session-panel-window", first placed where it was
// remembered, else centred 20 points above the bottom of its page's
// screen; it tells its page when the pointer enters or leaves it. Reports
// itself key. Main actor only.
class FocusSessionPanelWindow final : public PortalWindow {
 public:
  static constexpr const char* kFrameAutosaveName = "focus-session-panel-window";
  static constexpr const char* kMouseEnteredScript = "window.onFocusPanelMouseEntered?.();";
  static constexpr const char* kMouseExitedScript = "window.onFocusPanelMouseExited?.();";

  using PortalWindow::PortalWindow;

  bool didInitializeFrame() const { return didInitializeFrame_; }
  // The area over the content view whose pointer news the panel hears
  // (the controller makes it).
  const std::shared_ptr<AppKit::NSTrackingArea>& trackingArea() const { return trackingArea_; }
  void setTrackingArea(std::shared_ptr<AppKit::NSTrackingArea> area) { trackingArea_ = std::move(area); }

  // The tool-tip blur (material 17, behind the window, active) around the
  // web view's controller.
  void setUpContent(std::shared_ptr<WebKit::WKWebView> webView) override;
  // The first size places the panel (the remembered origin, else centred
  // on the page's screen, the mouse's or the main one; with none it waits
  // for the next size); later ones keep its origin. Rounded.
  void resize(Foundation::CGSize size, const std::shared_ptr<WebKit::WKWebView>& relativeTo) override;
  // Back to the default place on the mouse's screen (else its own), with
  // its size, and remembered; nothing for a panel without a size.
  void resetPosition(bool animated);

  bool isKeyWindow() const override { return true; }
  // Told to the platform first, then to the page.
  void mouseEntered(const AppKit::NSEvent& event) override;
  void mouseExited(const AppKit::NSEvent& event) override;
  void notifyMouseEntered();
  void notifyMouseExited();

 private:
  void notifyPage(const char* script, const char* failure);

  bool didInitializeFrame_ = false;
  std::shared_ptr<AppKit::NSTrackingArea> trackingArea_;
};

}  // namespace tolvane::PortalWindows
