/*
 * Creates the settings window and keeps its width tied to the zoom while its height stays free.
 * make builds the content, toolbar and zoom limits first, and places the window last, at the
 * position remembered for the screen or the default one. Hiding the window feeds that same
 * position cache, so the next window opens where this one was.
 */
#include "TolvaneDesktopApp/WebViewWindows/SettingsWindow.hpp"

#include <limits>
#include <utility>

#include "Dispatch/MainThreadPrecondition.hpp"
#include "TolvaneDesktopApp/WebViewWindows/ThemeStudioWindow.hpp"
#include "TolvaneMacOSUI/NSScreen.hpp"

namespace tolvane::WebViewWindows {

namespace {

constexpr CGFloat kSettingsWidth = 800;
constexpr CGFloat kSettingsHeight = 786;
constexpr CGFloat kSettingsMinimumHeight = 400;

}  // namespace

// A null cache, or one with no entry for this screen, leads to the screen's default origin.
void placePageWindow(AppKit::NSWindow& window, const AppKit::NSScreen& screen, Foundation::CGSize size,
                     PageWindowPositionCache* cache) {
  std::optional<MacOSUI::NSWindow::TopLeftOrigin> cached;
  if (cache) cached = cache->cachedTopLeftOrigin(screen);
  Foundation::CGPoint topLeft = cached ? Foundation::CGPoint{cached->x, cached->y}
                                       : MacOSUI::NSScreen::defaultWindowOrigin(screen, size.width, size.height);
  // Both sources give a top-left corner, but a frame's origin is its bottom-left with y growing
  // upwards. A top at y 900 and a height of 786 put the origin at y 114.
  window.setFrame(roundedFrame({{topLeft.x, topLeft.y - size.height}, size}), true, false);
}

std::shared_ptr<SettingsWindow> SettingsWindow::make(const std::shared_ptr<AppKit::NSScreen>& screen,
                                                     std::optional<std::string> query, CGFloat zoom,
                                                     Environment environment) {
  Dispatch::preconditionMainThread("SettingsWindow");
  std::vector<Foundation::URLQueryItem> items;
  // Without a query the list stays empty, so no item with an empty value is passed on.
  if (query) items.push_back(Foundation::URLQueryItem{"query", std::move(*query)});
  std::shared_ptr<SettingsWindow> window(new SettingsWindow(std::move(items), std::move(environment)));
  window->storeInitialUiZoom(zoom);
  window->buildContent();
  window->setTitle("Settings");
  window->setToolbarStyle(AppKit::NSWindowToolbarStyle::unified);
  auto toolbar = std::make_shared<AppKit::NSToolbar>();
  toolbar->setDelegate(window);
  toolbar->setAllowsUserCustomization(false);
  toolbar->setAllowsDisplayModeCustomization(false);
  window->setToolbar(std::move(toolbar));
  applyTrafficLightButtonsLayout(*window, zoom, kToolbarHeight);
  window->restoreZoomLimits(zoom);
  if (screen) placePageWindow(*window, *screen, defaultSize(zoom), &window->positionCache_);
  window->setFrameAutosaveName("settings-window");
  return window;
}

// The environment is handed to the base without a move because positionCache_, initialised after
// it, still reads environment.defaults.
SettingsWindow::SettingsWindow(std::vector<Foundation::URLQueryItem> queryItems, Environment environment)
    : ZoomablePageWindow(FrontendIdentifier::settings, kStyleMask, PageOptions{.queryItems = std::move(queryItems)},
                         environment),
      positionCache_(*this, FrontendIdentifier::settings, environment.defaults) {}

Foundation::CGSize SettingsWindow::defaultSize(CGFloat zoom) {
  return {roundedPoints(kSettingsWidth * zoom), roundedPoints(kSettingsHeight * zoom)};
}

Foundation::CGSize SettingsWindow::minimumSize(CGFloat zoom) {
  return {roundedPoints(kSettingsWidth * zoom), roundedPoints(kSettingsMinimumHeight * zoom)};
}

// Minimum and maximum width are equal, so only the height can be dragged. At zoom 1.25 the width
// is fixed at 1000 and the height starts at 500.
void SettingsWindow::restoreZoomLimits(CGFloat zoom) {
  auto minimum = minimumSize(zoom);
  setMinSize(minimum);
  setMaxSize({minimum.width, std::numeric_limits<CGFloat>::max()});
}

Foundation::CGRect SettingsWindow::zoomTargetFrame(CGFloat zoom, CGFloat previous) {
  auto current = frame();
  auto minimum = minimumSize(zoom);
  // Scales the height the user chose instead of returning to the default: 800 at zoom 1 becomes
  // 1000 at zoom 1.25. The previous zoom is a divisor and must not be zero.
  CGFloat height = std::max(minimum.height, roundedPoints(zoom / previous * current.size.height));
  return centredFrame(current, {minimum.width, height});
}

void SettingsWindow::orderOut(const AppKit::NSActionSender& sender) {
  Dispatch::preconditionMainThread("SettingsWindow");
  // Runs before the base class hides the window, so the position is taken while it is still in
  // place.
  cachePageWindowPositionIfReady(*this, positionCache_);
  WebViewWindow::orderOut(sender);
}

}  // namespace tolvane::WebViewWindows
