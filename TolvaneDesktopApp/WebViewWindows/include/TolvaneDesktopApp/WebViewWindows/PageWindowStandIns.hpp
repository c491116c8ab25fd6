#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AppKit/NSWindow.hpp"
#include "TolvaneDesktopApp/Windows/NSWindow+Activating.hpp"
#include "TolvaneDesktopApp/Windows/WindowControllerInterface.hpp"
#include "TolvaneIPC/FrontendIdentifier.hpp"

namespace tolvane::WebViewWindows {

// A page window whose kind is not built yet (AI chat, settings, theme
// studio, playground, welcome, feedback): a plain window of its page with
// no page in it, which the controller keeps, opens, closes and drops as it
// would the real one. Made active, it shows at once (floating at level 8,
// else 0); dismissed, it orders out and closes. It takes no activation
// token itself. Main actor only; the controller owns it.
class StandInPageWindow final : public AppKit::NSWindow, public NSWindow::Activating, public PageWindowInterface {
 public:
  static std::shared_ptr<StandInPageWindow> make(FrontendIdentifier id);

  FrontendIdentifier id() const { return id_; }
  // How often it was made active (the openings that reached it).
  int activations() const { return activations_; }

  const std::shared_ptr<CancellableReference>& activationToken() const override { return token_; }
  void setActivationToken(std::shared_ptr<CancellableReference> token) override { token_ = std::move(token); }
  void makeActive(const AppKit::NSActionSender& sender, bool isFloating,
                  std::vector<Foundation::URLQueryItem> queryItems) override;
  // Orders out with the sender, then closes.
  void dismiss(const AppKit::NSActionSender& sender);

  double uiZoom() const override { return uiZoom_; }
  void setUiZoom(double zoom) override { uiZoom_ = zoom; }
  bool isVisible() const override { return AppKit::NSWindow::isVisible(); }
  std::shared_ptr<AppKit::NSWindow> window() const override {
    return std::const_pointer_cast<AppKit::NSWindow>(AppKit::NSWindow::shared_from_this());
  }

 private:
  explicit StandInPageWindow(FrontendIdentifier id);

  FrontendIdentifier id_;
  std::shared_ptr<CancellableReference> token_;
  double uiZoom_ = 1;
  int activations_ = 0;
};

}  // namespace tolvane::WebViewWindows
