/*
 * Beeps and shakes the launcher sideways on the main actor. The handler fetches the launcher, if
 * there is one, and shake decides what can be shown: the beep comes first and unconditionally,
 * while the movement is dropped when motion is to be reduced or the launcher can't be seen.
 */
#include <memory>
#include <utility>

#include "AppKit/NSApplication.hpp"
#include "AppKit/NSWindow.hpp"
#include "AppKit/NSWorkspace.hpp"
#include "QuartzCore/CAAnimation.hpp"
#include "QuartzCore/CAMediaTimingFunction.hpp"
#include "QuartzCore/CGPath.hpp"
#include "TolvaneDesktopApp/AppWindowHandlers/AppWindowHandlers+Services.hpp"
#include "TolvaneDesktopApp/AppWindowHandlers/WindowAnimationHandlers.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"

namespace tolvane::AppWindowHandlers {

void TolvaneShakeMainWindowHandler::shake(const std::shared_ptr<AppKit::NSWindow>& launcher) {
  MainActor::preconditionIsolated();
  AppKit::NSBeep();
  auto workspace = AppKit::NSWorkspace::installed();
  if (workspace && workspace->accessibilityDisplayShouldReduceMotion()) return;
  if (!launcher || !launcher->isVisible() || !(launcher->alphaValue() > 0)) return;

  auto frame = launcher->frame();
  auto x0 = frame.origin.x;
  auto y0 = frame.origin.y;
  // The swing is 1% of the window's width to each side: a launcher 750 points wide at x 100 moves
  // between 92.5 and 107.5.
  auto offset = 0.01 * frame.size.width;
  QuartzCore::CGMutablePath path;
  path.moveTo({x0, y0});
  path.addLineTo({x0 - offset, y0});
  path.addLineTo({x0 + offset, y0});
  path.addLineTo({x0 - offset, y0});
  path.addLineTo({x0 + offset, y0});
  path.closeSubpath();

  auto animation = std::make_shared<QuartzCore::CAKeyframeAnimation>();
  animation->setPath(std::move(path));
  animation->setDuration(kDuration);
  animation->setTimingFunction(
      QuartzCore::CAMediaTimingFunction::functionWithName(QuartzCore::kCAMediaTimingFunctionEaseInEaseOut));
  // Paced mode spreads the time by distance, which matters because the first and last legs are
  // half as long as the three between them.
  animation->setCalculationMode("paced");
  // The animator proxy looks an animation up by the name of the property being set, so this key
  // has to match the setter called below.
  launcher->setAnimations({{"frameOrigin", animation}});
  // Setting the origin it already has starts the animation: the launcher
  // ends where it started.
  launcher->animator().setFrameOrigin(frame.origin);
}

Async<void> TolvaneShakeMainWindowHandler::handle(IPCComponent /*source*/) {
  // The beep comes even without a window controller (no launcher).
  auto shaking = MainActor::startTask([]() -> Async<void> {
    auto windows = services().windows.lock();
    shake(windows ? windows->window(FrontendIdentifier::main) : nullptr);
    co_return;
  });
  co_await shaking.value();
}

}  // namespace tolvane::AppWindowHandlers
