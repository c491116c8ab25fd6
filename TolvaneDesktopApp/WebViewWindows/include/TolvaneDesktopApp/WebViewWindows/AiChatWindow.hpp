#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AppKit/NSScreen.hpp"
#include "Foundation/Geometry.hpp"
#include "Foundation/URLQueryItem.hpp"
#include "TolvaneDesktopApp/WebViewWindows/NSWindow+AnimatedResize.hpp"
#include "TolvaneDesktopApp/WebViewWindows/SettingsWindow.hpp"
#include "TolvaneDesktopApp/WebViewWindows/WebViewWindow.hpp"
#include "TolvaneDesktopApp/WebViewWindows/ZoomablePageWindow.hpp"
#include "TolvaneDesktopApp/Windows/WindowControllerInterface.hpp"
#include "TolvaneLog/Trace.hpp"
#include "TolvaneMacOSUI/NSWindow+PresentationMode.hpp"

namespace tolvane::WebViewWindows {

// The AI chat's page window (`ai`, "ai-chat-window"): floats over other
// applications or behaves as a normal window, may go full screen, follows
// the interface zoom and remembers its place per screen. Its opening puts
// it on screen transparently while the page gets ready, prepares the
// page's first focus, and, while another application holds secure keyboard
// input, makes itself key with a synthetic click on its own title area.
//
// Made shared by `make`; the window controller owns it. Main actor only.
// Its tasks hold it weakly.
class AiChatWindow final : public ZoomablePageWindow {
 public:
  // What the page opens with; each a query item only when given.
  struct Request {
    std::optional<std::string> query;
    std::optional<std::string> aiModeId;
    std::optional<std::string> modelId;
    std::optional<std::string> mentionFormat;
  };

  // The traffic lights' title-bar height.
  static constexpr CGFloat kTrafficLightButtonSize = 44;
  // How often the secure-input click asks whether the window is on top at
  // its point, and how long it waits between two answers.
  static constexpr int kSecureInputClickChecks = 20;
  static constexpr Duration kSecureInputClickCheckInterval = std::chrono::milliseconds(10);

  // A window on `screen` (its cached place there, else the screen's default
  // origin, at the default size) or, without one, where it was made.
  static std::shared_ptr<AiChatWindow> make(std::shared_ptr<AppKit::NSScreen> screen, bool floating, Request request,
                                            CGFloat zoom, Environment environment);
  // The items "query", "aiModeId", "modelId", "mentionFormat", in that
  // order, for the values given.
  static std::vector<Foundation::URLQueryItem> pageQueryItems(const Request& request);
  // 416 × 456 and 750 × 600 at zoom 1, times the zoom, rounded.
  static Foundation::CGSize minimumSize(CGFloat zoom);
  static Foundation::CGSize defaultSize(CGFloat zoom);

  bool supportsFullScreen() const override { return true; }
  // Shows the window transparently while its page gets ready, then opaque
  // and key; with secure input on, after a click on its title area.
  void makeActive(const AppKit::NSActionSender& sender, bool isFloating,
                  std::vector<Foundation::URLQueryItem> queryItems) override;
  // "Always on Top": floats a window that does not, else stops floating.
  void toggleFloating(const AppKit::NSActionSender& sender);
  // Caches the place for the screen first when the page is ready.
  void orderOut(const AppKit::NSActionSender& sender = {}) override;
  // Clicks the window's title area, once the window is on top there.
  Async<void> simulateActivatingClickForSecureInput();
  // Whether an opening's trace is open.
  bool hasOpeningTrace() const { return openingTrace_.has_value(); }

  PageWindowPositionCache& positionCache() { return positionCache_; }

  ~AiChatWindow() override;

 protected:
  CGFloat trafficLightToolbarHeight() const override { return kTrafficLightButtonSize; }
  Foundation::CGRect zoomTargetFrame(CGFloat zoom, CGFloat previous) override;
  void restoreZoomLimits(CGFloat zoom) override { setMinSize(minimumSize(zoom)); }

 private:
  AiChatWindow(Request request, Environment environment);
  // The part of an opening after its start: the page's readiness, its
  // focus, the activation, key.
  static Async<void> showWhenReady(std::weak_ptr<AiChatWindow> weak, AppKit::NSActionSender sender, bool wasHidden,
                                   bool tokenWasHeld);

  PageWindowPositionCache positionCache_{*this, FrontendIdentifier::ai, environment().defaults};
  // This window's own trace of its latest opening.
  std::optional<Trace::State> openingTrace_;
};

}  // namespace tolvane::WebViewWindows
