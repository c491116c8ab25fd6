#pragma once

#include <memory>
#include <optional>
#include <string>

#include "AppKit/NSWindow.hpp"
#include "TolvaneMacOSUI/NSWindow+CustomizableCornerRadius.hpp"
#include "WebKit/WKWebView.hpp"

namespace tolvane::PortalWindows {

// The panel of a portal dialog: a plain titled panel whose content view is
// the dialog's web view, made transparent and presented as a sheet of the
// opener's window once its page asks for a size. The controller makes it;
// the window list and, once presented, the sheet keep it. Main actor only.
class DialogWindow final : public AppKit::NSPanel, public MacOSUI::NSWindow::CustomizableCornerRadius {
 public:
  // The dialog's web view: no background, no link preview, inspectable in
  // development builds, sized with the panel.
  class WebView final : public WebKit::WKWebView {
   public:
    WebView(Foundation::CGRect frame, std::shared_ptr<WebKit::WKWebViewConfiguration> configuration);
  };

  DialogWindow(std::string id, const std::shared_ptr<WebKit::WKWebView>& parentWebView);

  const std::string& id() const { return id_; }
  std::shared_ptr<WebKit::WKWebView> parentWebView() const { return parentWebView_.lock(); }
  // 8 while Windows is emulated, else 20.
  std::optional<Foundation::CGFloat> cornerRadius() const override;

  // The page's outside-click callback.
  static constexpr const char* kPointerDownOutsideScript = "window.onPointerDownOutside?.()";
  // A press in the window the dialog is a sheet of goes to the page as
  // its outside-click callback (not awaited) and no further; any other
  // press is passed on.
  void mouseDown(const AppKit::NSEvent& event) override;
  // The window the dialog is attached to as a sheet; none while it is not.
  std::shared_ptr<AppKit::NSWindow> sheetParent() const;

 private:
  std::string id_;
  std::weak_ptr<WebKit::WKWebView> parentWebView_;
};

}  // namespace tolvane::PortalWindows
