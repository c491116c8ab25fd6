/*
 * Keeps a HUD window centred near the bottom of the launcher's screen. Each resize asks for that
 * screen again, so the window follows it, and the web view passed to resize plays no part.
 */
#include "TolvaneDesktopApp/PortalWindows/HUDWindow.hpp"

#include <cmath>
#include <utility>

#include "TolvaneMacOSUI/NSScreen.hpp"

namespace tolvane::PortalWindows {

Foundation::CGPoint bottomCentredOrigin(Foundation::CGRect screen, Foundation::CGFloat width,
                                        Foundation::CGFloat lift) {
  // Whole coordinates avoid a blurred half-point position: a width of 401 on a 1440 wide screen at
  // 0 gives 519.5, floored to 519.
  return {std::floor(screen.origin.x + (screen.size.width - width) / 2), std::round(screen.origin.y + lift)};
}

Foundation::CGRect hudFrame(Foundation::CGRect screen, Foundation::CGSize size) {
  return {bottomCentredOrigin(screen, size.width, 150), size};
}

HUDWindow::HUDWindow(std::string id, const std::shared_ptr<WebKit::WKWebView>& parentWebView, bool interactive,
                     LauncherScreen screen)
    : PortalWindow(std::move(id), parentWebView), interactive_(interactive), screen_(std::move(screen)) {}

void HUDWindow::resize(Foundation::CGSize size, const std::shared_ptr<WebKit::WKWebView>& /*relativeTo*/) {
  placeOnLauncherScreen(size);
}

void HUDWindow::placeOnLauncherScreen(Foundation::CGSize size) {
  // Both an empty callback and a null result count as no screen; the requested size is then
  // ignored and the current one stays.
  auto screen = screen_ ? screen_() : nullptr;
  if (!screen) {
    // No screen to centre on: only the height above the bottom is kept.
    auto current = frame();
    setFrame({{current.origin.x, 150}, current.size}, true);
    return;
  }
  setFrame(hudFrame(MacOSUI::NSScreen::frameExcludingSafeArea(*screen), size), true);
}

}  // namespace tolvane::PortalWindows
