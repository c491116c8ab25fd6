#include "TolvaneDesktopApp/PortalWindows/BackgroundWindow.hpp"

#include <algorithm>
#include <utility>

#include "AppKit/NSAnimationContext.hpp"
#include "AppKit/NSApplication.hpp"
#include "AppKit/NSColor.hpp"
#include "AppKit/NSScreen.hpp"
#include "Dispatch/MainThreadPrecondition.hpp"
#include "Foundation/FatalError.hpp"
#include "Foundation/NotificationCenter.hpp"
#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneFoundation/NotificationCenter+Streams.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneLog/CommonError.hpp"
#include "TolvaneMacOSUtils/Shortcut/Shortcut+Subscription.hpp"
#include "TolvaneMacOSUtils/SystemPermission/SystemPermission.hpp"

namespace tolvane::PortalWindows {

namespace {

Keyboard::Shortcut escapeShortcut() {
  return Keyboard::Shortcut::keyCode(BackgroundWindow::Controller::kEscapeKeyCode);
}

}  // namespace

// --- The panel ---

BackgroundWindow::BackgroundWindow() : AppKit::NSPanel(Foundation::CGRect{}) {
  Dispatch::preconditionMainThread("BackgroundWindow");
  setStyleMask(kStyleMask);
  setTitleVisibility(AppKit::NSWindowTitleVisibility::hidden);
  setTitlebarAppearsTransparent(true);
  setMovable(false);
  setMovableByWindowBackground(false);
  setTabbingMode(AppKit::NSWindowTabbingMode::disallowed);
  setAnimationBehavior(AppKit::NSWindowAnimationBehavior::none);
  setBackgroundColor(AppKit::NSColor::blackColor().colorWithAlphaComponent(kDimmingAlpha));
  setOpaque(false);
  setHasShadow(false);
}

std::shared_ptr<BackgroundWindow> BackgroundWindow::make(std::optional<Foundation::URL> wallpaperURL,
                                                         Foundation::URL screenshotURL,
                                                         std::optional<Foundation::URL> extensionMetadataURL,
                                                         std::vector<Keyboard::Shortcut> shortcuts,
                                                         Foundation::NSEdgeInsets padding, Defaults defaults) {
  auto panel = std::make_shared<BackgroundWindow>();
  panel->controller_ =
      Controller::make(std::move(wallpaperURL), std::move(screenshotURL), std::move(extensionMetadataURL),
                       std::move(shortcuts), padding, std::move(defaults));
  panel->setContentViewController(panel->controller_);
  panel->startParentWindowObserver();
  return panel;
}

BackgroundWindow::~BackgroundWindow() {
  if (parentWindowObserver_) parentWindowObserver_->cancel();
}

bool BackgroundWindow::isWatchingParentWindow() const {
  return parentWindowObserver_ && !parentWindowObserver_->isCancelled() && !parentWindowObserverEnded_;
}

void BackgroundWindow::startParentWindowObserver() {
  auto stream = notifications(Foundation::NotificationCenter::defaultCenter(),
                              {Foundation::Notification::Name(std::string(AppKit::NSWindowDidResignKeyNotification)),
                               Foundation::Notification::Name(AppKit::NSWindowWillMoveNotification),
                               Foundation::Notification::Name(AppKit::NSWindowWillStartLiveResizeNotification)});
  std::weak_ptr<BackgroundWindow> weak = std::static_pointer_cast<BackgroundWindow>(shared_from_this());
  // Ends at the first notification about another window, or when the
  // panel goes (dropping the handle cancels it and ends the stream).
  auto watch = [weak, stream = std::move(stream)]() -> Async<void> {
    auto iterator = stream.makeAsyncIterator();
    for (;;) {
      auto next = iterator.next();
      auto notification = co_await std::move(next);
      if (!notification) break;
      auto panel = weak.lock();
      if (!panel) co_return;
      auto parent = panel->parentWindow();
      auto object = notification->objectAs<AppKit::NSWindow>();
      if (!parent || !object || object != parent) {
        panel->parentWindowObserverEnded_ = true;
        co_return;
      }
      panel->close();
      panel->controller_->finishCapture();
    }
    if (auto panel = weak.lock()) panel->parentWindowObserverEnded_ = true;
  };
  parentWindowObserver_ = AnyTask(MainActor::startTask(std::move(watch), std::string("Parent window watch")));
}

void BackgroundWindow::orderBelow(const std::shared_ptr<AppKit::NSWindow>& parent) {
  Dispatch::preconditionMainThread("BackgroundWindow");
  parent->addChildWindow(shared_from_this());
  // The stand-in window tells its content controller nothing of its
  // appearance, so the panel does, where it orders in and out.
  if (!appeared_) {
    appeared_ = true;
    controller_->viewWillAppear();
  }
  orderWindow(AppKit::NSWindowOrderingMode::below, parent->windowNumber());
}

void BackgroundWindow::close() {
  Dispatch::preconditionMainThread("BackgroundWindow");
  if (isClosed()) return;
  // Kept alive while it closes: an observer may drop the last owner.
  auto self = shared_from_this();
  AppKit::NSPanel::close();
  if (appeared_) {
    appeared_ = false;
    controller_->viewDidDisappear();
  }
  // A waiting operation never outlives its panel.
  controller_->finishCapture();
}

Async<void> BackgroundWindow::fade(double alpha) {
  std::weak_ptr<AppKit::NSWindow> weak = shared_from_this();
  auto body = [weak, alpha](Continuation<void> continuation) {
    AppKit::NSAnimationContext::runAnimationGroup(
        [&](AppKit::NSAnimationContext& context) {
          context.setDuration(kFadeDuration);
          if (auto window = weak.lock()) window->animator().setAlphaValue(alpha);
        },
        [continuation] { continuation.resume(); });
  };
  auto waiting = withCheckedContinuation<void>("NSAnimationContext.runAnimationGroup", std::move(body));
  co_await std::move(waiting);
}

Async<void> BackgroundWindow::dismiss(bool animated) {
  Dispatch::preconditionMainThread("BackgroundWindow");
  // Owned through the fade: the caller may let go meanwhile.
  auto self = std::static_pointer_cast<BackgroundWindow>(shared_from_this());
  if (animated) {
    auto fading = self->fade(0);
    co_await std::move(fading);
  }
  self->close();
  self->controller_->finishCapture();
}

// --- The controller's state machine ---

BackgroundWindow::Controller::Controller() = default;
BackgroundWindow::Controller::~Controller() {
  if (keyboardShortcutSubscription_) keyboardShortcutSubscription_->cancel();
}

std::shared_ptr<BackgroundWindow::Controller> BackgroundWindow::Controller::make(
    std::optional<Foundation::URL> wallpaperURL, Foundation::URL screenshotURL,
    std::optional<Foundation::URL> extensionMetadataURL, std::vector<Keyboard::Shortcut> shortcuts,
    Foundation::NSEdgeInsets padding, Defaults defaults) {
  auto controller = std::make_shared<Controller>();
  controller->self_ = controller;
  controller->wallpaperURL_ = std::move(wallpaperURL);
  controller->wallpaperPadding_ = padding;
  controller->screenshotURL_ = std::move(screenshotURL);
  controller->extensionMetadataURL_ = std::move(extensionMetadataURL);
  controller->defaults_ = std::move(defaults);
  // The caller's shortcuts and Escape, each once.
  controller->shortcuts_ = std::move(shortcuts);
  const auto escape = escapeShortcut();
  if (std::find(controller->shortcuts_.begin(), controller->shortcuts_.end(), escape) == controller->shortcuts_.end()) {
    controller->shortcuts_.push_back(escape);
  }
  return controller;
}

Foundation::URL BackgroundWindow::Controller::captureDestination() const {
  return PortalWindows::captureDestination(screenshotURL_, extensionMetadataURL_, defaults_);
}

void BackgroundWindow::Controller::viewWillAppear() {
  viewWillLayout();
  AppKit::NSViewController::viewWillAppear();
  if (keyboardShortcutSubscription_) return;
  try {
    keyboardShortcutSubscription_ =
        Keyboard::subscribeToShortcuts(shortcuts_, {}, [weak = weakController()](const Keyboard::ShortcutEvent& event) {
          auto controller = weak.lock();
          return controller && controller->handleShortcut(event);
        });
  } catch (const Foundation::Error&) {
    // Without the shortcuts the button and clicks still work.
    keyboardShortcutSubscription_.reset();
  }
}

void BackgroundWindow::Controller::viewDidDisappear() {
  auto subscription = std::move(keyboardShortcutSubscription_);
  keyboardShortcutSubscription_.reset();
  if (subscription) subscription->cancel();
  AppKit::NSViewController::viewDidDisappear();
}

bool BackgroundWindow::Controller::handleShortcut(const Keyboard::ShortcutEvent& event) {
  Dispatch::preconditionMainThread("BackgroundWindow.Controller");
  const auto* idle = std::get_if<Idle>(&state_);
  if (!idle || !idle->continuation) return false;
  if (event.shortcut == escapeShortcut()) {
    std::weak_ptr<AppKit::NSWindow> window = captureBackgroundWindow();
    // Ends with the fade and the close.
    MainActor::startTask([window]() -> Async<void> {
      auto panel = std::dynamic_pointer_cast<BackgroundWindow>(window.lock());
      if (!panel) co_return;
      auto dismissing = panel->dismiss(true);
      co_await std::move(dismissing);
    });
    return true;
  }
  buttonPressed();
  return true;
}

void BackgroundWindow::Controller::mouseDown(const AppKit::NSEvent& /*event*/) { finishCapture(); }

Async<Foundation::URL> BackgroundWindow::Controller::awaitCapture() {
  Dispatch::preconditionMainThread("BackgroundWindow.Controller");
  if (const auto* finished = std::get_if<Finished>(&state_)) {
    if (finished->error) finished->error->raise();
    co_return captureDestination();
  }
  if (std::holds_alternative<Capturing>(state_)) {
    Foundation::fatalError("Screen capture is not allowed without continuation");
  }
  if (std::get<Idle>(state_).continuation) Foundation::fatalError("Invalid state re-entrancy");
  auto self = self_.lock();
  auto body = [self](Continuation<Foundation::URL> continuation) { self->state_ = Idle{std::move(continuation)}; };
  auto waiting = withCheckedContinuation<Foundation::URL>("BackgroundWindow.Controller.awaitCapture", std::move(body));
  co_return co_await std::move(waiting);
}

void BackgroundWindow::Controller::finishCapture() {
  Dispatch::preconditionMainThread("BackgroundWindow.Controller");
  if (auto* idle = std::get_if<Idle>(&state_)) {
    auto continuation = std::move(idle->continuation);
    Foundation::CancellationError cancellation;
    state_ = Finished{cancellation.clone()};
    if (continuation) continuation->resumeThrowing(cancellation);
    return;
  }
  // The capture has no point to stop at: it runs on and reports as usual.
  if (auto* capturing = std::get_if<Capturing>(&state_)) capturing->task.cancel();
}

void BackgroundWindow::Controller::buttonPressed() {
  Dispatch::preconditionMainThread("BackgroundWindow.Controller");
  auto* idle = std::get_if<Idle>(&state_);
  if (!idle || !idle->continuation) return;
  auto destination = captureDestination();
  auto continuation = std::move(*idle->continuation);
  std::weak_ptr<ScreenCaptureHost> host = weakController();
  // Reports through the continuation; finishing the overlay cancels it.
  auto task = MainActor::startTask(
      [capture = captureTask_, host, destination, continuation, padding = wallpaperPadding_]() {
        if (capture) return capture(host, destination, continuation, padding);
        return captureScreenshot(host, destination, continuation, padding);
      },
      std::string("Screen capture"));
  state_ = Capturing{std::move(task)};
}

std::shared_ptr<AppKit::NSWindow> BackgroundWindow::Controller::captureBackgroundWindow() const {
  auto root = viewIfLoaded();
  if (!root) return nullptr;
  auto window = root->window();
  if (!std::dynamic_pointer_cast<BackgroundWindow>(window)) return nullptr;
  return window;
}

void BackgroundWindow::Controller::captureDidFail(Foundation::AnyError error) { state_ = Finished{std::move(error)}; }

// --- The operation ---

Async<Foundation::URL> showCaptureOverlay(std::shared_ptr<AppKit::NSWindow> window, Foundation::URL destination,
                                          std::optional<Foundation::URL> extensionMetadataURL,
                                          std::optional<Foundation::URL> wallpaper, Foundation::NSEdgeInsets padding,
                                          std::vector<Keyboard::Shortcut> shortcuts, Defaults defaults) {
  MainActor::preconditionIsolated();
  for (const auto& child : window->childWindows()) {
    if (std::dynamic_pointer_cast<BackgroundWindow>(child)) {
      throw CommonError(Log::Domains::App{}, kCaptureAlreadyInProgress);
    }
  }
  if (CurrentTask::isCancelled()) throw Foundation::CancellationError();
  if (!SystemPermission::screenCapture.isGranted()) {
    // The user starts again once access is granted.
    auto requesting = SystemPermission::screenCapture.request();
    co_await std::move(requesting);
    throw Foundation::CancellationError();
  }
  if (!window->isVisible()) throw CommonError(Log::Domains::App{}, kWindowNotVisible);
  auto screen = window->screen();
  if (!screen) throw CommonError(Log::Domains::App{}, kWindowScreenNotFound);
  checkCaptureDestination(destination);

  auto panel = BackgroundWindow::make(std::move(wallpaper), destination, std::move(extensionMetadataURL),
                                      std::move(shortcuts), padding, std::move(defaults));
  panel->setFrame(screen->frame(), true);
  panel->setAlphaValue(0);
  panel->orderBelow(window);
  auto fadingIn = panel->fade(1);
  co_await std::move(fadingIn);
  auto controller = panel->controller();
  if (CurrentTask::isCancelled()) {
    panel->close();
    controller->finishCapture();
    throw Foundation::CancellationError();
  }

  std::weak_ptr<BackgroundWindow::Controller> weak = controller;
  // May run on the cancelling thread: it only starts a main-actor task,
  // which ends once the capture is finished.
  auto onCancel = [weak] {
    MainActor::startDetachedTask([weak]() -> Async<void> {
      if (auto cancelled = weak.lock()) cancelled->finishCapture();
      co_return;
    });
  };
  std::optional<Foundation::URL> url;
  Foundation::AnyError failure;
  try {
    auto operation = [controller] { return controller->awaitCapture(); };
    auto waiting = withTaskCancellationHandler(std::move(operation), std::move(onCancel));
    url = co_await std::move(waiting);
  } catch (...) {
    failure = Foundation::currentError();
  }
  if (failure) {
    panel->close();
    controller->finishCapture();
    failure->raise();
  }
  auto dismissing = panel->dismiss(true);
  co_await std::move(dismissing);
  co_return *url;
}

}  // namespace tolvane::PortalWindows
