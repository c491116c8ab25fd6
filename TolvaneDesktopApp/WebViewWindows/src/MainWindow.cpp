/*
 * Builds the main window around one web page, sizes it for its two display modes and the zoom,
 * places it on a screen and runs its cancellable tasks. `make` builds the content before anything
 * else, because the web view's size constraints and right-edge pin are collected there, and
 * `makeCopy` later writes to the stored size constraints. Frames have their origin at the bottom
 * left, so code that changes the height also moves the origin to keep the top edge. A remembered
 * corner in `positionCache_` wins over the one from `defaultOrigin`. Long-running jobs sit in
 * optional task fields, which `cancel` empties.
 */
#include "TolvaneDesktopApp/WebViewWindows/MainWindow.hpp"

#include <cmath>
#include <utility>

#include "AppKit/NSApplication.hpp"
#include "AppKit/NSColor.hpp"
#include "AppKit/NSLayoutConstraint.hpp"
#include "AppKit/NSVisualEffectView.hpp"
#include "Dispatch/MainThreadPrecondition.hpp"
#include "Foundation/FatalError.hpp"
#include "Foundation/NotificationCenter.hpp"
#include "MainWindow+Log.hpp"
#include "TolvaneDesktopApp/WebViewHost/WebView.hpp"
#include "TolvaneDesktopApp/WebViewHost/WebViewController.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneMacOSUI/GuidedWindowDragController.hpp"
#include "TolvaneMacOSUI/NSScreen.hpp"
#include "TolvaneMacOSUI/WindowContainerViewController.hpp"
#include "TolvaneMacOSUtils/Workspace/NSApplication+Activations.hpp"
#include "TolvaneSharedUI/PlatformView+AutoLayout.hpp"

namespace tolvane::WebViewWindows {

namespace {

using namespace std::chrono_literals;

// How long the start-up trace waits for the page.
constexpr Duration kMainWindowReadinessLimit = 30s;

// With no emulated system the answer is false, so the callers fall back on the ordinary compact
// height and corner radius.
bool underWindows(const std::optional<EmulatedOS>& emulated) {
  return emulated && emulated->kind == EmulatedOS::Kind::windows;
}

}  // namespace

// The window comes back transparent, at the compact size and with its origin at (0, 0). Placing it
// and making it visible are separate steps, left to the caller.
std::shared_ptr<MainWindow> MainWindow::make(Environment environment,
                                             std::optional<Trace::DistributedMetadata> tracingContext,
                                             std::function<void()> endStartupTrace) {
  Dispatch::preconditionMainThread("MainWindow");
  // The shared pointer has to exist before the later steps: `startStartupTrace` calls
  // `shared_from_this`, which throws on an object that no shared pointer owns. The tracing context
  // is copied, not moved, because the content build reads it again.
  std::shared_ptr<MainWindow> window(new MainWindow(std::move(environment), tracingContext));
  window->buildMainContent(tracingContext);
  window->setTitle("Main Window");
  window->setAlphaValue(0);
  // The limit is the regular size although the window starts compact, so a switch to the regular
  // mode stays within it.
  window->setMaxSize(regularSize(window->uiZoom_));
  window->setFrame({{0, 0}, window->compactSize(window->uiZoom_)});
  if (endStartupTrace) window->startStartupTrace(std::move(endStartupTrace));
  return window;
}

MainWindow::MainWindow(Environment environment, std::optional<Trace::DistributedMetadata> tracingContext)
    : WebViewPanel(FrontendIdentifier::main, {}, kStyleMask, std::move(tracingContext), std::nullopt),
      environment_(std::move(environment)) {}

MainWindow::~MainWindow() {
  // The tasks hold the window weakly (the drag strongly, so none runs
  // now); cancelling them lets each end at its next check.
  cancel(draggingTask_);
  cancel(uiZoomWindowResizeTask_);
  cancel(latchVerificationTask_);
  cancel(startupTraceTask_);
  cancel(keyStatusVerificationTask_);
  cancel(keyReassertionTask_);
}

void MainWindow::buildMainContent(const std::optional<Trace::DistributedMetadata>& tracingContext) {
  auto container = std::make_shared<MacOSUI::WindowContainerViewController>(
      false, AppKit::NSVisualEffectView::Material::popover, AppKit::NSVisualEffectView::BlendingMode::behindWindow,
      AppKit::NSColor::clearColor(), AppKit::NSVisualEffectView::State::active, true);
  WebViewController::Options options;
  options.webViewId = FrontendIdentifier::main;
  options.traceContext = tracingContext;
  auto controller = WebViewController::make(std::move(options));
  container->setContentViewController(controller);
  setContentViewController(container);

  // The web view keeps the regular size in both modes: its left, right and
  // top edges are pinned, its bottom is free, so the compact window shows
  // only its top strip.
  auto view = controller->webView();
  auto size = regularSize(uiZoom_);
  // The content controller is already in place here, so the view can have a superview to pin to.
  // Without one, only the size constraints are made.
  auto superview = view->superview();
  SharedUI::Constraints pins;
  SharedUI::activateLayout(static_cast<SharedUI::PlatformView&>(*view),
                           [&](SharedUI::ViewLayout<SharedUI::PlatformView>& layout) {
                             // Width first, height second: `makeCopy` tells the two constraints
                             // apart by their index.
                             webViewSizeConstraints_ = layout.size(size.width, size.height);
                             if (superview) pins = layout.pin(*superview, {}, {SharedUI::PaddingOption::bottom()});
                           });
  for (const auto& constraint : pins) {
    // The pins come back as a list, so the right one is picked by its attribute and not by its
    // place in the list.
    if (constraint->firstAttribute() == AppKit::NSLayoutAttribute::right) webViewRightConstraint_ = constraint;
  }
  // The page is the window's first key view: it has the keys whenever the
  // window is key.
  makeFirstResponder(view);
}

void MainWindow::startStartupTrace(std::function<void()> endStartupTrace) {
  std::weak_ptr<MainWindow> weak = std::static_pointer_cast<MainWindow>(shared_from_this());
  // Stopped by the window's teardown; it holds the window weakly.
  startupTraceTask_ = MainActor::startTask([weak, endStartupTrace = std::move(endStartupTrace)]() -> Async<void> {
    auto window = weak.lock();
    if (!window) co_return;
    auto controller = window->webViewController();
    // The window was locked only to fetch its controller. Letting go before the wait keeps a slow
    // page load from holding the window alive.
    window.reset();
    bool ready = co_await controller->loadIfNeeded(WebView::LoadState::ready, kMainWindowReadinessLimit);
    // A page that is not ready within the limit ends the task without `endStartupTrace` being
    // called.
    if (!ready) co_return;
    endStartupTrace();
    if (weak.lock()) controller->removeSentryLoadTracingScript();
  });
}

// The order counts. The copy first takes over the zoom, then the display mode, whose size depends
// on the zoom, and last the original's exact frame, which replaces whatever corner the earlier
// steps worked out. The alpha is not copied, so the copy stays transparent as `make` left it.
std::shared_ptr<MainWindow> MainWindow::makeCopy(MainWindow& original) {
  Dispatch::preconditionMainThread("MainWindow");
  auto copy = make(original.environment_);
  copy->setDelegate(original.delegate());
  copy->presentationMode_ = original.presentationMode_;
  if (copy->uiZoom_ != original.uiZoom_) {
    // The zoom change resizes the window from the size at its own zoom to
    // the one at the original's.
    copy->uiZoom_ = original.uiZoom_;
    auto size = copy->displayModeSize();
    auto frame = copy->frame();
    // The new y is the old y plus the old height minus the new height. With y 100 and height 60
    // growing to height 90 this gives y 70, and the top edge stays at 160.
    copy->setFrame({{frame.origin.x, frame.origin.y + frame.size.height - size.height}, size});
    copy->setMaxSize(regularSize(copy->uiZoom_));
    auto regular = regularSize(copy->uiZoom_);
    // The page keeps the regular size in either mode, so its constraints take the regular size at
    // the new zoom, not the size of the window.
    for (std::size_t index = 0; index < copy->webViewSizeConstraints_.size(); ++index) {
      copy->webViewSizeConstraints_[index]->setConstant(index == 0 ? regular.width : regular.height);
    }
  }
  copy->setDisplayMode(original.displayMode_);
  copy->setFrame(original.frame());
  copy->keepVisibleOnResignKey_ = original.keepVisibleOnResignKey_;
  if (original.inputSourceAutoSwitcher_) {
    try {
      copy->autoSwitchInputSource(original.inputSourceAutoSwitcher_->targetId());
    } catch (...) {
      // A failed switch is only logged: the copy is still returned, with all its other state in
      // place but without the auto-switch.
      mainWindowLog::error("Failed to restore input source auto-switch on main window", Foundation::currentError());
    }
  }
  return copy;
}

// --- Sizes -------------------------------------------------------------------

Foundation::CGSize MainWindow::regularSize(CGFloat zoom) {
  // Each side is rounded on its own, so both are whole points but their ratio can shift a little
  // with the zoom.
  return {std::round(kWidth * zoom), std::round(kRegularHeight * zoom)};
}

Foundation::CGSize MainWindow::compactSize(CGFloat zoom) const {
  // Only the height depends on the mode and the emulated system. The width matches the regular
  // size, so a mode switch can leave x alone.
  auto height = underWindows(environment_.emulatedOS) ? kCompactHeightUnderWindows : kCompactHeight;
  return {std::round(kWidth * zoom), std::round(height * zoom)};
}

Foundation::CGSize MainWindow::displayModeSize() const {
  // Reads the mode and the zoom from their fields, so a caller that changes one must store it
  // before asking for the size.
  return displayMode_ == DisplayMode::regular ? regularSize(uiZoom_) : compactSize(uiZoom_);
}

void MainWindow::setDisplayMode(DisplayMode mode) {
  Dispatch::preconditionMainThread("MainWindow");
  // Setting the present mode again does nothing, so it does not bring back a frame that was
  // changed by other means.
  if (mode == displayMode_) return;
  displayMode_ = mode;
  auto size = displayModeSize();
  auto old = frame();
  // The top edge stays where it was.
  Foundation::CGRect resized{{old.origin.x, old.origin.y + old.size.height - size.height}, size};
  if (resized == old) return;
  setFrame(resized);
}

std::optional<Foundation::CGFloat> MainWindow::cornerRadius() const {
  const auto& emulated = environment_.emulatedOS;
  // Square corners for emulated Windows 10, a radius of 8 for other emulated Windows versions, and
  // 26 in the remaining cases, including no emulation. The result always holds a value.
  if (underWindows(emulated)) return emulated->version == 10 ? 0.0 : 8.0;
  return 26.0;
}

std::shared_ptr<WebView> MainWindow::webView() const {
  auto controller = webViewController();
  // A window without its web view controller is a broken state here, not an empty result, so it
  // ends in `fatalError` instead of a null pointer.
  if (!controller) Foundation::fatalError("The main window's content is not a window container with its web view");
  return controller->webView();
}

// --- Position ------------------------------------------------------------------

MacOSUI::NSWindow::TopLeftOrigin MainWindow::defaultOrigin(const AppKit::NSScreen& screen, CGFloat width,
                                                           CGFloat height) {
  auto frame = MacOSUI::NSScreen::frameExcludingSafeArea(screen);
  auto x = std::floor(Foundation::CGRectGetMinX(frame) + (Foundation::CGRectGetWidth(frame) - width) * 0.5);
  // `k` is the share of the free height left below the window. It is smaller on low screens, which
  // brings the window nearer the middle. For a height of 400 and an area starting at 0: an area
  // 900 high gives 0.73 * 500 + 400 = 765 for the top edge, and one 600 high (below 720) gives
  // 0.54 * 200 + 400 = 508.
  auto k = Foundation::CGRectGetHeight(frame) < 1.8 * height ? 0.54 : 0.73;
  // `std::round` rounds halves away from zero.
  auto y = std::round(Foundation::CGRectGetMinY(frame) + k * (Foundation::CGRectGetHeight(frame) - height) + height);
  return {x, y};
}

void MainWindow::setTopLeft(MacOSUI::NSWindow::TopLeftOrigin origin) {
  // Subtracting the present height turns the top-left corner into a bottom-left origin: a corner
  // at y 765 and a height of 60 give an origin at y 705. The size stays as it is.
  auto current = frame();
  setFrame({{origin.x, origin.y - current.size.height}, current.size});
}

void MainWindow::place(const AppKit::NSScreen& screen) {
  auto origin = positionCache_.cachedTopLeftOrigin(screen);
  if (!origin) {
    // The regular size is used even while the window is compact, so the corner is the same in both
    // modes and a mode switch does not call for a new place.
    auto regular = regularSize(uiZoom_);
    origin = defaultOrigin(screen, regular.width, regular.height);
  }
  setTopLeft(*origin);
}

bool MainWindow::updateCachedPosition() {
  Dispatch::preconditionMainThread("MainWindow");
  // The result is true only when `cachePosition` reports it. False also covers a window on no
  // screen and one that sits at its default corner.
  auto screen = MacOSUI::NSWindow::currentScreen(*this);
  if (!screen) screen = NSWindow::screen();
  if (!screen) return false;
  auto regular = regularSize(uiZoom_);
  auto home = defaultOrigin(*screen, regular.width, regular.height);
  auto current = MacOSUI::NSWindow::topLeftOrigin(frame());
  // One point of slack on each axis: with the default corner at (420, 765), a window at (421, 764)
  // is at home and one at (422, 765) is not.
  if (std::abs(current.x - home.x) <= 1 && std::abs(current.y - home.y) <= 1) {
    // At home: no remembered place, so the window follows the default one
    // when the screens change.
    positionCache_.removeCachedPosition(*screen);
    return false;
  }
  return positionCache_.cachePosition();
}

void MainWindow::resetPosition(bool /*animated*/) {
  Dispatch::preconditionMainThread("MainWindow");
  auto screen = NSWindow::screen();
  if (!screen) screen = MacOSUI::NSWindow::screen(presentationMode_);
  if (!screen) {
    mainWindowLog::error("Failed to reset main window position because no screen was found.");
    return;
  }
  // Reached only once a screen is known, so a reset that fails leaves the remembered corners as
  // they were.
  positionCache_.removeCachedPositions();
  auto regular = regularSize(uiZoom_);
  // The simulation animates no frames: the animated reset lands at once.
  setTopLeft(defaultOrigin(*screen, regular.width, regular.height));
}

// --- Key equivalents and the drag -------------------------------------------------

bool MainWindow::performKeyEquivalent(const AppKit::NSEvent& event) {
  Dispatch::preconditionMainThread("MainWindow");
  // The base class has the first say; the test below sees only events that it did not take.
  if (WebViewPanel::performKeyEquivalent(event)) return true;
  // ⌘⇧? exactly (no Option, Control or Caps Lock), while no activation
  // token is held, is swallowed.
  constexpr std::uint64_t kLowBits = 0xFFFF;
  // Command is 0x100000 and Shift 0x20000. The low 16 bits hold device details such as which of
  // the two Shift keys is down, so they are masked off: 0x12010A becomes 0x120000 and matches,
  // while Caps Lock adds 0x10000 and does not.
  constexpr std::uint64_t kCommandShift = 0x120000;
  return NSApplication::Activations::isEmpty() && (event.modifierFlags.rawValue & ~kLowBits) == kCommandShift &&
         event.charactersIgnoringModifiers == "?";
}

void MainWindow::performWindowDrag(const AppKit::NSEvent& /*event*/) {
  Dispatch::preconditionMainThread("MainWindow");
  // A filled field means that a drag is under way, and a second request is dropped. The task
  // empties the field as its last step; without that no later drag could start.
  if (draggingTask_) return;
  // The drag holds the window until it ends; the hide, a retirement and the
  // teardown cancel it.
  auto self = std::static_pointer_cast<MainWindow>(shared_from_this());
  draggingTask_ = MainActor::startTask([self]() -> Async<void> {
    auto center = Foundation::NotificationCenter::defaultCenter();
    auto object = std::static_pointer_cast<AppKit::NSWindow>(self);
    center->post(Foundation::Notification(std::string(AppKit::NSWindowWillMoveNotification), object));
    auto stream = MacOSUI::GuidedWindowDragController::drag(self, regularSize(self->uiZoom_));
    while (auto event = co_await stream.next()) {
      (void)event;  // the controller moves the window itself
    }
    center->post(Foundation::Notification(std::string(AppKit::NSWindowDidMoveNotification), object));
    self->draggingTask_.reset();
  });
}

// --- Tasks -------------------------------------------------------------------------

void MainWindow::cancel(std::optional<Task<void>>& field) {
  if (!field) return;
  // The task is moved out and the field emptied before the cancellation, so code that the
  // cancellation sets off at once already finds the field empty.
  auto task = std::move(*field);
  field.reset();
  task.cancel();
}

void MainWindow::restart(std::optional<Task<void>>& field, WindowTask body) {
  // Cancelling is a request: the old task runs on to its next check and may overlap with the new
  // one.
  cancel(field);
  std::weak_ptr<MainWindow> weak = std::static_pointer_cast<MainWindow>(shared_from_this());
  // Holds the window weakly; the window's hide or teardown cancels it.
  field = MainActor::startTask([weak, body = std::move(body)]() -> Async<void> {
    // The body gets the weak pointer and has to lock it itself, and again after a wait if it still
    // needs the window.
    auto running = body(weak);
    co_await std::move(running);
  });
}

}  // namespace tolvane::WebViewWindows
