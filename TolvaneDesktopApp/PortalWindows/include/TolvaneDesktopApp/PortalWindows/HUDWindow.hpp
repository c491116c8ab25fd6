#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "AppKit/NSScreen.hpp"
#include "TolvaneDesktopApp/PortalWindows/PortalWindow.hpp"

namespace tolvane::PortalWindows {

// The screen the launcher window presents itself on now; none when there
// is none.
using LauncherScreen = std::function<std::shared_ptr<AppKit::NSScreen>()>;

// The origin of a panel `width` wide on a screen whose frame is `screen`:
// centred horizontally (x floored), `lift` points above the screen's
// bottom (y rounded, halves away from zero).
Foundation::CGPoint bottomCentredOrigin(Foundation::CGRect screen, Foundation::CGFloat width, Foundation::CGFloat lift);

// The frame of a heads-up display of `size` on a screen whose frame is
// `screen`: its origin 150 points above the bottom, centred.
Foundation::CGRect hudFrame(Foundation::CGRect screen, Foundation::CGSize size);

// A heads-up display near the bottom of the launcher's screen that fades
// out over a second; an interactive one takes the mouse and reports itself
// key. Main actor only.
class HUDWindow : public PortalWindow {
 public:
  HUDWindow(std::string id, const std::shared_ptr<WebKit::WKWebView>& parentWebView, bool interactive,
            LauncherScreen screen);

  bool interactive() const { return interactive_; }
  // Its own class name: the UI tests' screenshot looks for it among the
  // application's windows.
  std::string className() const override { return "HUDWindow"; }

  std::optional<Foundation::CGFloat> cornerRadius() const override { return 26; }
  double animateOutDuration() const override { return 1.0; }
  // Placed by `hudFrame` on the launcher's screen; without one, at y 150
  // with the size it has.
  void resize(Foundation::CGSize size, const std::shared_ptr<WebKit::WKWebView>& relativeTo) override;
  bool isKeyWindow() const override { return interactive_ || AppKit::NSWindow::isKeyWindow(); }

 protected:
  void placeOnLauncherScreen(Foundation::CGSize size);

 private:
  bool interactive_;
  LauncherScreen screen_;
};

// The dictation heads-up display: placed like the HUD, always reports
// itself key and is never made key.
class DictationHUDWindow final : public HUDWindow {
 public:
  DictationHUDWindow(std::string id, const std::shared_ptr<WebKit::WKWebView>& parentWebView, LauncherScreen screen)
      : HUDWindow(std::move(id), parentWebView, false, std::move(screen)) {}

  std::optional<Foundation::CGFloat> cornerRadius() const override { return 18; }
  double animateOutDuration() const override { return 0; }
  bool isKeyWindow() const override { return true; }
  void makeKeyWindow() override {}
};

}  // namespace tolvane::PortalWindows
