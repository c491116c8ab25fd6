#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "AppKit/NSEvent.hpp"
#include "AppKit/NSScreen.hpp"
#include "AppKit/NSWindow.hpp"
#include "Foundation/Geometry.hpp"
#include "TolvaneKit/Concurrency/AsyncStream.hpp"

namespace tolvane::MacOSUI {

// Moves a window with the mouse while the left button is held and helps the
// user put it back at the launcher's home position (the horizontal centre of
// the screen under the mouse, at a fixed height in its upper part): near it,
// and only while the mouse moves slowly, the window snaps there with a
// haptic tick, and a transparent overlay over that screen shows guide lines
// around the home frame that fade in as the window approaches and flash
// blue when a snap engages. The launcher starts one controller per drag
// (`drag`) and reads the returned stream until the button goes up.
//
// Main actor only (checked). The controller refers to the window weakly (it
// never owns it; once the window is gone the controller moves nothing) and
// owns its overlay.
class GuidedWindowDragController final {
 public:
  using CGFloat = Foundation::CGFloat;

  // One drag event: its timestamp (seconds) and its mouse deltas (points).
  struct DragEventData {
    double timestamp = 0;
    CGFloat deltaX = 0;
    CGFloat deltaY = 0;
    // Reads the three values of a mouse event.
    static DragEventData from(const AppKit::NSEvent& event) { return {event.timestamp, event.deltaX, event.deltaY}; }
    bool operator==(const DragEventData&) const = default;
  };

  // Whether the window follows the mouse exactly or goes through the snapping.
  enum class WindowDragBehavior { regular, spotlightSnapping };

  // Horizontal and vertical speed of the recent drag events, points per second.
  struct DragSpeed {
    CGFloat horizontal = 0;
    CGFloat vertical = 0;
  };

  class FullScreenOverlayWindow;
  class WindowGridView;

  // Makes a controller for `window` (the reference height is the default
  // size's height) and returns the stream of its drag events: one element
  // per left-mouse-dragged event, after the window has moved; it finishes
  // when the left button goes up, which also fades the guides out. An
  // application-local monitor watches the events (and passes them on
  // unchanged) until the stream ends; a consumer that cancels ends the drag
  // the same way.
  static AsyncStream<DragEventData> drag(const std::shared_ptr<AppKit::NSWindow>& window,
                                         Foundation::CGSize defaultWindowSize);

  // Records the mouse location and the window's origin now, and the screen
  // under the mouse.
  GuidedWindowDragController(const std::shared_ptr<AppKit::NSWindow>& window, CGFloat defaultWindowHeight);
  ~GuidedWindowDragController();
  GuidedWindowDragController(const GuidedWindowDragController&) = delete;
  GuidedWindowDragController& operator=(const GuidedWindowDragController&) = delete;

  // Moves the window for one drag event (snapped when the behaviour says
  // so) and updates the guides of the screen under the mouse.
  void handleDrag(const DragEventData& event);
  // Fades the guides out and closes the overlay once they have faded.
  void dismissGrid();
  // The speed over the kept events: (0, 0) with fewer than two; infinite
  // (no speed limit passes) when they span no time.
  DragSpeed dragSpeed() const;
  // The home origin on `screen` for `window`: centred across the screen,
  // with the top edge where that of a window `referenceHeight` high (the
  // window's own height when absent) sits at 54 % (screens under 1.8
  // reference heights) or 73 % of the free height.
  static Foundation::CGPoint centeredOrigin(const AppKit::NSScreen& screen, const AppKit::NSWindow& window,
                                            std::optional<CGFloat> referenceHeight = std::nullopt);
  // The proposed frame after snapping (its size kept); plays the tick and
  // the flashes a snap calls for and remembers whether it left the window on
  // the centre column and at the home height.
  Foundation::CGRect snappedOrigin(Foundation::CGRect proposedFrame);

  // The most recent drag events, oldest first (never more than `lastDragEventsMax`).
  const std::vector<DragEventData>& lastDragEvents() const { return lastDragEvents_; }
  static constexpr std::size_t lastDragEventsMax() { return kLastDragEventsMax; }
  bool wasCenteredHorizontallyOnPreviousMouseMove() const { return wasCenteredHorizontally_; }
  bool wasCenteredVerticallyOnPreviousMouseMove() const { return wasCenteredVertically_; }
  WindowDragBehavior behavior() const { return behavior_; }
  void setBehavior(WindowDragBehavior behavior) { behavior_ = behavior; }
  bool showGuides() const { return showGuides_; }
  void setShowGuides(bool show) { showGuides_ = show; }
  // The overlay of the screen under the mouse; none before the first event
  // on a screen and after `dismissGrid`.
  const std::shared_ptr<FullScreenOverlayWindow>& gridWindow() const { return gridWindow_; }
  const std::shared_ptr<AppKit::NSScreen>& currentScreen() const { return currentScreen_; }
  Foundation::CGPoint dragStartMouseLocation() const { return dragStartMouseLocation_; }
  Foundation::CGPoint dragStartWindowOrigin() const { return dragStartWindowOrigin_; }
  CGFloat defaultWindowHeight() const { return defaultWindowHeight_; }

 private:
  static constexpr std::size_t kLastDragEventsMax = 50;
  // Makes the overlay of `screen` (the home frame set, ordered in).
  void makeGridWindow(const AppKit::NSScreen& screen, const AppKit::NSWindow& window);
  // Fades the overlay's guides out and closes it once they have faded.
  static void fadeOutAndClose(const std::shared_ptr<FullScreenOverlayWindow>& overlay);
  void flashVerticalAxes() const;
  void flashHorizontalAxis() const;

  Foundation::CGPoint dragStartMouseLocation_;
  Foundation::CGPoint dragStartWindowOrigin_;
  std::vector<DragEventData> lastDragEvents_;
  bool wasCenteredHorizontally_ = false;
  bool wasCenteredVertically_ = false;
  WindowDragBehavior behavior_ = WindowDragBehavior::spotlightSnapping;
  bool showGuides_ = true;
  std::shared_ptr<FullScreenOverlayWindow> gridWindow_;
  std::shared_ptr<AppKit::NSScreen> currentScreen_;
  std::weak_ptr<AppKit::NSWindow> window_;
  CGFloat defaultWindowHeight_;
};

}  // namespace tolvane::MacOSUI
