#pragma once

#include <memory>

#include "AppKit/NSScreen.hpp"
#include "TolvaneDesktopApp/WebViewWindows/NSWindow+AnimatedResize.hpp"
#include "TolvaneDesktopApp/WebViewWindows/SettingsWindow.hpp"
#include "TolvaneDesktopApp/WebViewWindows/WebViewWindow.hpp"
#include "TolvaneDesktopApp/WebViewWindows/ZoomablePageWindow.hpp"
#include "TolvaneDesktopApp/Windows/WindowControllerInterface.hpp"

namespace tolvane::WebViewWindows {

// The theme studio (`ThemeStudioWindow`): the page "themeStudio", 1370 × 570
// at zoom 1 (at least 850 × 545), scaled by the zoom, its buttons laid out
// for a 36-point title bar, its place cached per screen. Its close request
// asks the page first ("general.shouldCloseWindow"; a failed request
// counts as yes). Main actor only; made shared, hidden.
class ThemeStudioWindow final : public ZoomablePageWindow {
 public:
  static constexpr AppKit::NSWindowStyleMask kStyleMask{0x800F};
  static constexpr CGFloat kToolbarHeight = 36;

  static std::shared_ptr<ThemeStudioWindow> make(const std::shared_ptr<AppKit::NSScreen>& screen, CGFloat zoom,
                                                 Environment environment);
  static Foundation::CGSize defaultSize(CGFloat zoom);
  static Foundation::CGSize minimumSize(CGFloat zoom);

  // Asks the page; true or a failure orders out and closes through the
  // platform's own members (no position stored), false keeps it open.
  Async<void> dismiss(AppKit::NSActionSender sender) override;
  void orderOut(const AppKit::NSActionSender& sender) override;
  PageWindowPositionCache& positionCache() { return positionCache_; }

 protected:
  CGFloat trafficLightToolbarHeight() const override { return kToolbarHeight; }
  Foundation::CGRect zoomTargetFrame(CGFloat zoom, CGFloat previous) override;
  void restoreZoomLimits(CGFloat zoom) override;

 private:
  explicit ThemeStudioWindow(Environment environment);

  PageWindowPositionCache positionCache_;
};

// The welcome window (`WelcomeWindow`): the onboarding page, 1280 × 760 in
// the dark appearance, always at its screen's default window origin,
// minimise and zoom disabled, not resizable. Main actor only.
class WelcomeWindow final : public WebViewWindow {
 public:
  static constexpr AppKit::NSWindowStyleMask kStyleMask{0x8007};
  static constexpr Foundation::CGSize kSize{1280, 760};

  static std::shared_ptr<WelcomeWindow> make(const std::shared_ptr<AppKit::NSScreen>& screen, Environment environment);

 private:
  explicit WelcomeWindow(Environment environment);
};

// The playground window (`PlaygroundWindow`): the playground page,
// 801 × 567 whatever the zoom, untitled, not resizable, its place cached
// per screen. Main actor only.
class PlaygroundWindow final : public WebViewWindow {
 public:
  static constexpr AppKit::NSWindowStyleMask kStyleMask{0x8007};
  static constexpr Foundation::CGSize kSize{801, 567};

  static std::shared_ptr<PlaygroundWindow> make(const std::shared_ptr<AppKit::NSScreen>& screen,
                                                Environment environment);
  void orderOut(const AppKit::NSActionSender& sender) override;
  PageWindowPositionCache& positionCache() { return positionCache_; }

 private:
  explicit PlaygroundWindow(Environment environment);

  PageWindowPositionCache positionCache_;
};

// Stores `window`'s position in `cache` when its page is ready.
void cachePageWindowPositionIfReady(const WebViewWindow& window, PageWindowPositionCache& cache);

}  // namespace tolvane::WebViewWindows
