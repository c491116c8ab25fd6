#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "AppKit/NSResponder.hpp"
#include "AppKit/NSWindow.hpp"
#include "Foundation/Geometry.hpp"
#include "QuartzCore/CADisplayLink.hpp"
#include "TolvaneIPC/IPCComponent.hpp"
#include "TolvaneIPC/RequestHandlerRegistry.hpp"
#include "TolvaneKit/Concurrency/AnyTask.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

// The launcher's two animations: a sideways shake with a beep, and a
// diagonal drift that bounces off the edges of the visible screen area.
// Stateless handlers; the bounce lives in a `WindowBounceAnimator`
// attached to the launcher. Main actor.
namespace tolvane::AppWindowHandlers {

// "tolvane.shakeMainWindow": beeps, then (unless reduce motion is on or
// the launcher is hidden or transparent) shakes the launcher by 1 % of its
// width to each side twice in 0.3 s.
struct TolvaneShakeMainWindowHandler {
  static constexpr std::string_view method = "tolvane.shakeMainWindow";
  using Output = void;
  static Async<void> handle(IPCComponent source);
  // The beep and the shake of `launcher` (none: the beep only).
  static void shake(const std::shared_ptr<AppKit::NSWindow>& launcher);
  static constexpr double kDuration = 0.3;
};

// "tolvane.toggleBounceAnimation": starts the bounce, or stops it (the
// launcher back at its frame of the start) when it runs.
struct TolvaneToggleBounceAnimationHandler {
  static constexpr std::string_view method = "tolvane.toggleBounceAnimation";
  using Output = void;
  static Async<void> handle(IPCComponent source);
  static void toggle(const std::shared_ptr<AppKit::NSWindow>& launcher);
  // Points per frame: 3 on a screen of backing scale above 1, 1 on one of
  // 1 or less, 2 off every screen.
  static double speed(const AppKit::NSWindow& launcher);
};

// The bounce of one window: one step per refresh of its screen through
// the window's display link (the selector "frameUpdate"), turning on the
// step that touches an edge of the visible frame, stopped (the frame
// restored) by a toggle or when the window resigns key. Kept alive by
// being attached to the window (`attach`), which is how the platform's
// associated object keeps it. Main actor only.
class WindowBounceAnimator : public AppKit::NSActionTarget, public std::enable_shared_from_this<WindowBounceAnimator> {
 public:
  WindowBounceAnimator(const std::shared_ptr<AppKit::NSWindow>& window, double speed);
  ~WindowBounceAnimator() override;
  WindowBounceAnimator(const WindowBounceAnimator&) = delete;
  WindowBounceAnimator& operator=(const WindowBounceAnimator&) = delete;

  void startAnimating();
  void stopAnimating();
  // One step (the display link's "frameUpdate").
  void frameUpdate();

  Foundation::CGRect cachedFrame() const { return cachedFrame_; }
  double speed() const { return speed_; }
  Foundation::CGSize velocity() const { return velocity_; }
  bool isAnimating() const { return displayLink_ != nullptr; }

  // The animator attached to `window`, if any; attaching replaces it,
  // detaching (nothing) releases it.
  static std::shared_ptr<WindowBounceAnimator> attached(const AppKit::NSWindow& window);
  static void attach(AppKit::NSWindow& window, std::shared_ptr<WindowBounceAnimator> animator);

  // The source of the first movement's sign: true is up-right, false
  // down-left. The system's random source, each with equal chance, until a
  // test sets another (an empty function: the system's again). Main actor.
  static void setRandomSign(std::function<bool()> source);

 private:
  std::weak_ptr<AppKit::NSWindow> window_;
  Foundation::CGRect cachedFrame_;
  double speed_;
  // dx, dy per frame.
  Foundation::CGSize velocity_{0, 0};
  std::shared_ptr<QuartzCore::CADisplayLink> displayLink_;
  std::optional<AnyTask> notificationTask_;
};

}  // namespace tolvane::AppWindowHandlers

namespace tolvane {

// Puts the two handlers into their slots.
RequestHandlerSlots& replaceWindowAnimationHandlers(RequestHandlerSlots& slots);

}  // namespace tolvane
