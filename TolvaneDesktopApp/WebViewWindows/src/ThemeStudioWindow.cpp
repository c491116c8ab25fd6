/*
 * Creates the theme studio, welcome and playground windows and holds the toolbar and position
 * helpers for page windows. Each make checks for the main thread, constructs the window, builds
 * its content, installs the toolbar and then places it if a screen was given. The theme studio
 * scales with the zoom and asks its page before closing; the other two are placed at a fixed size.
 * The theme studio and playground remember their position when ordered out, while the welcome
 * window is placed without a cache.
 */
#include "TolvaneDesktopApp/WebViewWindows/ThemeStudioWindow.hpp"

#include <algorithm>
#include <utility>

#include "AppKit/NSAppearance.hpp"
#include "AppKit/NSButton.hpp"
#include "AppKit/NSToolbar.hpp"
#include "Dispatch/MainThreadPrecondition.hpp"
#include "TolvaneDesktopApp/WebViewHost/WebView.hpp"
#include "TolvaneDesktopApp/WebViewHost/WebViewController.hpp"

namespace tolvane::WebViewWindows {

namespace {

constexpr Foundation::CGSize kThemeStudioSize{1370, 570};
constexpr Foundation::CGSize kThemeStudioMinimumSize{850, 545};

}  // namespace

void installPageWindowToolbar(AppKit::NSWindow& window) {
  window.setToolbarStyle(AppKit::NSWindowToolbarStyle::unified);
  auto toolbar = std::make_shared<AppKit::NSToolbar>();
  toolbar->setAllowsUserCustomization(false);
  toolbar->setAllowsDisplayModeCustomization(false);
  window.setToolbar(std::move(toolbar));
}

// A window hidden before its page is ready, or one without a controller, leaves the cached
// position as it was. A window that never finished loading therefore can't replace a position
// stored earlier.
void cachePageWindowPositionIfReady(const WebViewWindow& window, PageWindowPositionCache& cache) {
  auto controller = window.webViewController();
  if (controller && controller->webView()->loadState() == WebView::LoadState::ready) cache.cachePosition();
}

// --- The theme studio --------------------------------------------------------------------

std::shared_ptr<ThemeStudioWindow> ThemeStudioWindow::make(const std::shared_ptr<AppKit::NSScreen>& screen,
                                                           CGFloat zoom, Environment environment) {
  Dispatch::preconditionMainThread("ThemeStudioWindow");
  std::shared_ptr<ThemeStudioWindow> window(new ThemeStudioWindow(std::move(environment)));
  window->storeInitialUiZoom(zoom);
  window->buildContent();
  window->setTitle("Theme Studio");
  installPageWindowToolbar(*window);
  applyTrafficLightButtonsLayout(*window, zoom, kToolbarHeight);
  window->restoreZoomLimits(zoom);
  // With no screen the window is not placed here and the cache is not consulted.
  if (screen) placePageWindow(*window, *screen, defaultSize(zoom), &window->positionCache_);
  window->setFrameAutosaveName("theme-studio-window");
  return window;
}

// The base gets the environment unmoved, since the position cache is initialised afterwards from
// its defaults.
ThemeStudioWindow::ThemeStudioWindow(Environment environment)
    : ZoomablePageWindow(FrontendIdentifier::themeStudio, kStyleMask, {}, environment),
      positionCache_(*this, FrontendIdentifier::themeStudio, environment.defaults) {}

Foundation::CGSize ThemeStudioWindow::defaultSize(CGFloat zoom) {
  return {roundedPoints(kThemeStudioSize.width * zoom), roundedPoints(kThemeStudioSize.height * zoom)};
}

Foundation::CGSize ThemeStudioWindow::minimumSize(CGFloat zoom) {
  return {roundedPoints(kThemeStudioMinimumSize.width * zoom), roundedPoints(kThemeStudioMinimumSize.height * zoom)};
}

// Only a minimum is set, so unlike the settings window this one can be resized in both directions.
// At zoom 1.2 the minimum is 1020 by 654.
void ThemeStudioWindow::restoreZoomLimits(CGFloat zoom) { setMinSize(minimumSize(zoom)); }

Foundation::CGRect ThemeStudioWindow::zoomTargetFrame(CGFloat zoom, CGFloat previous) {
  auto current = frame();
  auto minimum = minimumSize(zoom);
  // Width and height are scaled and clamped separately, so the proportions change when just one of
  // them meets its minimum. A width of 800 going from zoom 1 to 2 would scale to 1600 but is
  // raised to 1700. The previous zoom must not be zero.
  CGFloat width = std::max(minimum.width, roundedPoints(zoom / previous * current.size.width));
  CGFloat height = std::max(minimum.height, roundedPoints(zoom / previous * current.size.height));
  return centredFrame(current, {width, height});
}

Async<void> ThemeStudioWindow::dismiss(AppKit::NSActionSender sender) {
  Dispatch::preconditionMainThread("ThemeStudioWindow");
  // The coroutine suspends while the page decides; this reference keeps the window alive until it
  // resumes, even if the caller drops its own.
  auto self = shared_from_this();
  bool allowed = true;
  try {
    // No time limit of the window's own: the page decides, as long as the
    // request operation waits.
    auto asking = PageWindowRequests::askShouldCloseWindow(requests(), FrontendIdentifier::themeStudio);
    allowed = co_await std::move(asking);
  } catch (...) {
    // A page that cannot answer never keeps the window open.
    allowed = true;
  }
  // A refusal ends here, before any ordering out or closing, so the window stays open and a later
  // dismiss asks the page again.
  if (!allowed) co_return;
  orderOutAndCloseAsPlatform(sender);
}

void ThemeStudioWindow::orderOut(const AppKit::NSActionSender& sender) {
  Dispatch::preconditionMainThread("ThemeStudioWindow");
  // The position is recorded before the base class takes the window off the screen.
  cachePageWindowPositionIfReady(*this, positionCache_);
  WebViewWindow::orderOut(sender);
}

// --- The welcome window ----------------------------------------------------------------------

std::shared_ptr<WelcomeWindow> WelcomeWindow::make(const std::shared_ptr<AppKit::NSScreen>& screen,
                                                   Environment environment) {
  Dispatch::preconditionMainThread("WelcomeWindow");
  std::shared_ptr<WelcomeWindow> window(new WelcomeWindow(std::move(environment)));
  window->buildContent();
  // Pins the dark appearance on this window, so it does not follow the system's light or dark
  // setting.
  window->setAppearance(AppKit::NSAppearance::named(AppKit::NSAppearanceNameDarkAqua));
  installPageWindowToolbar(*window);
  // The null cache means the window starts at the screen's default origin for its size each time.
  if (screen) placePageWindow(*window, *screen, kSize, nullptr);
  window->setFrameAutosaveName("welcome-window");
  auto minimise = window->standardWindowButton(AppKit::NSWindowButton::miniaturizeButton);
  auto zoom = window->standardWindowButton(AppKit::NSWindowButton::zoomButton);
  // The two buttons are disabled as a pair: if either is absent, the other is left as it is.
  if (minimise && zoom) {
    minimise->setEnabled(false);
    zoom->setEnabled(false);
  }
  return window;
}

// No member here needs the environment after the base, so it can be moved, unlike in the two
// windows with a position cache.
WelcomeWindow::WelcomeWindow(Environment environment)
    : WebViewWindow(FrontendIdentifier::welcome, kStyleMask, {}, std::move(environment)) {}

// --- The playground window -------------------------------------------------------------------

std::shared_ptr<PlaygroundWindow> PlaygroundWindow::make(const std::shared_ptr<AppKit::NSScreen>& screen,
                                                         Environment environment) {
  Dispatch::preconditionMainThread("PlaygroundWindow");
  std::shared_ptr<PlaygroundWindow> window(new PlaygroundWindow(std::move(environment)));
  window->buildContent();
  installPageWindowToolbar(*window);
  // The size is not scaled by any zoom; the cache supplies only the top-left corner.
  if (screen) placePageWindow(*window, *screen, kSize, &window->positionCache_);
  window->setFrameAutosaveName("playground-window");
  return window;
}

PlaygroundWindow::PlaygroundWindow(Environment environment)
    : WebViewWindow(FrontendIdentifier::playground, kStyleMask, {}, environment),
      positionCache_(*this, FrontendIdentifier::playground, environment.defaults) {}

void PlaygroundWindow::orderOut(const AppKit::NSActionSender& sender) {
  Dispatch::preconditionMainThread("PlaygroundWindow");
  // Has to precede the base call, as in the theme studio, so that the next playground window finds
  // the position.
  cachePageWindowPositionIfReady(*this, positionCache_);
  WebViewWindow::orderOut(sender);
}

}  // namespace tolvane::WebViewWindows
