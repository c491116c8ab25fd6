#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "AppKit/NSAnimationContext.hpp"
#include "AppKit/NSWindow.hpp"
#include "Foundation/Geometry.hpp"
#include "TolvaneKit/Concurrency/Clock.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

// What the zoomable page windows share: an awaited animated frame change,
// an awaited fade-in of the page, the layout of the three title-bar buttons
// at a zoom, and the zoom resize task. Main actor only.
namespace tolvane::WebViewWindows {

using CGFloat = Foundation::CGFloat;

// Where a window's title-bar buttons were put: one per window, made by the
// first layout and attached to the window, so it lives as long as it.
struct TrafficLightButtonLayoutState {
  // By button (0 close, 1 minimise, 2 zoom): the frame the platform gave it.
  std::map<int, Foundation::CGRect> baseFrames;
  // The frame last set on it here.
  std::map<int, Foundation::CGRect> adjustedFrames;
  std::optional<CGFloat> uiZoom;
  std::optional<CGFloat> toolbarBaseHeight;
  // The deferred re-layout, while pending.
  std::optional<Task<void>> scheduledUpdateTask;
};

// Rounds to the nearest integer, halves away from zero (the zoomed sizes).
CGFloat roundedPoints(CGFloat value);
// The buttons' vertical offset at zoom `zoom` in a title bar of `size`:
// (zoom × size − size) / 2, rounded.
CGFloat trafficLightButtonsOffset(CGFloat zoom, CGFloat size);

// The window's layout state, made and attached when it has none.
std::shared_ptr<TrafficLightButtonLayoutState> trafficLightButtonLayoutState(AppKit::NSWindow& window);
// The attached state, none without one (never makes one).
std::shared_ptr<TrafficLightButtonLayoutState> existingTrafficLightButtonLayoutState(const AppKit::NSWindow& window);

// Stores `zoom` and `size`, lays the buttons out at once and again one
// main-actor turn later (the platform's own title-bar layout runs between;
// a newer request cancels the pending one). The buttons keep their size and
// spacing; the group's left inset becomes `zoom` times the platform's and
// it moves down by the offset (up in a flipped superview's terms: +d there,
// −d else). A button still within 0.5 pt of where it was put keeps its
// stored base frame; a moved one gives a new base. Missing buttons are
// skipped.
void applyTrafficLightButtonsLayout(AppKit::NSWindow& window, CGFloat zoom, CGFloat size);

// Animates the window to `frame` (the window's resize time, implicit
// animation on, `changes` run first inside the group) and returns once the
// group completed. Never fails.
Async<void> animateResize(std::shared_ptr<AppKit::NSWindow> window, Foundation::CGRect frame,
                          std::function<void()> changes);
// Runs one animation group and returns once it completed.
Async<void> animatedResizeGroup(std::function<void(AppKit::NSAnimationContext&)> changes);
// Fades the hosted page's web view in to alpha 1 over `duration` seconds and
// returns once the group completed. The window must host a page.
Async<void> fadeInWebView(std::shared_ptr<AppKit::NSWindow> window, double duration);

// A zoomable page window's zoom: `_uiZoom` and its resize task. Adopted
// next to `AppKit::NSWindow` (and `NSWindow::WebHost`) by the notes,
// settings and theme studio windows, the AI chat and feedback windows.
class ZoomableWindow {
 public:
  ZoomableWindow() = default;
  ZoomableWindow(const ZoomableWindow&) = delete;
  ZoomableWindow& operator=(const ZoomableWindow&) = delete;
  // Cancels a running resize task.
  virtual ~ZoomableWindow();

  CGFloat currentUiZoom() const { return uiZoom_; }
  const std::optional<Task<void>>& uiZoomWindowResizeTask() const { return uiZoomWindowResizeTask_; }

 protected:
  // The title-bar height the buttons are laid out in.
  virtual CGFloat trafficLightToolbarHeight() const = 0;
  // The target frame at `zoom` from `previous` (rounded by the task).
  virtual Foundation::CGRect zoomTargetFrame(CGFloat zoom, CGFloat previous) = 0;
  // Sets the window's size limits for `zoom`.
  virtual void restoreZoomLimits(CGFloat zoom) = 0;
  // Runs right before a resize task starts (the notes panel notes where it
  // sits).
  virtual void zoomWillChange() {}
  // The window itself (the one that adopts this).
  virtual AppKit::NSWindow& zoomableWindow() = 0;

  // The initialiser's store: no layout, no task.
  void storeInitialUiZoom(CGFloat zoom) { uiZoom_ = zoom; }
  // The zoom setter: an equal value does nothing; else stores it, lays the
  // buttons out, cancels the running task and starts a new one, which
  // hides the page, animates to the target frame (restoring the limits and
  // the buttons inside the group; a non-resizable window is made resizable
  // for it and back), waits 0.2 s on `clock`, fades the page in over 0.25 s
  // and clears itself unless cancelled (then the page stays hidden for the
  // newer task to fade in).
  void changeUiZoom(CGFloat zoom, std::shared_ptr<const Clock> clock);

 private:
  static Async<void> runZoomResize(std::weak_ptr<AppKit::NSWindow> weak, CGFloat previous,
                                   std::shared_ptr<const Clock> clock);

  CGFloat uiZoom_ = 1;
  std::optional<Task<void>> uiZoomWindowResizeTask_;
};

// The frame of `size` centred on `frame`'s centre.
Foundation::CGRect centredFrame(const Foundation::CGRect& frame, Foundation::CGSize size);
// The frame with each component rounded half away from zero.
Foundation::CGRect roundedFrame(const Foundation::CGRect& frame);

}  // namespace tolvane::WebViewWindows
