/*
 * Moves a window a few points on every display link tick and turns it back at the edges of the
 * screen's visible frame. toggle attaches an animator to the launcher as an associated object and
 * starts it; a second toggle finds that object, stops it and detaches it. The window owns the
 * animator, while the animator, its display link and its notification loop hold only weak
 * references, so none of them keeps another alive in a circle. Losing key status ends the
 * animation the same way. Starting and stopping belong on the main actor.
 */
#include <memory>
#include <random>
#include <utility>

#include "AppKit/NSApplication.hpp"
#include "AppKit/NSScreen.hpp"
#include "AppKit/NSWindow.hpp"
#include "Foundation/NoDestructor.hpp"
#include "Foundation/NotificationCenter.hpp"
#include "TolvaneDesktopApp/AppWindowHandlers/AppWindowHandlers+Services.hpp"
#include "TolvaneDesktopApp/AppWindowHandlers/WindowAnimationHandlers.hpp"
#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneFoundation/NotificationCenter+Streams.hpp"
#include "TolvaneKit/Concurrency/AsyncSequence+ForEach.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneLog/Logger.hpp"

namespace tolvane::AppWindowHandlers {

namespace {

// The association's key: one byte of its own, made once.
const void* bounceAnimatorKey() {
  // Only the address counts: attach and attached must be given the same pointer, or a running
  // animator would not be found again.
  static const char key = 0;
  return &key;
}

std::function<bool()>& bounceSignSource() {
  // Main actor only; never destroyed, as a step may still ask at exit.
  static Foundation::NoDestructor<std::function<bool()>> source;
  return *source;
}

bool systemBounceSign() {
  // Seeded on the first call and then carried on from call to call. The engine has no lock; its
  // caller, startAnimating, checks for the main actor first.
  static std::mt19937 generator{std::random_device{}()};
  return std::bernoulli_distribution(0.5)(generator);
}

}  // namespace

WindowBounceAnimator::WindowBounceAnimator(const std::shared_ptr<AppKit::NSWindow>& window, double speed)
    : window_(window), cachedFrame_(window ? window->frame() : Foundation::CGRect{}), speed_(speed) {
  // weak_from_this is not usable until a shared_ptr owns the object, so the action captures this.
  setAction("frameUpdate", [this](const AppKit::NSActionSender& /*sender*/) { frameUpdate(); });
}

WindowBounceAnimator::~WindowBounceAnimator() {
  // Ends the ticks of an animator dropped without stopAnimating. The window's frame is not put
  // back on this path.
  if (displayLink_) displayLink_->invalidate();
}

// An empty function brings back the system's random sign, since startAnimating tests the source
// before calling it.
void WindowBounceAnimator::setRandomSign(std::function<bool()> source) {
  MainActor::preconditionIsolated();
  bounceSignSource() = std::move(source);
}

std::shared_ptr<WindowBounceAnimator> WindowBounceAnimator::attached(const AppKit::NSWindow& window) {
  // The cast is unchecked, so nothing but a WindowBounceAnimator may be stored under this key.
  return std::static_pointer_cast<WindowBounceAnimator>(window.associatedObject(bounceAnimatorKey()));
}

void WindowBounceAnimator::attach(AppKit::NSWindow& window, std::shared_ptr<WindowBounceAnimator> animator) {
  window.setAssociatedObject(bounceAnimatorKey(), std::move(animator));
}

void WindowBounceAnimator::startAnimating() {
  MainActor::preconditionIsolated();
  // A second start while the link runs changes nothing, so the current direction is kept.
  if (displayLink_) return;
  Log::logger::info(Log::Domains::App{}, "Starting window bounce animation");
  const auto& source = bounceSignSource();
  // One draw serves both axes, so the first move is diagonal: with speed 3, true gives (3, 3), up
  // and right, and false gives (-3, -3).
  auto sign = (source ? source() : systemBounceSign()) ? 1.0 : -1.0;
  velocity_ = {sign * speed_, sign * speed_};
  auto window = window_.lock();
  if (window) {
    displayLink_ = window->displayLink(weak_from_this(), "frameUpdate");
    displayLink_->addToMainRunLoop();
  }
  // Held weakly: the observation never keeps the animator alive.
  auto resignations =
      notifications(Foundation::NotificationCenter::defaultCenter(),
                    {Foundation::Notification::Name(std::string(AppKit::NSWindowDidResignKeyNotification))}, window);
  notificationTask_ =
      forEach(std::move(resignations),
              [weak = weak_from_this()](const Foundation::Notification& /*notification*/) -> Async<void> {
                // stopAnimating resets notificationTask_, the loop that led here, so the stop runs
                // in a main actor task of its own.
                auto stopping = MainActor::startTask([weak]() -> Async<void> {
                  // The strong reference must last past attach, which drops the window's own.
                  auto animator = weak.lock();
                  if (!animator) co_return;
                  auto window = animator->window_.lock();
                  if (!window) co_return;
                  animator->stopAnimating();
                  attach(*window, nullptr);
                });
                co_await stopping.value();
              });
}

void WindowBounceAnimator::stopAnimating() {
  MainActor::preconditionIsolated();
  Log::logger::info(Log::Domains::App{}, "Stopping window bounce animation");
  if (displayLink_) displayLink_->invalidate();
  displayLink_.reset();
  notificationTask_.reset();
  // cachedFrame_ dates from construction, so the window returns to where it stood before the first
  // step.
  if (auto window = window_.lock()) window->setFrame(cachedFrame_, true);
}

void WindowBounceAnimator::frameUpdate() {
  auto window = window_.lock();
  if (!window || !window->screen()) return;
  auto frame = window->frame();
  window->setFrame({{frame.origin.x + velocity_.width, frame.origin.y + velocity_.height}, frame.size}, true);
  // Read back after the move, so the turn is decided on the frame the window really has.
  auto moved = window->frame();
  auto screen = window->screen();
  if (!screen) return;
  // Each check sets a signed speed instead of negating the old one, so a window still past an edge
  // on the next tick keeps heading inward. With a right edge at 1440 and a width of 750, x = 690
  // reaches 1440 and turns the window left.
  auto visible = screen->visibleFrame();
  auto x = moved.origin.x;
  auto y = moved.origin.y;
  // The second check of each axis wins when the window is larger than
  // the visible frame.
  if (x <= Foundation::CGRectGetMinX(visible)) velocity_.width = speed_;
  if (Foundation::CGRectGetMaxX(visible) <= x + moved.size.width) velocity_.width = -speed_;
  if (y <= Foundation::CGRectGetMinY(visible)) velocity_.height = speed_;
  if (Foundation::CGRectGetMaxY(visible) <= y + moved.size.height) velocity_.height = -speed_;
}

double TolvaneToggleBounceAnimationHandler::speed(const AppKit::NSWindow& launcher) {
  auto screen = launcher.screen();
  // Points per tick: 2 without a screen, 3 on a screen with a scale above 1, else 1.
  if (!screen) return 2;
  return screen->backingScaleFactor() > 1 ? 3 : 1;
}

void TolvaneToggleBounceAnimationHandler::toggle(const std::shared_ptr<AppKit::NSWindow>& launcher) {
  MainActor::preconditionIsolated();
  if (!launcher) return;
  if (auto running = WindowBounceAnimator::attached(*launcher)) {
    running->stopAnimating();
    WindowBounceAnimator::attach(*launcher, nullptr);
    return;
  }
  auto animator = std::make_shared<WindowBounceAnimator>(launcher, speed(*launcher));
  // Attached before the start, because the window's reference is what keeps the animator alive
  // once this function returns.
  WindowBounceAnimator::attach(*launcher, animator);
  animator->startAnimating();
}

Async<void> TolvaneToggleBounceAnimationHandler::handle(IPCComponent /*source*/) {
  auto toggling = MainActor::startTask([]() -> Async<void> {
    auto windows = services().windows.lock();
    if (windows) toggle(windows->window(FrontendIdentifier::main));
    co_return;
  });
  co_await toggling.value();
}

}  // namespace tolvane::AppWindowHandlers

namespace tolvane {

RequestHandlerSlots& replaceWindowAnimationHandlers(RequestHandlerSlots& slots) {
  namespace H = AppWindowHandlers;
  return slots.replace<H::TolvaneShakeMainWindowHandler>().replace<H::TolvaneToggleBounceAnimationHandler>();
}

}  // namespace tolvane
