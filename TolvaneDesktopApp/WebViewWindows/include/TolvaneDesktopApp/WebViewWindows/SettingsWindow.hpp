#pragma once

#include <memory>
#include <optional>
#include <string>

#include "AppKit/NSScreen.hpp"
#include "AppKit/NSToolbar.hpp"
#include "TolvaneDesktopApp/WebViewWindows/NSWindow+AnimatedResize.hpp"
#include "TolvaneDesktopApp/WebViewWindows/WebViewWindow.hpp"
#include "TolvaneDesktopApp/WebViewWindows/ZoomablePageWindow.hpp"
#include "TolvaneDesktopApp/Windows/WindowControllerInterface.hpp"
#include "TolvaneMacOSUI/NSWindow+PresentationMode.hpp"

namespace tolvane::WebViewWindows {

// The per-screen position cache of a page window, under its page's case
// name ("settings", "themeStudio", …). A member of the window it names.
class PageWindowPositionCache final : public MacOSUI::NSWindow::CacheablePosition {
 public:
  PageWindowPositionCache(AppKit::NSWindow& window, FrontendIdentifier page, Defaults defaults)
      : window_(window), page_(page), defaults_(std::move(defaults)) {}
  std::string id() const override { return std::string(rawValue(page_)); }
  AppKit::NSWindow& cacheableWindow() override { return window_; }
  Defaults positionDefaults() const override { return defaults_; }

 private:
  AppKit::NSWindow& window_;
  FrontendIdentifier page_;
  Defaults defaults_;
};

// Places `window` with `size` on `screen`: its top-left corner at `cache`'s
// origin for the screen when one is given and stored, else at the screen's
// default window origin; every component rounded half away from zero, set
// with display and no animation.
void placePageWindow(AppKit::NSWindow& window, const AppKit::NSScreen& screen, Foundation::CGSize size,
                     PageWindowPositionCache* cache);

// Gives `window` a unified toolbar without customisation (and without a
// delegate): it only gives the title bar its height.
void installPageWindowToolbar(AppKit::NSWindow& window);

// The settings window (`SettingsWindow`): the page "settings" at a fixed
// width of 800 × zoom and a free height (at least 400 × zoom), 786 × zoom
// high at first, with an empty unified toolbar for the title bar's height
// and the buttons laid out for a 52-point title bar; its place is cached
// per screen when it hides with a ready page. Main actor only; made shared
// (`make`), hidden; the window controller owns it.
class SettingsWindow final : public ZoomablePageWindow, public AppKit::NSToolbarDelegate {
 public:
  static constexpr AppKit::NSWindowStyleMask kStyleMask{0x800F};
  static constexpr CGFloat kToolbarHeight = 52;

  // `init(screen:query:zoom:)`: the query, when given, is the page's one
  // "query" item.
  static std::shared_ptr<SettingsWindow> make(const std::shared_ptr<AppKit::NSScreen>& screen,
                                              std::optional<std::string> query, CGFloat zoom, Environment environment);

  // The sizes at `zoom`.
  static Foundation::CGSize defaultSize(CGFloat zoom);
  static Foundation::CGSize minimumSize(CGFloat zoom);

  // The toolbar's items: none.
  std::vector<std::string> toolbarDefaultItemIdentifiers() const { return {}; }
  std::vector<std::string> toolbarAllowedItemIdentifiers() const { return {}; }

  // Stores the position (ready page only), then orders out.
  void orderOut(const AppKit::NSActionSender& sender) override;
  PageWindowPositionCache& positionCache() { return positionCache_; }

 protected:
  CGFloat trafficLightToolbarHeight() const override { return kToolbarHeight; }
  Foundation::CGRect zoomTargetFrame(CGFloat zoom, CGFloat previous) override;
  void restoreZoomLimits(CGFloat zoom) override;

 private:
  SettingsWindow(std::vector<Foundation::URLQueryItem> queryItems, Environment environment);

  PageWindowPositionCache positionCache_;
};

}  // namespace tolvane::WebViewWindows
